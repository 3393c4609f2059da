/*
 * Reads the picture ids that views ask for and fits pictures into the requested box. Square
 * pictures are returned as they are or reduced; rounded ones are scaled to the fitted size and
 * painted through a rounded shape onto a new image.
 */
#include "UI/Shared/MediaPreview/PictureShaping.hpp"

#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace kestrune {

std::optional<PictureRequest> PictureRequest::parse(const QString& id) {
    // "12/rounded/8#x" loses its suffix and splits into "12", "rounded" and "8"; "12/rounded" has
    // two parts and is refused below.
    const QStringList parts = id.section(QLatin1Char('#'), 0, 0).split(QLatin1Char('/'));
    PictureRequest request;
    bool ok = false;
    request.serial = parts.value(0).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (parts.size() == 1)
        return request;
    if (parts.size() != 3 || parts[1] != QLatin1String("rounded"))
        return std::nullopt;
    request.cornerRadius = parts[2].toDouble(&ok);
    if (!ok || request.cornerRadius < 0)
        return std::nullopt;
    return request;
}

namespace {

// The box a picture must fit in; a side given as zero or less is free.
QSize boundOf(const QImage& image, QSize box) {
    if (box.width() <= 0 && box.height() <= 0)
        return image.size();
    // A bound this large leaves the other side to decide: a 400x300 picture in a 200x0 box is
    // fitted to 200x150.
    constexpr int free = std::numeric_limits<int>::max() / 2;
    return {box.width() > 0 ? box.width() : free, box.height() > 0 ? box.height() : free};
}

} // namespace

QImage shapedPicture(const QImage& image, QSize box, double cornerRadius) {
    if (image.isNull())
        return image;
    const QSize bound = boundOf(image, box);
    // Whole-number scaling can round a thin side to zero: 1000x2 in 100x100 gives 100x0, raised
    // here to 100x1.
    const QSize fitted = image.size().scaled(bound, Qt::KeepAspectRatio).expandedTo({1, 1});
    if (cornerRadius <= 0) {
        // `fitted` may be larger than the picture, so the bound is compared instead and a small
        // square picture is never enlarged.
        if (image.width() <= bound.width() && image.height() <= bound.height())
            return image;
        return image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const QImage scaled = fitted == image.size()
                              ? image
                              : image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(fitted, QImage::Format_ARGB32_Premultiplied);
    // A new `QImage` has undefined pixels, and those outside the rounded shape are never painted.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A texture brush fills the antialiased shape; a clip path would cut the corners jagged.
    painter.setBrush(QBrush(scaled));
    // Half the shorter side is the limit: a radius of 50 on a 40x20 picture becomes 10.
    const double radius = std::min(cornerRadius, std::min(fitted.width(), fitted.height()) / 2.0);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(fitted)), radius, radius);
    painter.end();
    return out;
}

} // namespace kestrune
