/*
 * Decodes a glow's fraction and colour from the image id and paints them as a radial gradient on a
 * transparent image. Input that cannot be read still yields an image of the normal size, with
 * nothing visible on it.
 */
#include "UI/Shared/DesignSystem/GlowImageProvider.hpp"

#include "UI/Shared/DesignSystem/DrawnImage.hpp"

#include <QColor>
#include <QPainter>
#include <QRadialGradient>
#include <QUrlQuery>

#include <algorithm>

namespace kestrune {

namespace {

// A soft gradient scaled up loses nothing a larger image would show.
constexpr int defaultGlowSide = 128;
constexpr int largestGlowSide = 1024;

} // namespace

GlowImageProvider::GlowImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage GlowImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const qsizetype query = id.indexOf(QLatin1Char('?'));
    bool isNumber = false;
    const double solid = (query < 0 ? id : id.left(query)).toDouble(&isNumber);
    QColor colour(Qt::transparent);
    if (query >= 0) {
        const QColor given(QUrlQuery(id.mid(query + 1)).queryItemValue(QStringLiteral("color")));
        if (given.isValid()) {
            colour = given;
        }
    }
    QImage image = transparentDrawnImage(requestedSize, defaultGlowSide, largestGlowSide);
    const int width = image.width();
    const int height = image.height();
    // NaN fails both comparisons, so it draws nothing either.
    if (isNumber && solid >= 0 && solid <= 1) {
        const QPointF centre(width / 2.0, height / 2.0);
        // The radius is half the shorter side: 50 for a 200 by 100 image, leaving the rest of the
        // width transparent.
        QRadialGradient gradient(centre, std::min(width, height) / 2.0);
        gradient.setColorAt(0, colour);
        gradient.setColorAt(solid, colour);
        // The rim keeps the colour's hue and drops only its alpha.
        QColor edge = colour;
        edge.setAlpha(0);
        gradient.setColorAt(1, edge);
        QPainter painter(&image);
        painter.fillRect(image.rect(), gradient);
    }
    if (size) {
        *size = image.size();
    }
    return image;
}

} // namespace kestrune
