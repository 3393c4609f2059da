#pragma once

#include <QQuickImageProvider>

namespace kestrune {

// Draws the app's own symbols for `image://symbol/<name>?color=<colour>`: the SVG of that name,
// its `currentColor` replaced by the colour. A filled variant ("name.fill") falls back to the plain
// symbol when it has no drawing of its own; an unknown name draws an empty, transparent image.
class SymbolImageProvider : public QQuickImageProvider {
  public:
    SymbolImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The SVG text of a symbol, or empty when the app has none of that name.
    static QByteArray symbolSource(const QString& name);
};

} // namespace kestrune
