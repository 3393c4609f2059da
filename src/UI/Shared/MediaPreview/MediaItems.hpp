#pragma once

#include "UI/Shared/MediaPreview/MediaItem.hpp"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Media items and copies made from QML: `MediaItems.svg(source, title)`, `MediaItems.none()` to
// close a lightbox, `MediaItems.copyText(text)`.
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
    Q_INVOKABLE static void copyText(const QString& text);
};

} // namespace kestrune
