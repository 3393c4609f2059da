// The sidebar's search over an agent home of 2,000 and of 10,000 stored sessions (200 listed), through
// the real app model, session manager and store, with the program's worker pool: per keystroke, the
// time from the key to its matches among every stored session in the list (manual time), and the
// longest the GUI thread was held at a stretch for it ("gui_max_ms": over 16 ms is a dropped frame);
// "max_ms" is the slowest key. Keys are typed one after the other, each once the list has settled.
// Then the same keys typed into the search field of the real sidebar view (offscreen, drawn by the
// software renderer on the GUI thread), one every 100 ms as a brisk typist does, whether or not the
// list has caught up: per key, the time until the list shows its answer or a later key's (manual
// time; "max_ms" the slowest), and the longest the GUI thread went without running its event loop
// while typing ("gui_max_ms", layout and drawing of the list included: over 16 ms is a dropped frame),
// and the time the GUI thread itself ran in its longest stretch ("gui_run_max_ms": what a loaded
// machine's other threads add to the first is not in it), and the longest the software renderer took
// to draw one frame ("draw_max_ms", from its sync to its swap: the GPU's work in the program).
#include "ShownPage.hpp"

#include "../../tests/App/AppHarness.hpp"

#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "Support/Json.hpp"
#include "UI/Shell/AppModelSidebarOps.hpp"
#include "UI/Shell/SidebarModel.hpp"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

using namespace kestrune;

