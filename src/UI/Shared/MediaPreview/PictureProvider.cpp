#include "UI/Shared/MediaPreview/PictureProvider.hpp"

#include <QQuickTextureFactory>

namespace kestrune {

namespace {

class PictureResponse : public QQuickImageResponse {
  public:
    void deliver(std::optional<QImage> image) {
        if (image)
            image_ = std::move(*image);
        else
            error_ = QStringLiteral("Couldn't load image");
        emit finished();
    }

    QQuickTextureFactory* textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(image_);
    }
    QString errorString() const override { return error_; }

  private:
    QImage image_;
    QString error_;
};

QImage fitted(const QImage& image, const QSize& requested) {
    if (!requested.isValid() || requested.isEmpty())
        return image;
    QSize bound = requested;
    if (bound.width() <= 0)
        bound.setWidth(image.width());
    if (bound.height() <= 0)
        bound.setHeight(image.height());
    if (image.width() <= bound.width() && image.height() <= bound.height())
        return image;
    return image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

PictureProvider::PictureProvider(std::shared_ptr<PictureCache> cache, std::shared_ptr<Executor> workers)
    : cache_(std::move(cache)), workers_(std::move(workers)) {}

QQuickImageResponse* PictureProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
    auto* response = new PictureResponse;
    const std::uint64_t serial = id.section(QLatin1Char('#'), 0, 0).toULongLong();
    workers_->post([cache = cache_, response, serial, requestedSize] {
        std::optional<Picture> picture = cache->find(serial);
        response->deliver(picture ? std::optional(fitted(picture->image, requestedSize)) : std::nullopt);
    });
    return response;
}

QString PictureProvider::urlOf(const Picture& picture) {
    if (picture.isNull())
        return {};
    return QStringLiteral("image://%1/%2").arg(QLatin1String(name)).arg(picture.serial);
}

} // namespace kestrune
