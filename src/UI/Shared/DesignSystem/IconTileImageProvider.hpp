#pragma once

#include <QQuickImageProvider>

namespace kestrune {

// Draws `image://icontile/<radius fraction>`: the app icon's tile, a rounded square filled with its
// gradient from the bottom-left corner (deep blue) through teal to the top-right one (apricot),
// antialiased, transparent outside. A fraction outside 0 to 0.5 or no number draws an empty image.
class IconTileImageProvider : public QQuickImageProvider {
  public:
    IconTileImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace kestrune
