// Figures of the shown session over 1,000 stored sessions (the list shows its newest 200) in a temporary
// home, with the real worker pool and a GUI thread this program drives:
//   - click to cached scrollback visible (a cold open of 120 cached cards), against reading the
//     cache alone;
//   - GUI-thread time per work item (mostly stream hand-overs; p99, max) over 20,000 deltas of 10 bytes,
//     against putting the same cards into a plain vector;
//   - resident memory after visiting 50 sessions, against after visiting one.
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Engine/Session/SubmitResult.hpp"
#include "HarnessFigures.hpp"
#include "Storage/SessionCacheStore.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace kestrune;
using namespace kestrune::figures;
using namespace kestrune::testkit;

namespace {

// The GUI thread's queue, timing each closure it runs while `recording`.
class TimedMain : public Executor {
  public:
    void post(std::function<void()> work) override {
        inner_.post([this, work = std::move(work)] {
            const auto start = Stopwatch::now();
            work();
            if (recording) {
                durations.push_back(Stopwatch::now() - start);
            }
        });
    }
    std::size_t runPending() { return inner_.runPending(); }
    bool recording = false;
    std::vector<Stopwatch::duration> durations;

  private:
    ManualExecutor inner_;
};

std::vector<ScrollbackEntry> cards(int count) {
    std::vector<ScrollbackEntry> entries;
    for (int i = 0; i < count; ++i) {
        entries.push_back({.id = "card-" + std::to_string(i),
                           .kind = i % 2 ? ScrollbackEntryKind::assistant : ScrollbackEntryKind::user,
                           .body = std::string(400, 'a' + i % 26)});
    }
    return entries;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    auto main = std::make_shared<TimedMain>();
    AppHarness app(drivenSetup(main));
    const auto rest = [] { std::this_thread::sleep_for(std::chrono::microseconds(50)); };
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        return figures::pumpUntil(*main, done, rest);
    };
    bootstrapApp(app, *main, rest);

    const std::string workspace = (app.home.root() / "ws").string();
    std::vector<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        ids.push_back(app.core->sessions().createSession(workspace, "zori-4").info.id);
    }
    app.model->bootstrap();
    // The list shows a window of the newest sessions, not all 1,000.
    pumpUntil([&] { return app.model->rows()->count() >= 150; });
    // Every third row of the list, each with 120 cached cards.
    ids.clear();
    const std::vector<ScrollbackEntry> cached = cards(120);
    for (int i = 0; i < 60; ++i) {
        ids.push_back(app.model->rows()->rows()[static_cast<std::size_t>(3 * i)].id);
        app.core->sessionCache().saveScrollbackNow(ids.back(), cached, {.cwd = workspace, .title = "t"});
    }
    auto backend = std::make_shared<ScriptedBackend>();
    app.core->router().configure(backend, nullptr);

    // Click to cached scrollback visible; the session then binds before the next click.
    std::vector<Stopwatch::duration> clicks;
    long rssAfterOne = 0;
    // The bound session's own snapshot may replace the cached cards in the same GUI pass.
    bool cachedShown = false;
    QObject::connect(app.model->activeSession()->scrollback(), &ScrollbackModel::countChanged, [&] {
        cachedShown = cachedShown || app.model->activeSession()->scrollback()->count() == 120;
    });
    int visited = 0;
    for (const std::string& id : ids) {
        // The rows re-sort as sessions open: a session opened as a neighbour meanwhile is no cold open.
        if (visited == 50 || app.manager->liveSession(id)) {
            continue;
        }
        cachedShown = false;
        const auto start = Stopwatch::now();
        app.model->selectSession(QString::fromStdString(id));
        if (!pumpUntil([&] { return cachedShown; })) {
            std::fprintf(stderr, "the cached cards of %s never showed\n", id.c_str());
            return 1;
        }
        clicks.push_back(Stopwatch::now() - start);
        pumpUntil([&] { return app.model->boundSession() && app.model->boundSession()->id() == id; });
        // The warm-up of the neighbours ends before the next click.
        const auto settle = Stopwatch::now() + std::chrono::milliseconds(30);
        pumpUntil([&] { return Stopwatch::now() > settle; });
        if (++visited == 1) {
            rssAfterOne = residentKiB();
        }
    }
    const long rssAfterFifty = residentKiB();
    std::vector<Stopwatch::duration> cacheAlone;
    for (int i = 0; i < 50; ++i) {
        const auto start = Stopwatch::now();
        auto read = app.core->sessionCache().cachedSession(ids[i], std::nullopt);
        cacheAlone.push_back(Stopwatch::now() - start);
    }

    // A long stream into the bound session, fed from a thread of its own.
    auto reply = backend->liveReply();
    app.model->boundSession()->submit("stream", {}, SubmitMode::auto_);
    auto session = app.model->boundSession();
    main->recording = true;
    std::thread producer([&] {
        for (int i = 0; i < 20000; ++i) {
            reply->yield(SampleEvent::textDelta(std::string(9, 'a' + i % 26) + "\n"));
            if (i % 100 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        reply->finish();
    });
    const bool streamed = pumpUntil([&] {
        const auto stored = session->cachedSnapshot();
        const auto& shown = app.model->activeSessionSnapshot();
        return stored && !stored->isRunning && shown && !shown->isRunning && !shown->scrollback.empty() &&
               shown->scrollback.back()->body.size() == 200000;
    });
    producer.join();
    main->recording = false;
    if (!streamed) {
        std::fprintf(stderr, "the stream never ended on screen\n");
        return 1;
    }

    // The anchor: the same number of card replacements into a plain vector of 120 cards.
    std::vector<Scrollback::Card> plain;
    for (const auto& entry : cached) {
        plain.push_back(std::make_shared<const ScrollbackEntry>(entry));
    }
    std::vector<Stopwatch::duration> plainTimes;
    for (std::size_t i = 0; i < main->durations.size(); ++i) {
        auto card = std::make_shared<const ScrollbackEntry>(*plain.back());
        const auto start = Stopwatch::now();
        auto at =
            std::find_if(plain.rbegin(), plain.rend(), [&](const auto& c) { return c->id == card->id; });
        *at = card;
        plainTimes.push_back(Stopwatch::now() - start);
    }

    std::printf("click to cached scrollback (120 cards): median %.0f us, p99 %.0f us; cachedSession alone: "
                "median %.0f us\n",
                percentileMicroseconds(clicks, 0.5), percentileMicroseconds(clicks, 0.99),
                percentileMicroseconds(cacheAlone, 0.5));
    std::printf("GUI-thread work items while 20,000 deltas stream (%zu: hand-overs, row refreshes): p99 %.1f "
                "us, max %.1f us; plain "
                "vector: p99 %.2f us, max %.2f us\n",
                main->durations.size(), percentileMicroseconds(main->durations, 0.99),
                percentileMicroseconds(main->durations, 1.0), percentileMicroseconds(plainTimes, 0.99),
                percentileMicroseconds(plainTimes, 1.0));
    std::printf("resident memory: after one session %ld KiB, after %d sessions %ld KiB\n", rssAfterOne,
                visited, rssAfterFifty);
    return 0;
}
