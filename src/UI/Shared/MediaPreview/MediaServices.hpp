#pragma once

#include "App/AppFlow.hpp"
#include "Support/Http.hpp"
#include "UI/Shared/MediaPreview/PictureCache.hpp"
#include "UI/Shared/MediaPreview/WebRenderer.hpp"

#include <QObject>
#include <QPointer>

#include <memory>

class QQmlEngine;

namespace kestrune {

// What the picture views of one QML engine share: the GUI thread and the workers that decode, a
// thread pool of its own for downloads (a slow server never holds a worker), the HTTP client, and the
// picture cache behind the engine's "image://kestrunepicture/" provider, and the renderer that draws
// SVG sources and diagrams (one on the browser engine, made at the first render, unless one was set).
class MediaServices : public QObject {
    Q_OBJECT

  public:
    static constexpr std::size_t cacheBytes = std::size_t(256) << 20;

    // Replaces what `engine` keeps and registers the picture provider.
    static MediaServices* attach(QQmlEngine& engine, AppExecutors executors,
                                 std::shared_ptr<HttpClient> http);
    // What the engine of `qmlObject` keeps; made from its ViewServices on first use (libcurl when the
    // program gave no client). Null when the object has no engine.
    static MediaServices* of(const QObject* qmlObject);

    const AppExecutors& executors() const { return executors_; }
    Executor& downloads() const { return *downloads_; }
    const std::shared_ptr<HttpClient>& http() const { return http_; }
    PictureCache& cache() const { return *cache_; }
    // Null once the application has quit.
    WebRenderer* renderer();
    void setRenderer(WebRenderer* renderer);

  private:
    MediaServices(QQmlEngine& engine, AppExecutors executors, std::shared_ptr<HttpClient> http);

    AppExecutors executors_;
    std::shared_ptr<Executor> downloads_;
    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<PictureCache> cache_;
    QPointer<WebRenderer> renderer_;
    bool rendererMade_ = false;
};

} // namespace kestrune
