#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Places the app's secondary windows (Settings) before they show: over the window they belong to,
// never larger than the screen that window is on, nor past its edges; and keeps the main window's
// least size within its screen.
class WindowFit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    using QObject::QObject;

    // `window` at its present size, shrunk to `owner`'s screen and centred over `owner`; QObjects for
    // the module's type checks, anything but two windows leaves `window` as it is.
    Q_INVOKABLE static void placeOver(QObject* window, QObject* owner);
    // The least size of `window` on its screen (`screen` is passed so that a binding follows the
    // window to another one): `width` by `height`, shrunk to the screen's available area.
    Q_INVOKABLE static QSize leastSize(int width, int height, QObject* screen, QObject* window);
};

} // namespace kestrune
