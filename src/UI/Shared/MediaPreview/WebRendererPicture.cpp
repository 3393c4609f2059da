/*
 * Paints an image scaled to fit the item and centred in it. The setters skip unchanged values,
 * otherwise store the new one, request a repaint and emit their signal; painting reads only what
 * they stored.
 */
#include "UI/Shared/MediaPreview/WebRendererPicture.hpp"

#include <QPainter>

namespace kestrune {

WebRendererPicture::WebRendererPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void WebRendererPicture::setImage(const QImage& image) {
    // Compares identity, not pixels: an equal picture built separately counts as new, while a copy
    // sharing its data does not.
    if (image.cacheKey() == image_.cacheKey())
        return;
    image_ = image;
    setImplicitSize(image.width(), image.height());
    update();
    emit imageChanged();
}

void WebRendererPicture::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_))
        return;
    radius_ = radius;
    update();
    emit radiusChanged();
}

void WebRendererPicture::paint(QPainter* painter) {
    if (image_.isNull())
        return;
    const QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (radius_ <= 0) {
        painter->drawImage(target, image_);
        return;
    }
    // A clip path is not antialiased; a rounded shape filled with the picture is.
    QBrush picture(image_);
    // The brush lies in image pixels from the item's origin, so it is scaled, then moved onto the
    // target: 400 pixels across 200 units scale by 0.5.
    picture.setTransform(QTransform::fromTranslate(target.x(), target.y())
                             .scale(target.width() / image_.width(), target.height() / image_.height()));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(picture);
    painter->drawRoundedRect(target, radius_, radius_);
}

} // namespace kestrune
