/*
 * Paints the icon tile by filling a rounded rectangle with the shared artwork gradient, sized to
 * the request. The id is nothing but the radius fraction, and one that is refused leaves the image
 * transparent.
 */
#include "UI/Shared/DesignSystem/IconTileImageProvider.hpp"

#include "UI/Shared/DesignSystem/AppIconArtwork.hpp"
#include "UI/Shared/DesignSystem/DrawnImage.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kestrune {

namespace {

constexpr int defaultTileSide = 128;
constexpr int largestTileSide = 1024;

} // namespace

IconTileImageProvider::IconTileImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconTileImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    bool isNumber = false;
    const double fraction = id.toDouble(&isNumber);
    QImage image = transparentDrawnImage(requestedSize, defaultTileSide, largestTileSide);
    const int width = image.width();
    const int height = image.height();
    // Half the side is the largest radius that fits; at 0.5 a square tile becomes a circle.
    if (isNumber && fraction >= 0 && fraction <= 0.5) {
        // Image y grows downwards, so (0, height) is the bottom-left corner, where offset 0 lies.
        QLinearGradient gradient(0, height, width, 0);
        for (const auto& stop : AppIconArtwork::tileGradient) {
            gradient.setColorAt(stop.offset, stop.colour);
        }
        // A fraction of 0.25 on a 128 pixel square gives a radius of 32.
        const double radius = fraction * std::min(width, height);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(0, 0, width, height), radius, radius);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(tile, gradient);
    }
    if (size) {
        *size = image.size();
    }
    return image;
}

} // namespace kestrune
