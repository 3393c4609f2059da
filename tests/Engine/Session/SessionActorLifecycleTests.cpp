/*
 * Exercises what happens to a session around its turns: renaming and archiving it, stopping a
 * running turn, and closing it for writes. Work on the main thread, follow-ups and clock time move
 * when the test says so, which makes it possible to count published changes and to tell a bounded
 * wait from a hang. Results are checked both in the stored files and in the actor's memory,
 * because the two may differ after a failed save.
 */
#include "Engine/Publishing/SessionDashboardNotification.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Support/Files.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

std::optional<SessionSummary> storedSummaryOf(SessionHome& home, const SessionSummary& summary) {
    return home.services.sessions().findSummary(summary.info.id);
}

TEST(SessionActorLifecycle, RenameSavesBothTitlesQuietlyAndArchivingPublishesAndNotifies) {
    SessionHome home;
    const SessionSummary summary = home.newSession();
    auto actor = home.activated(summary);
    int notifications = 0;
    home.services.eventBus()->subscribe(std::string(SessionDashboardNotification::name),
                                        [&](const std::any&) { ++notifications; });
    actor->setUIObservationEnabled(true);
    Stream<SessionChange> changes = actor->changes();
    // Reads the change already waiting in the stream as a baseline, so that the next one read can
    // be attributed to the calls below.
    const std::uint64_t before = nextChange(changes).generation;
    // Moves the clock off the creation time; otherwise the check of updatedAt would hold even if
    // the rename left it alone.
    home.clock->advance(5min);

    actor->rename("New name");
    const std::optional<SessionSummary> renamed = storedSummaryOf(home, summary);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->generatedTitle, "New name");
    EXPECT_EQ(renamed->sessionSummary, "New name");
    EXPECT_EQ(renamed->updatedAt, home.clock->now());

    actor->setArchived(true);
    EXPECT_TRUE(storedSummaryOf(home, summary)->archived);
    EXPECT_TRUE(actor->cachedSnapshot()->summary.archived);
    // One change: the archive's; the rename published none.
    EXPECT_EQ(nextChange(changes).generation, before + 1);
    // The notification is delivered through the main thread's queue, so the counter can be read
    // only after that queue has run.
    home.mainThread->runPending();
    EXPECT_EQ(notifications, 1);
}

TEST(SessionActorLifecycle, AFailedSaveKeepsTheNewTitleInMemory) {
    SessionHome home;
    const SessionSummary summary = home.newSession();
    auto actor = home.activated(summary);
    // A folder where the summary file should be: every save fails.
    fs::remove(home.sessionFile(summary, "summary.json"));
    // The child folder makes the directory non-empty, so a save that replaces its target by
    // renaming a file over it fails as well.
    fs::create_directories(home.sessionFile(summary, "summary.json") / "blocked");

    actor->rename("Kept in memory");
    actor->setArchived(true);
    EXPECT_EQ(actor->dashboardFields().summary.generatedTitle, "Kept in memory");
    EXPECT_TRUE(actor->dashboardFields().summary.archived);
}

TEST(SessionActorLifecycle, StoppingATurnWaitsForItsBodyWithinTheBound) {
    SessionHome home;
    auto actor = home.activated(home.newSession());
    EXPECT_TRUE(actor->stopTurnAndWait(2s)) << "no turn";

    // A turn that notices the stop and ends: no time needs to pass.
    actor->startTurnTask([&](const TurnTicket& ticket) {
        // Sleeps a virtual day unless the ticket's stop is requested. As the clock is not advanced
        // here, the stop is what ends it.
        home.clock->sleepFor(24h, ticket.stop);
        actor->finishTurnTask(ticket);
    });
    ASSERT_TRUE(home.clock->waitForSleepers(1, realTimeout));
    EXPECT_TRUE(actor->stopTurnAndWait(2s));
    EXPECT_FALSE(actor->snapshot()->isRunning);

    // A turn that ignores the stop: the wait gives up at the bound, on the session's clock.
    OneShot<bool> unstick;
    // The body holds a reference to the local above and blocks until it is resumed, which is why
    // the test must resume it before leaving.
    actor->startTurnTask([&](const TurnTicket&) { unstick.wait(); });
    std::optional<bool> stopped;
    std::jthread waiter([&] { stopped = actor->stopTurnAndWait(2s); });
    // The waiter has to be asleep on the virtual clock before time moves, or its 2 s bound would
    // start after the advance and never run out.
    ASSERT_TRUE(home.clock->waitForSleepers(1, realTimeout));
    home.clock->advance(2s);
    waiter.join();
    EXPECT_EQ(stopped, false);
    unstick.resume(true);
}

TEST(SessionActorLifecycle, ClosedWritesReachNeitherTheFolderNorTheCache) {
    SessionHome home;
    home.services.sessionCache().bootstrap();
    const SessionSummary summary = home.newSession();
    auto actor = home.activated(summary);
    home.services.sessionCache().flush();
    // Pending cache writes were flushed first, so once the folder and the row are deleted,
    // anything that reappears must come from the calls made after closing.
    fs::remove_all(home.sessionFile(summary, ""));
    home.services.sessionCache().deleteSession(summary.info.id);

    actor->closeWrites();
    EXPECT_TRUE(actor->writesClosed());
    actor->rename("After closing");
    actor->setArchived(true);
    actor->saveSummaryInBackground();
    actor->persistScrollbackCacheNow();
    actor->persistScrollbackCache(false);
    // Runs queued saves, then lets timed work come due and flushes the cache, so a late write
    // would show up in the checks below.
    home.followUps->runPending();
    home.clock->advance(1s);
    home.services.sessionCache().flush();

    EXPECT_FALSE(fs::exists(home.sessionFile(summary, "")));
    EXPECT_TRUE(home.services.sessionCache().dashboardRows(10).empty());
}

} // namespace
