// Frame intervals of the real main window while answers stream in, for bench/app-streaming:
//   StreamingFrameFigures program <sessions> <KiB>  the main window over a temporary home with the
//       engine and worker pool of the program; each of <sessions> sessions streams a markdown answer
//       of <KiB> KiB from a scripted model in 20-byte deltas, the first session shown (following
//       its end);
//   StreamingFrameFigures anchor <KiB>  the same text in the same deltas appended to one TextEdit in
//       a blank window of the same size.
// A thread of its own feeds one delta to every answer each 4 ms, whatever the GUI does. Prints the
// frame-interval p99 and maximum over each 10 KiB stretch of the shown answer (ending at 10, 50,
// 100 KiB, as far as the answer goes), the share of a core the process used while the deltas came,
// and the resident memory once every answer has ended and the window has settled.
#include "../../tests/tools/MainWindowShot.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Engine/Session/SubmitResult.hpp"
#include "Figures.hpp"
#include "MarkdownAnswer.hpp"

#include "App/KestruneApp.hpp"
#include "App/SceneGraphChoice.hpp"
#include "App/SceneGraphStartup.hpp"
#include "Support/ProcessMemory.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

using namespace kestrune;
using namespace kestrune::figures;
using namespace kestrune::testkit;

namespace {

const QSize windowSize(1280, 840);
constexpr std::size_t deltaBytes = 20;
constexpr auto deltaInterval = std::chrono::milliseconds(4);

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Every frame swapped, with how much of the shown answer had been fed by then; the render thread
// records them.
class FrameLog {
  public:
    void watch(QQuickWindow& window) {
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this] {
                std::lock_guard lock(mutex_);
                if (recording)
                    frames_.push_back({Stopwatch::now(), fed.load()});
            },
            Qt::DirectConnection);
    }

    // The figures of the intervals whose later frame came while the shown answer had between
    // `end` - 10 KiB and `end` bytes.
    void print(std::size_t total) const {
        std::lock_guard lock(mutex_);
        std::printf("frames %zu\n", frames_.size());
        for (std::size_t kib : {10, 50, 100}) {
            const std::size_t end = kib * 1024;
            if (end > total)
                break;
            std::vector<Stopwatch::duration> intervals;
            for (std::size_t i = 1; i < frames_.size(); ++i) {
                if (frames_[i].fed > end - 10 * 1024 && frames_[i].fed <= end)
                    intervals.push_back(frames_[i].at - frames_[i - 1].at);
            }
            std::printf("frame_p50_ms_%zuk %.2f\nframe_p99_ms_%zuk %.2f\nframe_max_ms_%zuk %.2f\n", kib,
                        percentileMilliseconds(intervals, 0.5), kib, percentileMilliseconds(intervals, 0.99),
                        kib, percentileMilliseconds(intervals, 1.0));
        }
        std::vector<Stopwatch::duration> all;
        for (std::size_t i = 1; i < frames_.size(); ++i)
            all.push_back(frames_[i].at - frames_[i - 1].at);
        std::printf("frame_p50_ms %.2f\nframe_p99_ms %.2f\nframe_max_ms %.2f\n",
                    percentileMilliseconds(all, 0.5), percentileMilliseconds(all, 0.99),
                    percentileMilliseconds(all, 1.0));
        if (const char* path = std::getenv("FRAME_LOG"))
            dump(path);
    }

    // Every frame as "<monotonic clock s> <interval ms> <bytes fed>", to line slow frames up with a
    // profile (perf record -k mono).
    void dump(const char* path) const {
        FILE* file = std::fopen(path, "w");
        if (!file)
            return;
        const auto ms = [](Stopwatch::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        for (std::size_t i = 1; i < frames_.size(); ++i)
            std::fprintf(file, "%.6f %.2f %zu\n", ms(frames_[i].at.time_since_epoch()) / 1000,
                         ms(frames_[i].at - frames_[i - 1].at), frames_[i].fed);
        std::fclose(file);
    }

    std::atomic<bool> recording = false;
    std::atomic<std::size_t> fed = 0;

  private:
    struct Frame {
        Stopwatch::time_point at;
        std::size_t fed;
    };
    mutable std::mutex mutex_;
    std::vector<Frame> frames_;
};

// Feeds `text` in deltas to `deliver` (called with the delta) at the pace above, on a thread of its
// own, then runs `done` there. Keeps `log.fed` and the CPU time of the process while it runs.
class Feeder {
  public:
    Feeder(std::string text, FrameLog& log) : text_(std::move(text)), log_(log) {}
    ~Feeder() {
        if (thread_.joinable())
            thread_.join();
    }

    void start(std::function<void(const std::string&)> deliver, std::function<void()> done) {
        cpuBefore_ = cpuSeconds();
        wallBefore_ = Stopwatch::now();
        log_.recording = true;
        thread_ = std::thread([this, deliver = std::move(deliver), done = std::move(done)] {
            auto next = Stopwatch::now();
            for (std::size_t at = 0; at < text_.size(); at += deltaBytes) {
                std::this_thread::sleep_until(next);
                next += deltaInterval;
                deliver(text_.substr(at, deltaBytes));
                log_.fed = std::min(text_.size(), at + deltaBytes);
            }
            log_.recording = false;
            cpuShare_ = (cpuSeconds() - cpuBefore_) /
                        std::chrono::duration<double>(Stopwatch::now() - wallBefore_).count();
            done();
        });
    }
    double cpuShare() const { return cpuShare_; }

