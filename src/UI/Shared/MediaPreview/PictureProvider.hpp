#pragma once

#include "Support/Executor.hpp"
#include "UI/Shared/MediaPreview/PictureCache.hpp"

#include <QQuickAsyncImageProvider>

#include <memory>

namespace kestrune {

// Hands the cache's pictures to QML as "image://kestrunepicture/<serial>". A requested size scales
// the picture down (never up) on the workers, so an inline view of a large photo holds a texture of
// its shown size only; "<serial>/rounded/<radius>" scales it to the requested size and cuts rounded
// corners there (`shapedPicture`). A serial the cache has dropped fails the image.
class PictureProvider : public QQuickAsyncImageProvider {
  public:
    static constexpr const char* name = "kestrunepicture";

    PictureProvider(std::shared_ptr<PictureCache> cache, std::shared_ptr<Executor> workers);

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    static QString urlOf(const Picture& picture);

  private:
    std::shared_ptr<PictureCache> cache_;
    std::shared_ptr<Executor> workers_;
};

} // namespace kestrune
