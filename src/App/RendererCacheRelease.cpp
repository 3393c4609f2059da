#include "App/RendererCacheRelease.hpp"

#include <QQuickWindow>
#include <QRunnable>
#include <QSGRendererInterface>

#if __has_include(<rhi/qrhi.h>)
#include <rhi/qrhi.h>
#else
// Qt before 6.6 declares QRhi among its private headers only; this is the one member called, which
// QtGui exports under the same name in every Qt 6.
QT_BEGIN_NAMESPACE
class QRhi {
  public:
    void releaseCachedResources();
};
QT_END_NAMESPACE
#endif

namespace kestrune {

namespace {

// Run on the render thread between frames, or dropped unrun where the window renders nothing;
// either way `then` runs when the job goes.
class CacheRelease : public QRunnable {
  public:
    CacheRelease(QQuickWindow& window, std::function<void()> then)
        : window_(window), then_(std::move(then)) {}
    CacheRelease(const CacheRelease&) = delete;
    CacheRelease& operator=(const CacheRelease&) = delete;
    ~CacheRelease() override { then_(); }

    void run() override {
        QSGRendererInterface* renderer = window_.rendererInterface();
        auto* rhi =
            renderer ? static_cast<QRhi*>(renderer->getResource(&window_, QSGRendererInterface::RhiResource))
                     : nullptr;
        if (rhi) {
            rhi->releaseCachedResources();
        }
    }

  private:
    QQuickWindow& window_;
    std::function<void()> then_;
};

} // namespace

void releaseRendererCaches(QQuickWindow& window, std::function<void()> then) {
    auto* job = new CacheRelease(window, std::move(then));
    window.scheduleRenderJob(job, QQuickWindow::NoStage);
}

} // namespace kestrune
