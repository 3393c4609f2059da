#pragma once

#include <QImage>
#include <QSize>

#include <algorithm>

namespace kestrune {

// A transparent image for an image provider to draw on: the size QML asked for, else `defaultSide`
// square, each side kept within 1 and `largestSide` so no request can ask for a huge allocation.
inline QImage transparentDrawnImage(const QSize& requestedSize, int defaultSide, int largestSide) {
    const auto side = [&](int requested) {
        return std::clamp(requested > 0 ? requested : defaultSide, 1, largestSide);
    };
    QImage image(side(requestedSize.width()), side(requestedSize.height()),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace kestrune
