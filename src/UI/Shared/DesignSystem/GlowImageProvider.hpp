#pragma once

#include <QQuickImageProvider>

namespace kestrune {

// Draws `image://glow/<solid fraction>?color=<colour>`: a radial gradient over a square image, the
// colour out to the solid fraction of the radius, then fading to transparent at the edge. An id
// that does not read as a fraction from 0 to 1 draws an empty, transparent image.
class GlowImageProvider : public QQuickImageProvider {
  public:
    GlowImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace kestrune
