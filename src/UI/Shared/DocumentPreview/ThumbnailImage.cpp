/*
 * Paints a QImage handed over from QML as a variant, scaled to the item and centred, and repaints
 * when the image is replaced.
 */
#include "UI/Shared/DocumentPreview/ThumbnailImage.hpp"

#include <QPainter>

namespace kestrune {

ThumbnailImage::ThumbnailImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void ThumbnailImage::setImage(const QVariant& value) {
    const QImage image = value.value<QImage>();
    // Copies of one QImage share this key, so setting the same picture again costs no repaint.
    if (image.cacheKey() == image_.cacheKey()) {
        return;
    }
    image_ = image;
    emit imageChanged();
    update();
}

void ThumbnailImage::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    // A 200 by 100 picture in a 100 by 100 item becomes 100 by 50, starting at y = 25.
    const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image_);
}

} // namespace kestrune
