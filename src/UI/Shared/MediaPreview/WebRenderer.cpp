/*
 * A request is answered from its lane's cache, joins the waiters of a render already asked for, or
 * queues a new job. pump() starts the front job of an idle lane, and finished() caches the
 * picture, answers the waiters and pumps again, so one lane never has two jobs on its page. The
 * lanes share waiting_, where the lane number leads each key to keep equal keys apart.
 */
#include "UI/Shared/MediaPreview/WebRenderer.hpp"

#include "UI/Shared/MediaPreview/SvgPage.hpp"
#include "UI/Shared/MediaPreview/WebRendererEngine.hpp"
#include "UI/Shared/MermaidDiagramView/MermaidPage.hpp"

#include <QCoreApplication>
#include <QFileInfo>

namespace kestrune {

WebRenderer::WebRenderer(PageFactory factory, Timing timing, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), timing_(timing) {}

// Jobs go first: their completions touch the lanes.
WebRenderer::~WebRenderer() {
    delete svg_.running;
    delete mermaid_.running;
    // The pages were made with a null parent, so they are deleted by hand. This runs before
    // QObject deletes the renderer's children, among them the engine the pages may refer to.
    delete svg_.page;
    delete mermaid_.page;
}

WebRenderer* WebRenderer::onBrowserEngine(QObject* parent) {
    auto* engine = new WebRendererEngine(mermaidLibraryFile());
    auto* renderer = new WebRenderer(
        [engine](Lane lane, QObject* pageParent) { return engine->makePage(lane, pageParent); }, Timing(),
        parent);
    engine->setParent(renderer);
    // With the renderer as the connection's context, a parent that deletes it earlier also removes
    // the connection, so it is not deleted twice.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, renderer,
                     [renderer] { delete renderer; });
    return renderer;
}

WebRendererPage* WebRenderer::page(Lane lane) const {
    return lane == Lane::svg ? svg_.page : mermaid_.page;
}

QString WebRenderer::unavailableReason(Lane lane) const {
    const WebRendererPage* shown = page(lane);
    return shown ? shown->unavailableReason() : QString();
}

void WebRenderer::svgImage(const QString& source, QObject* receiver, Done done) {
    WebRenderJobSpec spec{.html = svgPage(source),
                          .retryMs = timing_.retryMs,
                          .limits = svgLimits(),
                          .deadlineMs = timing_.deadlineMs};
    request(Lane::svg, QString::number(qint64(qHash(source))), std::move(spec), receiver, std::move(done));
}

void WebRenderer::mermaidImage(const QString& source, bool dark, QObject* receiver, Done done) {
    const QString trimmed = source.trimmed();
    if (!mermaidSourceAccepted(trimmed)) {
        done({});
        return;
    }
    // No html is set here: pump() adds the shell page when the lane has none loaded, and otherwise
    // the script runs on the page left by the previous diagram.
    WebRenderJobSpec spec{.startScript = mermaidRenderCall(trimmed, dark),
                          .waitForTitle = true,
                          .retryMs = timing_.retryMs,
                          .limits = mermaidLimits(),
                          .deadlineMs = timing_.deadlineMs};
    request(Lane::mermaid, mermaidCacheKey(source, dark), std::move(spec), receiver, std::move(done));
}

void WebRenderer::request(Lane lane, const QString& key, WebRenderJobSpec spec, QObject* receiver,
                          Done done) {
    if (const std::optional<QImage> cached = cache(lane).find(key)) {
        done(*cached);
        return;
    }
    const QString waitKey = QString::number(int(lane)) + QLatin1Char('/') + key;
    auto found = waiting_.find(waitKey);
    const bool inFlight = found != waiting_.end();
    if (!inFlight)
        found = waiting_.insert(waitKey, {});
    // A QPointer whose object has gone looks like one never set, so the second field records
    // whether a receiver was given at all.
    found->push_back(Waiter{receiver, receiver != nullptr, std::move(done)});
    if (inFlight)
        return;
    state(lane).queue.push_back(Queued{key, std::move(spec)});
    pump(lane);
}

void WebRenderer::pump(Lane lane) {
    LaneState& lanes = state(lane);
    if (lanes.running || lanes.queue.empty())
        return;
    Queued next = std::move(lanes.queue.front());
    lanes.queue.pop_front();
    if (!lanes.page) {
        lanes.page = factory_(lane, nullptr);
        // The page reports lost content before it reports the failed load, so lostWhileRunning is
        // already set when the job's failure reaches finished().
        connect(lanes.page, &WebRendererPage::contentLost, this, [this, lane] {
            LaneState& lost = state(lane);
            lost.shellLoaded = false;
            lost.lostWhileRunning = lost.running != nullptr;
        });
    }
    // The copy is taken before the shell's html is added, so a retry decides afresh whether the
    // page needs the shell.
    lanes.current = next;
    lanes.lostWhileRunning = false;
    if (lane == Lane::mermaid && !lanes.shellLoaded) {
        next.spec.html = mermaidShellPage();
        const QString library = mermaidLibraryFile();
        next.spec.baseUrl =
            QUrl::fromLocalFile(library.isEmpty() ? QCoreApplication::applicationDirPath() + "/"
                                                  : QFileInfo(library).absolutePath() + "/");
    }
    auto* job = new WebRendererJob(
        *lanes.page, std::move(next.spec),
        [this, lane, key = next.key](const QImage& picture) { finished(lane, key, picture); });
    // Set before start(), so that a job completing within that call would still be found and
    // cleared by finished().
    lanes.running = job;
    job->start();
}

void WebRenderer::finished(Lane lane, const QString& key, const QImage& picture) {
    LaneState& lanes = state(lane);
    // This runs inside the job's own completion callback, so the job is deleted from the event
    // loop instead of under its own feet.
    if (lanes.running)
        lanes.running->deleteLater();
    lanes.running = nullptr;
    // A render whose page went from under it (its engine ended) is tried once more, on a fresh one.
    if (picture.isNull() && std::exchange(lanes.lostWhileRunning, false) && !lanes.current.retry) {
        Queued again = std::move(lanes.current);
        again.retry = true;
        lanes.queue.push_front(std::move(again));
        pump(lane);
        return;
    }
    // A failed diagram may have left its page in any state: the next one starts from a fresh page.
    if (lane == Lane::mermaid)
        lanes.shellLoaded = !picture.isNull();
    if (!picture.isNull())
        cache(lane).insert(key, picture);
    // The list is taken out before any callback runs: one that asks for the same failed key again
    // starts a new render instead of joining the ended one. If a callback has already started the
    // next job, the pump() below returns at once.
    const std::vector<Waiter> waiters = waiting_.take(QString::number(int(lane)) + QLatin1Char('/') + key);
    for (const Waiter& waiter : waiters) {
        if (waiter.receiver || !waiter.guarded)
            waiter.done(picture);
    }
    pump(lane);
}

} // namespace kestrune
