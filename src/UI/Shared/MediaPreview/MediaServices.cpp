/*
 * Ties one set of picture services to a QML engine by making it a named direct child of that
 * engine, which is also how it is found again. The picture provider registered with the engine
 * shares the cache and the workers, so pictures put in the cache can be drawn by QML. The renderer
 * is made only when first asked for.
 */
#include "UI/Shared/MediaPreview/MediaServices.hpp"

#include "App/ViewServices.hpp"
#include "UI/Shared/MediaPreview/PictureProvider.hpp"
#include "UI/Shared/MediaPreview/WebRenderer.hpp"

#include <QQmlEngine>

namespace kestrune {

namespace {

constexpr const char* servicesName = "kestrune.mediaServices";
constexpr int downloadThreads = 2;

} // namespace

MediaServices::MediaServices(QQmlEngine& engine, AppExecutors executors, std::shared_ptr<HttpClient> http)
    : QObject(&engine), executors_(std::move(executors)),
      downloads_(std::make_shared<ThreadPoolExecutor>(downloadThreads)),
      http_(http ? std::move(http) : makeCurlHttpClient()),
      cache_(std::make_shared<PictureCache>(cacheBytes)) {
    setObjectName(servicesName);
    engine.removeImageProvider(PictureProvider::name);
    engine.addImageProvider(PictureProvider::name, new PictureProvider(cache_, executors_.workers));
}

MediaServices* MediaServices::attach(QQmlEngine& engine, AppExecutors executors,
                                     std::shared_ptr<HttpClient> http) {
    // The old child must go first: with two children of the same name, `of` could find the wrong
    // one.
    delete engine.findChild<MediaServices*>(servicesName, Qt::FindDirectChildrenOnly);
    return new MediaServices(engine, std::move(executors), std::move(http));
}

MediaServices* MediaServices::of(const QObject* qmlObject) {
    QQmlEngine* engine = qmlEngine(qmlObject);
    if (!engine)
        return nullptr;
    if (auto* services = engine->findChild<MediaServices*>(servicesName, Qt::FindDirectChildrenOnly))
        return services;
    ViewServices* view = ViewServices::of(qmlObject);
    return new MediaServices(*engine, view->executors(), view->http());
}

WebRenderer* MediaServices::renderer() {
    // The flag is set before the outcome is known, so a null renderer, or one destroyed later, is
    // not made again.
    if (!std::exchange(rendererMade_, true))
        renderer_ = WebRenderer::onBrowserEngine(this);
    return renderer_;
}

void MediaServices::setRenderer(WebRenderer* renderer) {
    renderer_ = renderer;
    // Marks even a null renderer as chosen, so `renderer` won't put its own in place.
    rendererMade_ = true;
}

} // namespace kestrune
