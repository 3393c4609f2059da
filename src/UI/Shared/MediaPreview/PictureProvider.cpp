/*
 * Answers QML's image requests from the picture cache. The id is parsed at once, while lookup and
 * shaping run on a worker that fills the response and then signals it finished. An id that can't
 * be parsed and a serial that isn't cached end in the same error text.
 */
#include "UI/Shared/MediaPreview/PictureProvider.hpp"

#include "UI/Shared/MediaPreview/PictureShaping.hpp"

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
        // The result must be stored before this signal, since the engine reads the texture or the
        // error in answer to it.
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

} // namespace

PictureProvider::PictureProvider(std::shared_ptr<PictureCache> cache, std::shared_ptr<Executor> workers)
    : cache_(std::move(cache)), workers_(std::move(workers)) {}

QQuickImageResponse* PictureProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
    auto* response = new PictureResponse;
    const std::optional<PictureRequest> request = PictureRequest::parse(id);
    // The job holds its own share of the cache and doesn't use `this`, so it can outlast the
    // provider.
    workers_->post([cache = cache_, response, request, requestedSize] {
        std::optional<Picture> picture = request ? cache->find(request->serial) : std::nullopt;
        response->deliver(
            picture ? std::optional(shapedPicture(picture->image, requestedSize, request->cornerRadius))
                    : std::nullopt);
    });
    return response;
}

QString PictureProvider::urlOf(const Picture& picture) {
    if (picture.isNull())
        return {};
    return QStringLiteral("image://%1/%2").arg(QLatin1String(name)).arg(picture.serial);
}

} // namespace kestrune
