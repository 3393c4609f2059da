// Figures of the extensions and workflows sheets, the GUI thread being a queue this program runs by
// hand so that each piece of GUI work is timed apart from the workers:
// - an extensions load over an agent home with 2,000 skills and 20,000 plugin files (200 plugins of
//   100 files, 50 hooks): from the request to the sheet written, and the longest GUI-thread piece.
//   Anchor: `find <home> -name SKILL.md` over the same home.
// - a workflows refresh with 500 runs in the store (10 of them moving between refreshes): the GUI
//   time per refresh and its longest piece. Anchor: the store's two queries alone.
#include "HarnessFigures.hpp"

#include "App/KestruneApp.hpp"
#include "Tools/BuiltInToolSet.hpp"
#include "Tools/Workflows/WorkflowStore.hpp"
#include "UI/Sheets/ExtensionsSheetModel.hpp"
#include "UI/Sheets/WorkflowsSheetModel.hpp"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

constexpr int skills = 2000;
constexpr int plugins = 200;
constexpr int filesPerPlugin = 100;
constexpr int hooks = 50;
// Only these loads are recorded; two more run first and their times are dropped, so the sheet
// loads 22 times in all.
constexpr int loads = 20;
constexpr int runCount = 500;
constexpr int movingRuns = 10;
constexpr int refreshes = 200;

// The GUI thread's queue: each piece run by hand and timed.
class TimedPendingQueue : public Executor {
  public:
    // Takes work from whichever thread posts it and only stores it; nothing runs until the thread
    // driving the queue calls `runPending`.
    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }

    // Runs what is queued now; how many pieces ran.
    std::size_t runPending() {
        // The batch is swapped out under the lock and run without it, since a piece that posts
        // more work would otherwise block on the mutex its own thread holds. What it posts waits
        // for the next call, so one call cannot run forever.
        std::deque<std::function<void()>> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(queue_);
        }
        for (auto& work : taken) {
            const auto start = Stopwatch::now();
            work();
            const auto took = Stopwatch::now() - start;
            // The two figures are touched without the lock, so `runPending`, `resetFigures` and
            // the reads of them belong on one thread.
            longest = std::max(longest, took);
            total += took;
        }
        return taken.size();
    }

    // Clears the times only; work still queued stays and will count towards the next figures,
    // which is why callers drain the queue first.
    void resetFigures() {
        longest = {};
        total = {};
    }

    Stopwatch::duration longest{};
    Stopwatch::duration total{};

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Lays out the agent home on disk before the sheet is given its app, so no load meets a
// half-written tree.
void fillHome(const ZoriPaths& paths) {
    for (int i = 0; i < skills; ++i) {
        write(paths.skillsDirectory() / ("skill-" + std::to_string(i)) / "SKILL.md",
              "Skill " + std::to_string(i) + "\nDoes one thing well.\n\nAnd explains how.\n");
    }
    for (int p = 0; p < plugins; ++p) {
        const auto plugin = paths.installedPluginsDirectory() / ("plugin-" + std::to_string(p));
        for (int f = 0; f < filesPerPlugin; ++f) {
            // Ten files go to each `part-` directory: file 37 lands in `part-3`, and the 100 files
            // of a plugin fill `part-0` to `part-9`.
            write(plugin / ("part-" + std::to_string(f / 10)) / ("file-" + std::to_string(f) + ".txt"),
                  "x\n");
        }
    }
    for (int h = 0; h < hooks; ++h) {
        write(paths.hooksDirectory() / ("hook-" + std::to_string(h) + ".sh"), "#!/bin/sh\n");
    }
}

// Measures the extensions sheet and prints its figures; returns 1 without printing them if a load
// does not land, the lists have the wrong size or the anchor command fails.
int extensionsFigures() {
    auto main = std::make_shared<TimedPendingQueue>();
    testkit::AppHarness app(drivenSetup(main));
    fillHome(app.core->paths());
    ExtensionsSheetModel sheet;
    sheet.setApp(app.model.get());
    int landed = 0;
    QObject::connect(&sheet, &ExtensionsSheetModel::loaded, [&] { ++landed; });

    std::vector<Stopwatch::duration> toScreen;
    std::vector<Stopwatch::duration> stalls;
    for (int i = 0; i < loads + 2; ++i) {
        // Work left from the previous load runs here, before the times are cleared and `landed` is
        // read, so neither its cost nor a late landing is credited to this load.
        main->runPending();
        main->resetFigures();
        const int before = landed;
        const auto start = Stopwatch::now();
        if (i == 0) {
            sheet.show(ExtensionsSheetModel::Mcp);
        } else {
            // Moves on one tab, 3 wrapping to 0. The wait below relies on this change starting a
            // load; without one it gives up after a minute.
            sheet.setTab((sheet.tab() + 1) % 4);
        }
        // The request runs directly on this thread and not through the queue, so it is timed here
        // and later compared with the longest queued piece.
        const auto request = Stopwatch::now() - start;
        if (!pumpUntil(*main, [&] { return landed > before; })) {
            std::fprintf(stderr, "load %d did not land\n", i);
            return 1;
        }
        if (i >= 2) {
            toScreen.push_back(Stopwatch::now() - start);
            stalls.push_back(std::max(main->longest, request));
        }
    }
    // Guards the figures: a load that missed plugins or hooks would look fast for having done
    // less.
    if (sheet.plugins()->rowCount() != plugins || sheet.hooks()->rowCount() != hooks) {
        std::fprintf(stderr, "the load listed %d plugins and %d hooks\n", sheet.plugins()->rowCount(),
                     sheet.hooks()->rowCount());
        return 1;
    }

    std::vector<Stopwatch::duration> finds;
    const std::string command = "find '" + app.core->paths().home().string() + "' -name SKILL.md >/dev/null";
    for (int i = 0; i < loads; ++i) {
        const auto start = Stopwatch::now();
        // The anchor's time includes starting the shell and `find`, as well as the walk through
        // the home.
        if (std::system(command.c_str()) != 0) {
            return 1;
        }
        finds.push_back(Stopwatch::now() - start);
    }
    std::printf("Extensions sheet load (%d skills, %d plugins of %d files, %d hooks; %d loads)\n", skills,
                plugins, filesPerPlugin, hooks, loads);
    std::printf("  request to sheet written: p50 %.2f ms, p99 %.2f ms\n",
                percentileMilliseconds(toScreen, 0.5), percentileMilliseconds(toScreen, 0.99));
    std::printf("  longest GUI-thread piece:  p50 %.1f us, max %.1f us\n",
                percentileMicroseconds(stalls, 0.5), percentileMicroseconds(stalls, 1.0));
    std::printf("  anchor, find -name SKILL.md: p50 %.2f ms, p99 %.2f ms\n",
                percentileMilliseconds(finds, 0.5), percentileMilliseconds(finds, 0.99));
    return 0;
}

