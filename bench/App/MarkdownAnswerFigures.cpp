// What a long markdown answer costs the real main window, for bench/app-markdown-answers:
//   MarkdownAnswerFigures streamed <KiB>  an answer of <KiB> KiB of markdown (headings, prose, lists,
//       code, tables) streamed from a scripted model into the shown session, in 1,500 deltas 4 ms
//       apart (20 bytes at least);
//   MarkdownAnswerFigures reopened <KiB>  the same answer stored on disk, its session opened, left for
//       another session and shown again.
//   MarkdownAnswerFigures beside <KiB>  the same answer stored on disk and an empty session shown
//       beside it (its neighbour, warmed as the window warms the rows next to the shown one): the
//       resident memory's peak from the window's start and settled, and the text the engine holds of
//       the stored session.
// Prints the GUI thread's longest time without turning its event loop from the stream's start (or the
// selection) until the window has settled, the resident memory before, at its peak, once settled
// with the answer shown, and once another session is shown instead (left), with the bytes of text
// the engine still holds for the answered session then (its messages and its cards: a live session
// keeps its conversation for the next turn). The window gives memory back when it goes still as the
// program does. Of a reopened session, also when a screenful of it first shows at its end
// (shown_ms) and how many of the list's samples, every frame and every 20 ms, found it away from
// its end after that until it settled (off_end), opened cold (its files out of the page cache) and
// shown again (back_shown_ms, back_off_end). Settled: the session is bound and shown, and its
// list's content has kept its height for a second.
#include "../../tests/tools/MainWindowShot.hpp"
#include "App/GuiStallWatch.hpp"
#include "App/IdleMemoryReturn.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Engine/Session/SubmitResult.hpp"
#include "Figures.hpp"
#include "MarkdownAnswer.hpp"
#include "PageCache.hpp"
#include "ProgramApplication.hpp"
#include "support/StoredSession.hpp"

#include "Storage/SessionStore.hpp"
#include "Support/ProcessMemory.hpp"

#include <QQuickItem>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <unordered_set>

using namespace kestrune;
using namespace kestrune::figures;
using namespace kestrune::testkit;

namespace {

const QSize windowSize(1280, 840);
constexpr auto deltaInterval = std::chrono::milliseconds(4);
constexpr std::size_t deltas = 1500;
// What the window is given to settle after the answer ends or shows, and after it is left.
constexpr int settleMs = 4000;
// The list is at its end while at most this much of its content lies below its view.
constexpr double atEndWithin = 96;
// A list whose content keeps its height this long has settled.
constexpr auto quietFor = std::chrono::seconds(1);

// What the engine holds of a session's text: its messages' contents and its cards' bodies, a text
// that several of them share counted once.
long sessionTextKiB(SessionActor& session) {
    std::size_t bytes = 0;
    std::unordered_set<const char*> counted;
    const auto count = [&](const std::string& text) {
        if (counted.insert(text.data()).second)
            bytes += text.size();
    };
    for (const auto& message : session.messages()) {
        count(message.content);
        if (message.thinking)
            count(*message.thinking);
    }
    if (const auto snapshot = session.snapshot())
        for (const auto& card : snapshot->scrollback)
            count(card->body);
    return long(bytes / 1024);
}

// The resident memory's peak since the last `resetPeak`, the kernel's high-water mark.
long sincePeakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::atol(line.c_str() + 6);
    return -1;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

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
        new IdleMemoryReturn(*window, app.workers); // as the program's window does; its child
    }
    void startWatch() {
        std::printf("rss_before_kib %ld\n", residentKiB());
        watch.emplace();
    }
    // Settles, prints the figures of the answer shown, leaves it for the other session, then quits.
    void finish(QGuiApplication& application, SessionActor& answered) {
        QTimer::singleShot(settleMs, window, [this, &application, &answered] {
            std::printf("stall_ms %lld\nrss_peak_kib %ld\nrss_idle_kib %ld\n",
                        qint64(watch->longest().count()), peakKiB(), residentKiB());
            app.model->selectSession(QString::fromStdString(other));
            QTimer::singleShot(settleMs, window, [&application, &answered] {
                std::printf("rss_left_kib %ld\n", residentKiB());
                std::printf("session_text_kib %ld\n", sessionTextKiB(answered));
                application.quit();
            });
        });
    }
};