namespace {

using Stopwatch = std::chrono::steady_clock;

double milliseconds(Stopwatch::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Every prefix of each query typed, then erased again, one key at a time.
std::vector<QString> keystrokes() {
    std::vector<QString> texts;
    for (const QString& query : {QStringLiteral("flaky upload"), QStringLiteral("project-42"),
                                 QStringLiteral("onboarding guide (9")}) {
        for (int n = 1; n <= query.size(); ++n) {
            texts.push_back(query.left(n));
        }
        for (int n = static_cast<int>(query.size()) - 1; n >= 1; --n) {
            texts.push_back(query.left(n));
        }
    }
    return texts;
}

// `count` sessions over 100 folders written as the store writes their summaries, newest first.
void writeStoredSessions(const ZoriPaths& paths, int count) {
    constexpr std::array topics{"Fix the flaky upload test",       "Add dark mode to the settings page",
                                "Explain the session cache",       "Refactor the parser into two passes",
                                "Write release notes for 0.4",     "Find why start-up is slow",
                                "Port the build to CMake presets", "Review the permission prompts",
                                "Speed up the search index",       "Draft the onboarding guide"};
    const Date now = currentDate();
    for (int i = 0; i < count; ++i) {
        const std::string cwd = "/home/me/src/project-" + std::to_string(i % 100);
        const Date date = now - std::chrono::minutes(7 * i);
        SessionSummary summary(
            SessionInfo{"00000000-0000-4000-8000-" + std::to_string(100'000'000'000 + i), cwd}, "zori-4",
            date, date);
        summary.generatedTitle = std::string(topics[i % topics.size()]) + " (" + std::to_string(i) + ")";
        const auto folder = paths.sessionDirectory(cwd, summary.info.id);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "summary.json") << encodeJsonPretty(toJson(summary));
        std::ofstream(folder / "chat_history.jsonl");
    }
}

// The app model's operations, with the sidebar's work off the GUI thread counted until its answer
// has landed, and the GUI time each answer takes measured. An object, so a sidebar view takes it as
// its app.
class CountedOps : public QObject, public AppModelSidebarOps {
  public:
    explicit CountedOps(AppModel& model) : AppModelSidebarOps(model) {}

    int outstanding = 0;
    Stopwatch::duration longestAnswer{};

    void readStoredSessions(std::function<void(std::vector<DashboardRow>)> done) override {
        ++outstanding;
        AppModelSidebarOps::readStoredSessions(
            [this, done = std::move(done)](std::vector<DashboardRow> rows) {
                answer([&] { done(std::move(rows)); });
            });
    }
    void offGuiThread(std::function<void()> work, std::function<void()> done) override {
        ++outstanding;
        AppModelSidebarOps::offGuiThread(std::move(work), [this, done = std::move(done)] { answer(done); });
    }

  private:
    void answer(const std::function<void()>& done) {
        const auto start = Stopwatch::now();
        done();
        longestAnswer = std::max(longestAnswer, Stopwatch::now() - start);
        --outstanding;
    }
};

// One agent home of `count` stored sessions with the app model bootstrapped over it, kept for the
// whole run.
struct SearchHome {
    QObject receiver;
    std::unique_ptr<testkit::AppHarness> app;
    std::unique_ptr<CountedOps> ops;
    std::unique_ptr<SidebarModel> sidebar;

    explicit SearchHome(int count) {
        testkit::AppHarness::Setup setup;
        setup.mainExecutor = std::make_shared<QtMainExecutor>(&receiver);
        setup.workers = std::make_shared<ThreadPoolExecutor>(std::max(4, QThread::idealThreadCount()));
        setup.services = [count](CoreServices& core) { writeStoredSessions(core.paths(), count); };
        app = std::make_unique<testkit::AppHarness>(setup);
        bool started = false;
        QObject::connect(app->model.get(), &AppModel::bootstrapFinished, &receiver,
                         [&started] { started = true; });
        app->model->bootstrap();
        while (!started || app->model->rows()->rows().size() < 200) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ops = std::make_unique<CountedOps>(*app->model);
        sidebar = std::make_unique<SidebarModel>();
        sidebar->setOps(ops.get());
        // The stored sessions are read ahead of a search, as the program does at start.
        while (ops->outstanding > 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    }
};

SearchHome& homeOf(int count) {
    static std::map<int, std::unique_ptr<SearchHome>> homes;
    auto& home = homes[count];
    if (!home) {
        home = std::make_unique<SearchHome>(count);
    }
    return *home;
}

void BM_SidebarSearchKeystroke(benchmark::State& state) {
    SearchHome& home = homeOf(static_cast<int>(state.range(0)));
    const std::vector<QString> texts = keystrokes();
    std::size_t next = 0;
    double guiMax = 0;
    double slowest = 0;
    for (auto _ : state) {
        const QString text = texts[next++ % texts.size()];
        home.ops->longestAnswer = {};
        const auto start = Stopwatch::now();
        home.sidebar->setFilter(text);
        const auto keyTime = Stopwatch::now() - start;
        while (home.ops->outstanding > 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const auto settled = Stopwatch::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(settled).count());
        slowest = std::max(slowest, milliseconds(settled));
        guiMax = std::max({guiMax, milliseconds(keyTime), milliseconds(home.ops->longestAnswer)});
    }
    state.counters["max_ms"] = slowest;
    state.counters["gui_max_ms"] = guiMax;
}
BENCHMARK(BM_SidebarSearchKeystroke)
    ->Arg(2'000)
    ->Arg(10'000)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

// The real sidebar view over a home's app model, shown off-screen.
struct SidebarView {
    QQuickView view;
    // The view's page stays the component's as long as the view shows it.
    QQmlComponent component{view.engine()};
    std::unique_ptr<CountedOps> ops;
    QObject* field = nullptr;
    SidebarModel* sidebar = nullptr;

    explicit SidebarView(SearchHome& home) : ops(std::make_unique<CountedOps>(*home.app->model)) {
        addViewModules(*view.engine());
        QObject* root =
            showPage(view, component, R"(
            import QtQuick
            import Kestrune.Shell
            Item {
                required property QtObject stand
                width: 340; height: 860
                DashboardSidebar { anchors.fill: parent; app: parent.stand }
            })",
                     {{QStringLiteral("stand"), QVariant::fromValue(static_cast<QObject*>(ops.get()))}});
        field = root->findChild<QObject*>(QStringLiteral("searchField"));
        auto* dashboard = root->findChild<QQuickItem*>(QStringLiteral("dashboardSidebar"));
        sidebar = dashboard->property("model").value<SidebarModel*>();
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // Every key typed once, untimed: the views and types the lines first need are made then.
        for (const QString& text : keystrokes()) {
            field->setProperty("text", text);
            while (ops->outstanding > 0) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
            QCoreApplication::processEvents();
        }
    }
};

// The GUI thread's stretches between two turns of its event loop while it runs: a timer beats
// every millisecond and each beat notes the wall time since the last one, and the time the GUI thread
// itself ran in it (on a loaded machine the wall time also holds the time other threads had the core).
class GuiStretches {
  public:
    GuiStretches() {
        beat_.setInterval(1);
        QObject::connect(&beat_, &QTimer::timeout, [this] { note(); });
        note();
        beat_.start();
    }
    double longestWallMs() const { return longestWall_; }
    double longestRunMs() const { return longestRun_; }

  private:
    static double threadMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }
    void note() {
        const auto wall = Stopwatch::now();
        const double run = threadMs();
        if (started_) {
            longestWall_ = std::max(longestWall_, milliseconds(wall - lastWall_));
            longestRun_ = std::max(longestRun_, run - lastRun_);
        }
        started_ = true;
        lastWall_ = wall;
        lastRun_ = run;
    }

    QTimer beat_;
    bool started_ = false;
    Stopwatch::time_point lastWall_;
    double lastRun_ = 0;
    double longestWall_ = 0;
    double longestRun_ = 0;
};

// Gone before the application is.
std::map<int, std::unique_ptr<SidebarView>> typingViews;

void BM_SidebarSearchTyping(benchmark::State& state) {
    constexpr auto pace = std::chrono::milliseconds(100);
    const int count = static_cast<int>(state.range(0));
    auto& view = typingViews[count];
    if (!view) {
        SearchHome& home = homeOf(count);
        // The keystroke bench's model-only sidebar searches no more.
        home.sidebar->setFilter({});
        view = std::make_unique<SidebarView>(home);
    }
    const std::vector<QString> texts = keystrokes();
    double slowest = 0;
    double guiMax = 0;
    double guiRunMax = 0;
    double frameMax = 0;
    for (auto _ : state) {
        view->field->setProperty("text", QString());
        while (view->ops->outstanding > 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        GuiStretches stretches;
        double longestFrame = 0;
        Stopwatch::time_point frameBegun;
        QObject frames;
        QObject::connect(
            &view->view, &QQuickWindow::beforeSynchronizing, &frames, [&] { frameBegun = Stopwatch::now(); },
            Qt::DirectConnection);
        QObject::connect(
            &view->view, &QQuickWindow::frameSwapped, &frames,
            [&] { longestFrame = std::max(longestFrame, milliseconds(Stopwatch::now() - frameBegun)); },
            Qt::DirectConnection);
        // Keys typed and not yet answered, by when they were typed.
        std::vector<Stopwatch::time_point> waiting;
        double total = 0;
        const auto begun = Stopwatch::now();
        for (std::size_t k = 0; k <= texts.size(); ++k) {
            const auto due = begun + pace * static_cast<int>(k);
            while (Stopwatch::now() < due || (k == texts.size() && !waiting.empty())) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                if (view->ops->outstanding == 0 && !waiting.empty()) {
                    const auto now = Stopwatch::now();
                    for (const auto typed : waiting) {
                        total += milliseconds(now - typed);
                        slowest = std::max(slowest, milliseconds(now - typed));
                    }
                    waiting.clear();
                }
            }
            if (k < texts.size()) {
                waiting.push_back(Stopwatch::now());
                view->field->setProperty("text", texts[k]);
            }
        }
        guiMax = std::max(guiMax, stretches.longestWallMs());
        guiRunMax = std::max(guiRunMax, stretches.longestRunMs());
        frameMax = std::max(frameMax, longestFrame);
        state.SetIterationTime(total / 1000.0 / static_cast<double>(texts.size()));
    }
    state.counters["max_ms"] = slowest;
    state.counters["gui_max_ms"] = guiMax;
    state.counters["gui_run_max_ms"] = guiRunMax;
    state.counters["draw_max_ms"] = frameMax;
}
BENCHMARK(BM_SidebarSearchTyping)
    ->Arg(2'000)
    ->Arg(10'000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    typingViews.clear();
    return 0;
}
