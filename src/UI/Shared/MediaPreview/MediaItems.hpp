#pragma once

#include "UI/Shared/MediaPreview/MediaItem.hpp"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Media items and copies made from QML: `MediaItems.svg(source, title)`, `MediaItems.none()`,
// `MediaItems.letGo(holder, name)` to close a lightbox, `MediaItems.copyText(text)`.
class MediaItems : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    using QObject::QObject;

    Q_INVOKABLE static kestrune::MediaItem none() { return {}; }
    Q_INVOKABLE static kestrune::MediaItem svg(const QString& source, const QString& title) {
        return MediaItem::svg(source, title);
    }
    // Sets the holder's media item property `name` to none. Written through the meta-object: in
    // compiled QML (Qt 6.4) `holder[name] = MediaItems.none()` on a property declared in QML
    // silently leaves the item in place, so the lightbox closed but stayed held.
    Q_INVOKABLE static void letGo(QObject* holder, const QString& name);
    Q_INVOKABLE static void copyText(const QString& text);
};

} // namespace kestrune
