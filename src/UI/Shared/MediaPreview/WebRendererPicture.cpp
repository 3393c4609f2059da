#include "UI/Shared/MediaPreview/WebRendererPicture.hpp"

#include <QPainter>

namespace kestrune {

WebRendererPicture::WebRendererPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void WebRendererPicture::setImage(const QImage& image) {
    if (image.cacheKey() == image_.cacheKey())
        return;
    image_ = image;
    setImplicitSize(image.width(), image.height());
    update();
    emit imageChanged();
}

void WebRendererPicture::paint(QPainter* painter) {
    if (image_.isNull())
        return;
    const QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image_);
}

} // namespace kestrune