// Watches a session opened in the window until it has settled: the session bound and its rows shown,
// the list's content of one height for a second; then prints when a screenful at its end first showed and how
// many samples after that found the list away from its end, and runs `done`.
class ReopenWatch : public QObject {
  public:
    ReopenWatch(Run& run, std::string sessionId, std::string prefix, std::function<void()> done)
        : run_(run), sessionId_(std::move(sessionId)), prefix_(std::move(prefix)), done_(std::move(done)),
          selected_(Stopwatch::now()) {
        connect(run.window, &QQuickWindow::frameSwapped, this, &ReopenWatch::sample, Qt::QueuedConnection);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &ReopenWatch::sample);
        timer->start(20);
    }

  private:
    void sample() {
        if (finished_)
            return;
        const auto now = Stopwatch::now();
        QQuickItem* list = run_.window->findChild<QQuickItem*>(QStringLiteral("scrollbackList"));
        const auto bound = run_.app.model->boundSession();
        const bool shown = list && list->isVisible() && list->property("count").toInt() > 0 && bound &&
                           bound->id() == sessionId_;
        if (shown) {
            const double below = list->property("originY").toDouble() +
                                 list->property("contentHeight").toDouble() +
                                 list->property("bottomMargin").toDouble() -
                                 list->property("contentY").toDouble() - list->height();
            // A screenful: the content fills the view, so the answer's end is drawn, not only its
            // card's frame.
            const bool atEnd =
                below <= atEndWithin && list->property("contentHeight").toDouble() >= list->height();
            if (atEnd && !firstAtEnd_)
                firstAtEnd_ = now;
            if (firstAtEnd_ && !atEnd)
                ++offEnd_;
            const double height = list->property("contentHeight").toDouble();
            if (height != contentHeight_) {
                contentHeight_ = height;
                heightSince_ = now;
            }
        }
        if ((shown && firstAtEnd_ && now - heightSince_ >= quietFor) ||
            now - selected_ > std::chrono::minutes(1)) {
            finished_ = true;
            std::printf("%sshown_ms %.0f\n%soff_end %d\n", prefix_.c_str(),
                        firstAtEnd_ ? milliseconds(*firstAtEnd_ - selected_) : -1.0, prefix_.c_str(),
                        offEnd_);
            QTimer::singleShot(0, this, [this] {
                done_();
                deleteLater();
            });
        }
    }

    Run& run_;
    std::string sessionId_;
    std::string prefix_;
    std::function<void()> done_;
    Stopwatch::time_point selected_;
    std::optional<Stopwatch::time_point> firstAtEnd_;
    int offEnd_ = 0;
    double contentHeight_ = -1;
    Stopwatch::time_point heightSince_{};
    bool finished_ = false;
};

int runStreamed(QGuiApplication& application, std::size_t bytes) {
    Run run;
    auto backend = std::make_shared<ScriptedBackend>();
    std::shared_ptr<SessionActor> actor;
    std::thread feeder;
    std::string text = answer(bytes);
    run.show(
        [&] {
            run.app.model->selectSession(QString::fromStdString(actor->id()));
            QTimer::singleShot(settleMs, run.window, [&] {
                run.startWatch();
                auto reply = backend->liveReply();
                actor->submit("How does the session cache work?", {}, SubmitMode::auto_);
                const std::size_t delta = std::max<std::size_t>(20, bytes / deltas);
                // The feeder owns the answer and lets it go when fed, so the memory figures
                // count only the program's copies.
                feeder = std::thread([reply, delta, text = std::move(text)] {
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
                    run.finish(application, *actor);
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
    dropFromPageCache(run.app.home.root());
    const auto select = [&run](const std::string& id) {
        run.app.model->selectSession(QString::fromStdString(id));
    };
    run.show([&] {
        run.startWatch();
        select(stored);
        new ReopenWatch(run, stored, "", [&] {
            std::printf("stall_ms %lld\nrss_peak_kib %ld\nrss_idle_kib %ld\n",
                        qint64(run.watch->longest().count()), peakKiB(), residentKiB());
            select(run.other);
            QTimer::singleShot(settleMs, run.window, [&] {
                std::printf("rss_left_kib %ld\n", residentKiB());
                if (const auto answered = run.app.manager->liveSession(stored))
                    std::printf("session_text_kib %ld\n", sessionTextKiB(*answered));
                select(stored);
                new ReopenWatch(run, stored, "back_", [&application] { application.quit(); });
            });
        });
    });
    QTimer::singleShot(900'000, &application, [&] { application.exit(1); });
    return application.exec();
}

int runBeside(QGuiApplication& application, std::size_t bytes) {
    Run run;
    SessionStore store([] { return std::string("zori-4.6"); },
                       ZoriPaths(run.app.home.root() / "zori", run.app.home.root() / "support"));
    const std::string stored =
        writeStoredSession(store, (run.app.home.root() / "answered").string(), "Answered", 1, answer(bytes));
    // What writing the stored session took is not the window's.
    returnAllocatorFreePages();
    resetPeak();
    run.show([&] {
        QTimer::singleShot(settleMs, run.window, [&] {
            std::printf("rss_peak_kib %ld\nrss_idle_kib %ld\n", sincePeakKiB(), residentKiB());
            const auto neighbour = run.app.manager->liveSession(stored);
            std::printf("session_text_kib %ld\n", neighbour ? sessionTextKiB(*neighbour) : 0L);
            application.quit();
        });
    });
    QTimer::singleShot(900'000, &application, [&] { application.exit(1); });
    return application.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    const bool streamed = argc == 3 && std::strcmp(argv[1], "streamed") == 0;
    const bool reopened = argc == 3 && std::strcmp(argv[1], "reopened") == 0;
    const bool beside = argc == 3 && std::strcmp(argv[1], "beside") == 0;
    if (!streamed && !reopened && !beside) {
        std::fprintf(stderr, "usage: %s streamed|reopened|beside <KiB>\n", argv[0]);
        return 2;
    }
    ProgramApplication application(argc, argv);
    const std::size_t bytes = std::size_t(std::atol(argv[2])) * 1024;
    if (beside)
        return runBeside(application, bytes);
    return streamed ? runStreamed(application, bytes) : runReopened(application, bytes);
}
