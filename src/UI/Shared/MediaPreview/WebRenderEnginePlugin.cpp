// The browser engine behind the renderer, loaded as a plugin at the first render (see
// WebRenderBackend.hpp): the only code that links Qt WebEngine.
#include "UI/Shared/MediaPreview/WebRenderBackend.hpp"

#include <QObject>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace kestrune {

namespace {

// Lets a page load itself (a document handed over as text arrives as a data: address) and the
// diagram library; anything else a drawing names, near or far, is refused.
class RequestGuard : public QWebEngineUrlRequestInterceptor {
  public:
    RequestGuard(QUrl library, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), library_(std::move(library)) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const bool page = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
                          url.scheme() == QLatin1String("data");
        info.block(!page && !(library_.isValid() && url == library_));
    }

  private:
    QUrl library_;
};

class EngineView : public WebRenderView {
  public:
    EngineView(QWebEngineProfile& profile, const WebRenderViewSpec& spec, Events events)
        : events_(std::move(events)), view_(std::make_unique<QWebEngineView>()) {
        view_->setAttribute(Qt::WA_DontShowOnScreen);
        view_->setAttribute(Qt::WA_TranslucentBackground);
        // The largest picture: a view that never grows repaints at once (growing takes 200-300 ms).
        view_->resize(spec.size);
        auto* page = new QWebEnginePage(&profile, view_.get());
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

    void load(const QString& html, const QUrl& baseUrl) override { view_->page()->setHtml(html, baseUrl); }

    void run(const QString& script, bool applicationWorld,
             std::function<void(const QVariant&)> result) override {
        view_->page()->runJavaScript(
            script, applicationWorld ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld,
            std::move(result));
    }

    QImage grab(const QRect& area) override {
        return view_->grab(area).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    void stop() override { view_->page()->triggerAction(QWebEnginePage::Stop); }

  private:
    // The page's frames reach the view through the scene of its render widget, made (and made
    // again, for a new renderer) by the engine: each frame that scene renders is one presented.
    void watchFrames() {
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

    Events events_;
    std::unique_ptr<QWebEngineView> view_;
    QPointer<QQuickWindow> watched_;
    QMetaObject::Connection frames_;
};

class EngineProfile : public WebRenderProfile {
  public:
    explicit EngineProfile(const QUrl& library) : guard_(library, nullptr) {
        // No storage name: off the record, nothing written to disk.
        profile_.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_.setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile_.setUrlRequestInterceptor(&guard_);
    }

    std::unique_ptr<WebRenderView> makeView(const WebRenderViewSpec& spec,
                                            WebRenderView::Events events) override {
        return std::make_unique<EngineView>(profile_, spec, std::move(events));
    }

  private:
    // Outlives the profile that asks it.
    RequestGuard guard_;
    QWebEngineProfile profile_;
};

} // namespace

class WebRenderEnginePlugin : public QObject, public WebRenderBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KestruneWebRenderBackend_iid)
    Q_INTERFACES(kestrune::WebRenderBackend)

  public:
    std::unique_ptr<WebRenderProfile> makeProfile(const QUrl& library) override {
        return std::make_unique<EngineProfile>(library);
    }
};

} // namespace kestrune

#include "WebRenderEnginePlugin.moc"
