#include "UI/Shared/MediaPreview/WebRendererEngine.hpp"

#include "App/WebRenderStartup.hpp"
#include "UI/Shared/MediaPreview/SvgPage.hpp"
#include "UI/Shared/MediaPreview/WebRenderBackend.hpp"
#include "UI/Shared/MermaidDiagramView/MermaidPage.hpp"
#include "UI/Shared/ProgramPlugins.hpp"

#include <QFile>
#include <QTimer>

namespace kestrune {

namespace {

// A page on one of the plugin's views.
class EnginePage : public WebRendererPage {
  public:
    EnginePage(WebRenderProfile& profile, const WebRenderViewSpec& spec, QObject* parent)
        : WebRendererPage(parent) {
        WebRenderView::Events events{
            .loadFinished = [this](bool ok) { emit loadFinished(ok); },
            .titleChanged = [this](const QString& title) { emit titleChanged(title); },
            .framePresented = [this] { emit framePresented(); }};
        view_ = profile.makeView(spec, std::move(events));
    }

    void load(const QString& html, const QUrl& baseUrl) override { view_->load(html, baseUrl); }

    void run(const QString& script, World world, ScriptResult result) override {
        view_->run(script, world == World::application, std::move(result));
    }

    QImage grab(const QRect& area) override { return view_->grab(area); }

    void stop() override { view_->stop(); }

  private:
    std::unique_ptr<WebRenderView> view_;
};

// A page without an engine: every load fails, a turn of the event loop later, as a load would.
class MissingEnginePage : public WebRendererPage {
  public:
    using WebRendererPage::WebRendererPage;

    void load(const QString&, const QUrl&) override {
        QTimer::singleShot(0, this, [this] { emit loadFinished(false); });
    }
    void run(const QString&, World, ScriptResult) override {}
    QImage grab(const QRect&) override { return {}; }
    void stop() override {}
};

} // namespace

WebRendererEngine::WebRendererEngine(QString mermaidLibrary, QString pluginFile, QObject* parent)
    : QObject(parent), mermaidLibrary_(std::move(mermaidLibrary)), pluginFile_(std::move(pluginFile)) {}

// The profile goes after the pages, which its owner takes down first.
WebRendererEngine::~WebRendererEngine() = default;

QString WebRendererEngine::webRenderPluginFile() {
    return programPluginFile(QStringLiteral("kestrune-webengine.so"));
}

WebRenderProfile* WebRendererEngine::profile() {
    if (!pluginTried_) {
        pluginTried_ = true;
        prepareLateWebRenders();
        backend_ = loadProgramPlugin<WebRenderBackend>(pluginFile_, "web renders are off");
    }
    if (backend_ && !profile_)
        profile_ =
            backend_->makeProfile(mermaidLibrary_.isEmpty() ? QUrl() : QUrl::fromLocalFile(mermaidLibrary_));
    return profile_.get();
}

WebRendererPage* WebRendererEngine::makePage(WebRenderer::Lane lane, QObject* parent) {
    WebRenderProfile* engine = profile();
    if (!engine)
        return new MissingEnginePage(parent);
    if (lane == WebRenderer::Lane::svg)
        return new EnginePage(*engine, {.size = svgLimits().viewSize(), .scripts = false}, parent);
    // The library is read once; a missing or unreadable file is tried again for the next page.
    if (mermaidScript_.isEmpty() && !mermaidLibrary_.isEmpty()) {
        QFile file(mermaidLibrary_);
        if (file.open(QIODevice::ReadOnly))
            mermaidScript_ = QString::fromUtf8(file.readAll());
    }
    return new EnginePage(
        *engine, {.size = mermaidLimits().viewSize(), .scripts = true, .libraryScript = mermaidScript_},
        parent);
}

} // namespace kestrune
