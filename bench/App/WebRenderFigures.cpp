// Off-screen web renders, timed (not part of the product). Run each mode in a fresh process, since
// the first render pays for starting the browser engine:
//   WebRenderFigures renderer   the renderer: the cold first diagram, later diagrams on the reused
//                               page, the longest GUI-thread stall during renders against an idle
//                               loop's, and the memory added (this process and the engine's)
//   WebRenderFigures bare       a bare QWebEngineView loading the same page for every diagram
#include "Figures.hpp"

#include "UI/Shared/MediaPreview/WebRenderer.hpp"
#include "UI/Shared/MermaidDiagramView/MermaidPage.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

constexpr int laterDiagrams = 12;

QString diagram(int n) {
    return QStringLiteral("graph TD\n  A%1[Request %1] --> B{Cached?}\n  B -->|yes| C[Picture]\n"
                          "  B -->|no| D[Render]\n  D --> C")
        .arg(n);
}

// The resident memory of this process's descendants (the browser engine's processes), in KiB.
long descendantsKiB() {
    long total = 0;
    QList<QString> parents{QString::number(getpid())};
    while (!parents.isEmpty()) {
        const QString parent = parents.takeFirst();
        std::ifstream children(("/proc/" + parent + "/task/" + parent + "/children").toStdString());
        std::string child;
        while (children >> child) {
            parents << QString::fromStdString(child);
            std::ifstream status("/proc/" + child + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("VmRSS:", 0) == 0)
                    total += std::stol(line.substr(6));
            }
        }
    }
    return total;
}

// The longest gap between the ticks of a 1-ms timer while `work` runs to its end.
double longestStallMs(const std::function<void(std::function<void()>)>& work) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticks.start();
    work([&] { loop.quit(); });
    loop.exec();
    return double(longest) / 1e6;
}

// Each diagram after the first, drawn one by one, timed.
template <class Render> std::vector<Stopwatch::duration> timeLaterDiagrams(const Render& renderOne) {
    std::vector<Stopwatch::duration> later;
    for (int n = 1; n <= laterDiagrams; ++n) {
        const auto start = Stopwatch::now();
        renderOne(diagram(n));
        later.push_back(Stopwatch::now() - start);
    }
    return later;
}

int rendererFigures() {
    const long ownBefore = residentKiB();
    // Taken down as this function returns, while the application still runs.
    QObject owner;
    WebRenderer& renderer = *WebRenderer::onBrowserEngine(&owner);
    QElapsedTimer clock;
    const auto renderOne = [&](const QString& source) {
        bool done = false;
        bool drawn = false;
        renderer.mermaidImage(source, false, nullptr, [&](const QImage& picture) {
            done = true;
            drawn = !picture.isNull();
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return drawn;
    };
    clock.start();
    if (!renderOne(diagram(0)))
        return 1;
    const double cold = double(clock.nsecsElapsed()) / 1e6;
    const std::vector<Stopwatch::duration> later = timeLaterDiagrams(renderOne);
    const long ownAfter = residentKiB();
    const long engine = descendantsKiB();

    int next = 100;
    const double renderStall = longestStallMs([&](std::function<void()> finished) {
        auto remaining = std::make_shared<int>(8);
        for (int n = 0; n < 8; ++n) {
            renderer.mermaidImage(diagram(next++), false, nullptr, [remaining, finished](const QImage&) {
                if (--*remaining == 0)
                    finished();
            });
        }
    });
    const double idleStall =
        longestStallMs([](std::function<void()> finished) { QTimer::singleShot(400, finished); });

    std::printf("renderer: cold first diagram %.0f ms; later diagrams p50 %.1f ms, p90 %.1f ms\n", cold,
                percentileMilliseconds(later, 0.5), percentileMilliseconds(later, 0.9));
    std::printf("renderer: longest GUI-thread stall %.1f ms during 8 renders, %.1f ms idle\n", renderStall,
                idleStall);
    std::printf("renderer: memory added %ld KiB in the app, %ld KiB in the engine's processes\n",
                ownAfter - ownBefore, engine);
    return 0;
}

int bareFigures() {
    QFile file(mermaidLibraryFile());
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QString library = QString::fromUtf8(file.readAll());
    QWebEngineProfile profile;
    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    QWebEngineScript script;
    script.setSourceCode(library);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    page->scripts().insert(script);
    view.setPage(page);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(1648, 2048);
    view.show();
    // The same page and render call, loaded afresh for each diagram.
    const auto renderOne = [&](const QString& source) {
        QEventLoop loop;
        const auto loaded = QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) {
            page->runJavaScript(mermaidRenderCall(source, false), QWebEngineScript::MainWorld);
        });
        const auto titled = QObject::connect(page, &QWebEnginePage::titleChanged, [&](const QString& title) {
            if (title == QLatin1String("MERMAID_READY") || title == QLatin1String("MERMAID_ERROR")) {
                view.grab(QRect(0, 0, 400, 400));
                loop.quit();
            }
        });
        page->setHtml(mermaidShellPage(), QUrl::fromLocalFile(QFileInfo(file).absolutePath() + "/"));
        loop.exec();
        QObject::disconnect(loaded);
        QObject::disconnect(titled);
    };
    QElapsedTimer clock;
    clock.start();
    renderOne(diagram(0));
    const double cold = double(clock.nsecsElapsed()) / 1e6;
    const std::vector<Stopwatch::duration> later = timeLaterDiagrams(renderOne);
    std::printf("bare view: cold first diagram %.0f ms; later diagrams p50 %.1f ms, p90 %.1f ms\n", cold,
                percentileMilliseconds(later, 0.5), percentileMilliseconds(later, 0.9));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // The bare view's GL contexts are shared with the windows', as the engine asks.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "renderer")
        return rendererFigures();
    if (mode == "bare")
        return bareFigures();
    std::fprintf(stderr, "usage: %s renderer|bare\n", argv[0]);
    return 2;
}
