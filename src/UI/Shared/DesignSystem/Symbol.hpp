#pragma once

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrune {

// The app's symbols for an `Image`: `source: Symbol.url("xmark", Theme.primary)`. Making the
// singleton gives its engine the `symbol` image provider, so a view that names a symbol always
// finds it drawn.
class Symbol : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    static Symbol* create(QQmlEngine* engine, QJSEngine* script);

    // The image address of symbol `name` drawn in `colour`.
    Q_INVOKABLE static QUrl url(const QString& name, const QColor& colour);

  private:
    // Only through `create`: the QML engine would take a public default constructor over it.
    Symbol() = default;
};

} // namespace kestrune
