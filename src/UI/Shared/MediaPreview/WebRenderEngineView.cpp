#include "UI/Shared/MediaPreview/WebRenderEngineView.hpp"

#include "UI/Shared/MediaPreview/WebRendererGeometry.hpp"

#include <QQuickWidget>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace kestrune {

void WebRenderRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    const bool page = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
                      url.scheme() == QLatin1String("data");
    info.block(!page && !(library_.isValid() && url == library_));
}

WebRenderEngineProfile::WebRenderEngineProfile(const QUrl& library) : guard_(library) {
    // No storage name: off the record, nothing written to disk.
    profile_.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_.setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_.setUrlRequestInterceptor(&guard_);
}

WebRenderEngineView::WebRenderEngineView(WebRenderEngineProfile& profile, const WebRenderViewSpec& spec,
                                         Events events)
    : events_(std::move(events)), view_(std::make_unique<QWebEngineView>()) {
    view_->setAttribute(Qt::WA_DontShowOnScreen);
    view_->setAttribute(Qt::WA_TranslucentBackground);
    // The largest picture: a view that never grows repaints at once (growing takes 200-300 ms).
    view_->resize(spec.size);
    auto* page = new QWebEnginePage(&profile.profile(), view_.get());
    page->setBackgroundColor(Qt::transparent);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, spec.scripts);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    if (!spec.libraryScript.isEmpty()) {
        QWebEngineScript script;
        script.setName(QStringLiteral("mermaid"));
        script.setSourceCode(spec.libraryScript);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        page->scripts().insert(script);
    }
    view_->setPage(page);
    QObject::connect(page, &QWebEnginePage::loadFinished, view_.get(), [this](bool ok) {
        watchFrames();
        events_.loadFinished(ok);
    });
    QObject::connect(page, &QWebEnginePage::titleChanged, view_.get(),
                     [this](const QString& title) { events_.titleChanged(title); });
    // Painted, but never on screen: a view that is not shown grabs blank.
    view_->show();
}

WebRenderEngineView::~WebRenderEngineView() = default;

void WebRenderEngineView::load(const QString& html, const QUrl& baseUrl) {
    view_->page()->setHtml(html, baseUrl);
}

void WebRenderEngineView::run(const QString& script, bool applicationWorld,
                              std::function<void(const QVariant&)> result) {
    view_->page()->runJavaScript(
        script, applicationWorld ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld,
        std::move(result));
}

// The mark is read first: the view shows new frames only between events, so the picture taken
// after it is of the same frame.
QImage WebRenderEngineView::grab(const QRect& area, const QColor& mark) {
    const QImage seen = view_->grab(QRect(snapshotMarkPoint(view_->size()), QSize(1, 1))).toImage();
    if (seen.isNull() || !snapshotMarkShown(seen.pixelColor(0, 0), mark))
        return {};
    return view_->grab(area).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void WebRenderEngineView::stop() {
    view_->page()->triggerAction(QWebEnginePage::Stop);
}

// The page's frames reach the view through the scene of its render widget, made (and made again,
// for a new renderer) by the engine: each frame that scene renders is one presented.
void WebRenderEngineView::watchFrames() {
    auto* widget = qobject_cast<QQuickWidget*>(view_->focusProxy());
    QQuickWindow* window = widget ? widget->quickWindow() : nullptr;
    if (window == watched_)
        return;
    QObject::disconnect(frames_);
    watched_ = window;
    if (window) {
        frames_ = QObject::connect(window, &QQuickWindow::afterRendering, view_.get(),
                                   [this] { events_.framePresented(); });
    }
}

} // namespace kestrune
