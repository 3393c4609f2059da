#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrune {

// The app icon's tile as an image for an `Image`: `source: IconTile.url(0.22)`, a rounded square
// with the icon's diagonal gradient, its corner radius the given fraction of its side. Drawn once
// at the size asked for, it needs no shape, no layer and no gradient shader. Making the singleton
// gives its engine the `icontile` image provider.
class IconTile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    static IconTile* create(QQmlEngine* engine, QJSEngine* script);

    Q_INVOKABLE static QUrl url(double radiusFraction);

  private:
    // Only through `create`: the QML engine would take a public default constructor over it.
    IconTile() = default;
};

} // namespace kestrune
