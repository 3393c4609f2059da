// What a long markdown answer costs the real main window, for bench/app-markdown-answers:
//   MarkdownAnswerFigures streamed <KiB>  an answer of <KiB> KiB of markdown (headings, prose, lists,
//       code, tables) streamed from a scripted model into the shown session, in 1,500 deltas 4 ms
//       apart (20 bytes at least);
//   MarkdownAnswerFigures reopened <KiB>  the same answer stored on disk, its session opened.
// Prints the GUI thread's longest time without turning its event loop from the stream's start (or the
// selection) until the window has settled, the resident memory before, at its peak, once settled
// with the answer shown, and once another session is shown instead (left).
#include "../../tests/tools/MainWindowShot.hpp"
#include "App/GuiStallWatch.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Engine/Session/SubmitResult.hpp"
#include "Figures.hpp"
#include "MarkdownAnswer.hpp"
#include "support/StoredSession.hpp"

#include "App/SceneGraphChoice.hpp"
#include "App/SceneGraphStartup.hpp"
#include "Storage/SessionStore.hpp"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace kestrune;
using namespace kestrune::figures;
using namespace kestrune::testkit;

namespace {

const QSize windowSize(1280, 840);
constexpr auto deltaInterval = std::chrono::milliseconds(4);
constexpr std::size_t deltas = 1500;
// What the window is given to settle after the answer ends or shows, and after it is left.
constexpr int settleMs = 4000;

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Run {
    QObject receiver;
    AppHarness app{shotSetup(receiver, "light")};
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    std::string other;
    std::optional<GuiStallWatch> watch;

    // Shows the window; `ready` runs once the other session is shown.
    void show(std::function<void()> ready, std::function<void()> beforeShown = {}) {
        app.manager->bootstrap();
        other = app.manager->createSession((app.home.root() / "other").string())->id();
        window = &showMainWindow(engine, app, [this, ready = std::move(ready), beforeShown] {
            if (beforeShown)
                beforeShown();
            app.model->selectSession(QString::fromStdString(other));
            QTimer::singleShot(settleMs, window, ready);
        });
        window->resize(windowSize);
    }
    void startWatch() {
        std::printf("rss_before_kib %ld\n", residentKiB());
        watch.emplace();
    }
    // Settles, prints the figures of the answer shown, leaves it for the other session, then quits.
    void finish(QGuiApplication& application) {
        QTimer::singleShot(settleMs, window, [this, &application] {
            std::printf("stall_ms %lld\nrss_peak_kib %ld\nrss_idle_kib %ld\n",
                        qint64(watch->longest().count()), peakKiB(), residentKiB());
            app.model->selectSession(QString::fromStdString(other));
            QTimer::singleShot(settleMs, window, [&application] {
                std::printf("rss_left_kib %ld\n", residentKiB());
                application.quit();
            });
        });
    }
};

int runStreamed(QGuiApplication& application, std::size_t bytes) {
    Run run;
    auto backend = std::make_shared<ScriptedBackend>();
    std::shared_ptr<SessionActor> actor;
    std::thread feeder;
    const std::string text = answer(bytes);
    run.show(
        [&] {
            run.app.model->selectSession(QString::fromStdString(actor->id()));
            QTimer::singleShot(settleMs, run.window, [&] {
                run.startWatch();
                auto reply = backend->liveReply();
                actor->submit("How does the session cache work?", {}, SubmitMode::auto_);
                const std::size_t delta = std::max<std::size_t>(20, bytes / deltas);
                feeder = std::thread([&, reply, delta] {
                    auto next = Stopwatch::now();
                    for (std::size_t at = 0; at < text.size(); at += delta) {
                        std::this_thread::sleep_until(next);
                        next += deltaInterval;
                        reply->yield(SampleEvent::textDelta(text.substr(at, delta)));
                    }
                    reply->finish();
                });
                QTimer* ended = new QTimer(run.window);
                ended->setInterval(50);
                QObject::connect(ended, &QTimer::timeout, [&, ended] {
                    const auto snapshot = actor->cachedSnapshot();
                    if (!snapshot || snapshot->isRunning)
                        return;
                    ended->stop();
                    run.finish(application);
                });
                ended->start();
            });
        },
        [&] {
            run.app.core->router().configure(backend, nullptr);
            actor = run.app.manager->createSession((run.app.home.root() / "answered").string());
        });
    QTimer::singleShot(900'000, &application, [&] { application.exit(1); });
    const int status = application.exec();
    if (feeder.joinable())
        feeder.join();
    return status;
}

int runReopened(QGuiApplication& application, std::size_t bytes) {
    Run run;
    SessionStore store([] { return std::string("zori-4.6"); },
                       ZoriPaths(run.app.home.root() / "zori", run.app.home.root() / "support"));
    const std::string stored =
        writeStoredSession(store, (run.app.home.root() / "answered").string(), "Answered", 1, answer(bytes));
    run.show([&] {
        run.startWatch();
        run.app.model->selectSession(QString::fromStdString(stored));
        run.finish(application);
    });
    QTimer::singleShot(900'000, &application, [&] { application.exit(1); });
    return application.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    const bool streamed = argc == 3 && std::strcmp(argv[1], "streamed") == 0;
    const bool reopened = argc == 3 && std::strcmp(argv[1], "reopened") == 0;
    if (!streamed && !reopened) {
        std::fprintf(stderr, "usage: %s streamed|reopened <KiB>\n", argv[0]);
        return 2;
    }
    chooseSceneGraph();
    leaveOutDepthBuffer();
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    const std::size_t bytes = std::size_t(std::atol(argv[2])) * 1024;
    return streamed ? runStreamed(application, bytes) : runReopened(application, bytes);
}
