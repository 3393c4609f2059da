#include "UI/Shared/MediaPreview/WebRendererEngine.hpp"

#include "UI/Shared/MediaPreview/SvgPage.hpp"
#include "UI/Shared/MermaidDiagramView/MermaidPage.hpp"

#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <memory>

namespace kestrune {

// Lets a page load itself (a document handed over as text arrives as a data: address) and the
// diagram library; anything else a drawing names, near or far, is refused.
class WebRendererRequestGuard : public QWebEngineUrlRequestInterceptor {
  public:
    WebRendererRequestGuard(QUrl library, QObject* parent)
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

namespace {

class EnginePage : public WebRendererPage {
  public:
    EnginePage(QWebEngineProfile& profile, const SnapshotLimits& limits, bool scripts, const QString& library,
               QObject* parent)
        : WebRendererPage(parent), view_(std::make_unique<QWebEngineView>()) {
        view_->setAttribute(Qt::WA_DontShowOnScreen);
        view_->setAttribute(Qt::WA_TranslucentBackground);
        // The largest picture: a view that never grows repaints at once (growing takes 200-300 ms).
        view_->resize(limits.viewSize());
        auto* page = new QWebEnginePage(&profile, view_.get());
        page->setBackgroundColor(Qt::transparent);
        QWebEngineSettings* settings = page->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, scripts);
        settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        if (!library.isEmpty()) {
            QWebEngineScript script;
            script.setName(QStringLiteral("mermaid"));
            script.setSourceCode(library);
            script.setInjectionPoint(QWebEngineScript::DocumentCreation);
            script.setWorldId(QWebEngineScript::MainWorld);
            script.setRunsOnSubFrames(false);
            page->scripts().insert(script);
        }
        view_->setPage(page);
        connect(page, &QWebEnginePage::loadFinished, this, &WebRendererPage::loadFinished);
        connect(page, &QWebEnginePage::titleChanged, this, &WebRendererPage::titleChanged);
        // Painted, but never on screen: a view that is not shown grabs blank.
        view_->show();
    }

    void load(const QString& html, const QUrl& baseUrl) override { view_->page()->setHtml(html, baseUrl); }

    void run(const QString& script, World world, ScriptResult result) override {
        view_->page()->runJavaScript(
            script, world == World::page ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld,
            result);
    }

    QImage grab(const QRect& area) override {
        return view_->grab(area).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    void stop() override { view_->page()->triggerAction(QWebEnginePage::Stop); }

  private:
    std::unique_ptr<QWebEngineView> view_;
};

} // namespace

WebRendererEngine::WebRendererEngine(QString mermaidLibrary, QObject* parent)
    : QObject(parent), mermaidLibrary_(std::move(mermaidLibrary)) {}

WebRendererEngine::~WebRendererEngine() = default;

QWebEngineProfile& WebRendererEngine::profile() {
    if (!profile_) {
        // No storage name: off the record, nothing written to disk.
        profile_ = new QWebEngineProfile(this);
        profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        guard_ = new WebRendererRequestGuard(
            mermaidLibrary_.isEmpty() ? QUrl() : QUrl::fromLocalFile(mermaidLibrary_), this);
        profile_->setUrlRequestInterceptor(guard_);
    }
    return *profile_;
}

WebRendererPage* WebRendererEngine::makePage(WebRenderer::Lane lane, QObject* parent) {
    if (lane == WebRenderer::Lane::svg)
        return new EnginePage(profile(), svgLimits(), false, {}, parent);
    // The library is read once; a missing or unreadable file is tried again for the next page.
    if (mermaidScript_.isEmpty() && !mermaidLibrary_.isEmpty()) {
        QFile file(mermaidLibrary_);
        if (file.open(QIODevice::ReadOnly))
            mermaidScript_ = QString::fromUtf8(file.readAll());
    }
    return new EnginePage(profile(), mermaidLimits(), true, mermaidScript_, parent);
}

} // namespace kestrune