  private:
    std::string text_;
    FrameLog& log_;
    std::thread thread_;
    double cpuBefore_ = 0;
    Stopwatch::time_point wallBefore_;
    std::atomic<double> cpuShare_ = 0;
};

void printEnd(QQuickWindow& window, const FrameLog& log, const Feeder& feeder, std::size_t bytes) {
    // QSGRendererInterface::GraphicsApi: 1 software, 3 OpenGL.
    std::printf("graphics_api %d\n", int(window.rendererInterface()->graphicsApi()));
    log.print(bytes);
    std::printf("cpu_percent %.0f\nrss_kib %ld\n", 100 * feeder.cpuShare(), residentKiB());
}

int runAnchor(QGuiApplication& application, std::size_t bytes) {
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData(R"(
        import QtQuick
        Rectangle {
            color: "white"
            TextEdit {
                objectName: "edit"
                x: 24; y: 24
                width: 720
                wrapMode: TextEdit.Wrap
                readOnly: true
                textFormat: TextEdit.PlainText
            }
        })",
                      QUrl(QStringLiteral("qrc:/bench/Anchor.qml")));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root)
        return 1;
    view.setContent(QUrl(), &component, root);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(windowSize);
    view.show();
    auto* edit = root->findChild<QQuickItem*>(QStringLiteral("edit"));
    FrameLog log;
    log.watch(view);
    Feeder feeder(answer(bytes), log);
    QTimer::singleShot(1000, &view, [&] {
        feeder.start(
            [&](const std::string& delta) {
                QMetaObject::invokeMethod(edit, [edit, text = QString::fromStdString(delta)] {
                    QMetaObject::invokeMethod(edit, "insert", Q_ARG(int, edit->property("length").toInt()),
                                              Q_ARG(QString, text));
                });
            },
            [&] {
                QMetaObject::invokeMethod(&view, [&] {
                    QTimer::singleShot(1500, &view, [&] {
                        std::printf("shown_bytes %d\n", edit->property("length").toInt());
                        printEnd(view, log, feeder, bytes);
                        application.quit();
                    });
                });
            });
    });
    return application.exec();
}

int runProgram(QGuiApplication& application, int sessions, std::size_t bytes) {
    QObject receiver;
    AppHarness app(shotSetup(receiver, "light"));
    app.manager->bootstrap();
    std::vector<std::shared_ptr<SessionActor>> actors;
    for (int i = 0; i < sessions; ++i)
        actors.push_back(app.manager->createSession((app.home.root() / "src" / std::to_string(i)).string()));
    // The newest session heads the list; the last made is the one shown.
    const QString shown = QString::fromStdString(actors.back()->id());
    auto backend = std::make_shared<ScriptedBackend>();
    QQmlApplicationEngine engine;
    QQuickWindow* window = &showMainWindow(engine, app, [&] {
        app.core->router().configure(backend, nullptr);
        app.model->selectSession(shown);
    });
    window->resize(windowSize);
    FrameLog log;
    log.watch(*window);
    Feeder feeder(answer(bytes), log);
    std::vector<std::shared_ptr<StreamContinuation<SampleEvent>>> replies;
    const auto allEnded = [&] {
        return std::all_of(actors.begin(), actors.end(), [](const auto& actor) {
            const auto snapshot = actor->cachedSnapshot();
            return snapshot && !snapshot->isRunning;
        });
    };
    QTimer poll;
    poll.setInterval(50);
    bool submitted = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!submitted) {
            if (!app.model->boundSession() || app.model->boundSession()->id() != shown.toStdString())
                return;
            for (auto& actor : actors) {
                replies.push_back(backend->liveReply());
                actor->submit("How does the session cache work?", {}, SubmitMode::auto_);
            }
            submitted = true;
            // The first frames of the prompt cards pass before the answer starts.
            QTimer::singleShot(1000, window, [&] {
                feeder.start(
                    [&](const std::string& delta) {
                        for (auto& reply : replies)
                            reply->yield(SampleEvent::textDelta(delta));
                    },
                    [&] {
                        for (auto& reply : replies)
                            reply->finish();
                    });
            });
            return;
        }
        if (!log.recording && feeder.cpuShare() > 0 && allEnded()) {
            poll.stop();
            QTimer::singleShot(1500, window, [&] {
                const auto& snapshot = app.model->activeSessionSnapshot();
                std::printf("shown_bytes %zu\n", snapshot && !snapshot->scrollback.empty()
                                                     ? snapshot->scrollback.back()->body.size()
                                                     : 0);
                printEnd(*window, log, feeder, bytes);
                application.quit();
            });
        }
    });
    poll.start();
    QTimer::singleShot(600'000, &application, [&] { application.exit(1); });
    return application.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    const bool program = argc == 4 && std::strcmp(argv[1], "program") == 0;
    const bool anchor = argc == 3 && std::strcmp(argv[1], "anchor") == 0;
    if (!program && !anchor) {
        std::fprintf(stderr, "usage: %s program <sessions> <KiB> | anchor <KiB>\n", argv[0]);
        return 2;
    }
    // As the program starts; the anchor keeps Qt's default buffers.
    if (program) {
        keepOneAllocatorHeap();
        chooseSceneGraph();
        leaveOutDepthBuffer();
    } else {
        QGuiApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    const std::size_t bytes = std::size_t(std::atoi(argv[argc - 1])) * 1024;
    return program ? runProgram(application, std::atoi(argv[2]), bytes) : runAnchor(application, bytes);
}
