// Figures of the session screen's view model over a shown session of 120 cards, on the GUI thread
// this program drives (no window):
//   - GUI-thread time per streamed delta (20,000 deltas of 10 bytes into the last card): the shown
//     session's patch with the screen's fold, list model and follow, against the patch alone;
//   - a switch to another session of 120 cards until its rows exist, against building its items alone.
#include "App/ShownSession.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace kestrune;
using Stopwatch = std::chrono::steady_clock;

namespace {

// Measures what a shown session costs the GUI thread, with manual executors for both the main
// thread and the workers, so queued work runs where the code calls runPending. streamDeltas
// patches the last card of a 120-card session 20,000 times, with or without a screen model
// watching the same ShownSession, and the difference between the two runs is the screen's share.
// main then alternates between two sessions and times each switch until both queues are empty,
// next to building the display items alone. The session operations are empty, so they add nothing
// to the figures.
struct NoOps : SessionOps {
    void renameSession(const QString&, const QString&) override {}
    void sendNow(const QString&) override {}
    void removeQueuedPrompt(const QString&) override {}
    void clearQueue() override {}
    void openRewindSheet(int) override {}
    void dismissBtw() override {}
    void clearRewindComposerRestore() override {}
    void setSessionBottomChromeHeight(double) override {}
    void showCards(CardsWanted) override {}
};

// Kinds repeat every four cards, which gives 30 user, 30 tool and 60 assistant cards. Card 119
// (119 % 4 = 3) is an assistant card, the one streamDeltas grows. The session id prefixes each
// card id, so "a-5" and "b-5" stay distinct across a switch.
SessionSnapshot sessionOf(const std::string& id) {
    SessionSnapshot snapshot;
    snapshot.summary = SessionSummary(SessionInfo{id, "/w"}, "zori-4", Date{}, Date{});
    for (int i = 0; i < 120; ++i) {
        ScrollbackEntry entry;
        entry.id = id + "-" + std::to_string(i);
        entry.kind = i % 4 == 0   ? ScrollbackEntryKind::user
                     : i % 4 == 1 ? ScrollbackEntryKind::tool
                                  : ScrollbackEntryKind::assistant;
        entry.toolName =
            entry.kind == ScrollbackEntryKind::tool ? std::optional<std::string>("read_file") : std::nullopt;
        entry.status =
            entry.kind == ScrollbackEntryKind::tool ? std::optional<std::string>("done") : std::nullopt;
        entry.body = std::string(400, 'x');
        snapshot.scrollback.push_back(std::make_shared<const ScrollbackEntry>(std::move(entry)));
    }
    snapshot.isRunning = true;
    return snapshot;
}

// Sorts its own copy, so the caller's samples keep their order. The rank is cut to a whole index:
// for 200 samples p99 is 0.99 * 199 = 197.01, so index 197. It needs at least one sample, as
// size() - 1 wraps on an empty vector.
void report(const char* what, std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
    std::printf("%-44s p50 %8.2f us   p99 %8.2f us   max %9.2f us\n", what, at(0.5), at(0.99), micros.back());
}

// 20,000 deltas into the last card; with `screen`, a screen model watches the session.
std::vector<double> streamDeltas(bool screen) {
    // The operations and the shown session are declared before the model that points at them, so
    // they are destroyed after it.
    NoOps ops;
    ShownSession shown;
    auto clock = std::make_shared<VirtualClock>();
    auto main = std::make_shared<ManualExecutor>();
    auto workers = std::make_shared<ManualExecutor>();
    std::unique_ptr<SessionScreenModel> model;
    if (screen) {
        model = std::make_unique<SessionScreenModel>(
            SessionScreenModel::Environment{&ops, &shown, nullptr, {main, workers}, clock});
        model->appeared();
    }
    SessionSnapshot snapshot = sessionOf("a");
    // Cards are shared as const, so the last one is copied, changed and put back. Its body starts
    // empty and grows by 10 bytes a delta, to 200,000 bytes at the end.
    ScrollbackEntry last = *snapshot.scrollback.back();
    last.isStreaming = true;
    last.body.clear();
    snapshot.scrollback.back() = std::make_shared<const ScrollbackEntry>(last);
    shown.show(snapshot);
    // Adding the two counts runs both queues in every round, where a short-circuiting || could
    // skip one. The loop ends after a round in which neither had work, since either queue may post
    // to the other.
    while (workers->runPending() + main->runPending() > 0) {
    }
    std::vector<double> micros;
    micros.reserve(20000);
    for (int i = 0; i < 20000; ++i) {
        last.body += "abcdefghi\n";
        // The copy of the growing body is made before the clock starts, so its cost stays out of
        // the sample.
        auto card = std::make_shared<const ScrollbackEntry>(last);
        const auto start = Stopwatch::now();
        shown.patch(119, std::move(card), "Responding…", AgentRuntimeState::working, true);
        // Main-thread work the patch posted counts towards the delta. The workers' queue is not
        // run in this loop.
        main->runPending();
        micros.push_back(std::chrono::duration<double, std::micro>(Stopwatch::now() - start).count());
    }
    return micros;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    report("delta: patch alone", streamDeltas(false));
    report("delta: patch + fold + model + follow", streamDeltas(true));

    NoOps ops;
    ShownSession shown;
    auto clock = std::make_shared<VirtualClock>();
    auto main = std::make_shared<ManualExecutor>();
    auto workers = std::make_shared<ManualExecutor>();
    SessionScreenModel screen({&ops, &shown, nullptr, {main, workers}, clock});
    screen.appeared();
    std::vector<double> switches;
    std::vector<double> builds;
    // Even rounds show "b" and odd rounds "a", so every show changes the session.
    for (int i = 0; i < 200; ++i) {
        SessionSnapshot next = sessionOf(i % 2 == 0 ? "b" : "a");
        auto start = Stopwatch::now();
        shown.show(next);
        // Worker tasks run on this thread too, so the switch figure holds their time as well as
        // the main thread's.
        while (workers->runPending() + main->runPending() > 0) {
        }
        switches.push_back(std::chrono::duration<double, std::micro>(Stopwatch::now() - start).count());
        start = Stopwatch::now();
        auto items = ScrollbackDisplayItem::build(next.scrollback);
        builds.push_back(std::chrono::duration<double, std::micro>(Stopwatch::now() - start).count());
        // Empty items or no rows would make the timings meaningless, so the run fails before it
        // reports the switches.
        if (items.empty() || screen.folded()->rowCount() == 0) {
            return 1;
        }
    }
    report("switch to rows, 120 cards", switches);
    report("switch: build alone", builds);
    return 0;
}
