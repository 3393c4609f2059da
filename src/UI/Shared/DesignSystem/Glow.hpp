#pragma once

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrune {

// The soft round glows of the ambient background as images for an `Image`:
// `source: Glow.url(0.4, colour)`. Drawn once, small, and scaled up by the item, they cost one texture
// each rather than a gradient shape redrawn with the window. Making the singleton gives its engine
// the `glow` image provider.
class Glow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    static Glow* create(QQmlEngine* engine, QJSEngine* script);

    // A disc of `colour`, solid out to `solidFraction` of its radius, then fading to transparent at
    // its edge.
    Q_INVOKABLE static QUrl url(double solidFraction, const QColor& colour);

  private:
    // Only through `create`: the QML engine would take a public default constructor over it.
    Glow() = default;
};

} // namespace kestrune