// Measures the workflows sheet's refreshes under a clock moved by hand, so 200 refreshes need no
// real waiting between them.
int workflowsFigures() {
    auto main = std::make_shared<TimedPendingQueue>();
    auto clock = std::make_shared<VirtualClock>();
    testkit::AppHarness::Setup setup = drivenSetup(main);
    setup.clock = clock;
    testkit::AppHarness app(std::move(setup));
    WorkflowStore& store = *app.core->tools().workflows();
    std::vector<std::string> moving;
    for (int i = 0; i < runCount; ++i) {
        const std::string id = store.start("Run " + std::to_string(i), "s" + std::to_string(i % 7),
                                           {"Read", "Plan", "Write", "Check"});
        // Runs 0 to 489 are completed at once; the last ten, 490 to 499, stay open and are the
        // ones updated before each refresh.
        if (i < runCount - movingRuns) {
            store.update(id, WorkflowRun::Phase::completed, "Done", "Finished 4 steps.");
        } else {
            moving.push_back(id);
        }
    }
    WorkflowsSheetModel sheet;
    sheet.setApp(app.model.get());
    int landed = 0;
    QObject::connect(&sheet, &WorkflowsSheetModel::refreshed, [&] { ++landed; });
    sheet.start();
    // The first refresh fills all the rows and is left out of the figures; the timed ones below
    // start from a full list.
    if (!pumpUntil(*main, [&] { return landed == 1; }) || sheet.runs()->rowCount() != runCount) {
        std::fprintf(stderr, "the first refresh did not list %d runs\n", runCount);
        return 1;
    }

    std::vector<Stopwatch::duration> guiTimes;
    std::vector<Stopwatch::duration> pieces;
    for (int i = 0; i < refreshes; ++i) {
        for (const std::string& id : moving) {
            // The step number changes each time round, so every refresh finds ten runs whose text
            // differs from what the sheet last read.
            store.update(id, WorkflowRun::Phase::running, "Step " + std::to_string(i) + ": Write",
                         std::nullopt);
        }
        // Anything the updates queued is run before the reset, leaving the refresh itself to be
        // measured.
        main->runPending();
        main->resetFigures();
        const int before = landed;
        // Moving the clock by one whole interval makes the next refresh due.
        clock->advance(WorkflowsSheetModel::refreshInterval);
        if (!pumpUntil(*main, [&] { return landed > before; })) {
            std::fprintf(stderr, "refresh %d did not land\n", i);
            return 1;
        }
        // The sum of the queued pieces only: time spent waiting for the workers is not in it.
        guiTimes.push_back(main->total);
        pieces.push_back(main->longest);
    }

    std::vector<Stopwatch::duration> queries;
    for (int i = 0; i < refreshes; ++i) {
        const auto start = Stopwatch::now();
        // Both queries run on this thread with no sheet or queue involved, giving the store's
        // share of a refresh to compare with.
        const auto definitions = store.definitions(std::nullopt);
        const auto runs = store.runs(std::nullopt);
        queries.push_back(Stopwatch::now() - start);
        if (runs.size() != runCount || definitions.empty()) {
            return 1;
        }
    }
    // Ends the ten open runs after the last timed query, so stopping them enters no figure.
    for (const std::string& id : moving) {
        store.stop(id);
    }
    std::printf("Workflows sheet refresh (%d runs, %d of them moving; %d refreshes)\n", runCount, movingRuns,
                refreshes);
    std::printf("  GUI time per refresh:     p50 %.1f us, p99 %.1f us\n",
                percentileMicroseconds(guiTimes, 0.5), percentileMicroseconds(guiTimes, 0.99));
    std::printf("  longest GUI-thread piece: p50 %.1f us, max %.1f us\n", percentileMicroseconds(pieces, 0.5),
                percentileMicroseconds(pieces, 1.0));
    std::printf("  anchor, the store queries alone: p50 %.1f us, p99 %.1f us\n",
                percentileMicroseconds(queries, 0.5), percentileMicroseconds(queries, 0.99));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    // A failure in the first part ends the program with its status, and the workflows part is not
    // run.
    if (const int status = extensionsFigures()) {
        return status;
    }
    return workflowsFigures();
}
