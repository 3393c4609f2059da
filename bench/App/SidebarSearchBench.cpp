// The sidebar's search over an agent home of 2,000 and of 10,000 stored sessions (200 listed), through
// the real app model, session manager and store, with the program's worker pool: per keystroke, the
// time from the key to its matches among every stored session in the list (manual time), and the
// longest the GUI thread was held at a stretch for it ("gui_max_ms": over 16 ms is a dropped frame);
// "max_ms" is the slowest key.
// Keys are typed one after the other, each once the list has settled.
#include "../../tests/App/AppHarness.hpp"

#include "App/QtMainExecutor.hpp"
#include "Support/Json.hpp"
#include "UI/Shell/AppModelSidebarOps.hpp"
#include "UI/Shell/SidebarModel.hpp"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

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
    for (const QString query : {QStringLiteral("flaky upload"), QStringLiteral("project-42"),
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
// has landed, and the GUI time each answer takes measured.
class CountedOps : public AppModelSidebarOps {
  public:
    using AppModelSidebarOps::AppModelSidebarOps;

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

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
