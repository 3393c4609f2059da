/*
 * Exercises the SQLite session cache from save to read: scrollback saves wait for a delayed flush
 * or are written at once, list syncs add and remove index rows, and reads return a cached session
 * or dashboard rows. Tests open further connections to the same file to lock it, count writes or
 * alter rows behind the store's back. Delays and lock waits mostly run on a virtual clock, so a
 * test first waits until a sleeper is registered and then advances the time. Nothing can be read
 * until bootstrap has succeeded.
 */
#include "Storage/SessionCacheStore.hpp"

#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"
#include "Storage/SqliteDatabase.hpp"
#include "Support/Files.hpp"
#include "Support/Uuid.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Ids and bodies count from 1 and depend only on the arguments, so a second call with the same
// arguments gives the expected value for a comparison.
std::vector<ScrollbackEntry> cards(int count, const std::string& prefix = "e") {
    std::vector<ScrollbackEntry> entries;
    for (int i = 1; i <= count; ++i) {
        ScrollbackEntry entry;
        entry.id = prefix + std::to_string(i);
        entry.kind = ScrollbackEntryKind::assistant;
        entry.title = "Answer";
        entry.body = "body " + std::to_string(i);
        entries.push_back(entry);
    }
    return entries;
}

// Archived is true although a scrollback save does not write that flag; only a list sync or
// upsertIndex does. Without a history date, the saved session counts as fresh only for a caller
// that has no date either.
SessionCacheStore::ScrollbackMeta meta(std::optional<Date> historyMTime = std::nullopt) {
    SessionCacheStore::ScrollbackMeta result;
    result.cwd = "/work/app";
    result.title = "A session";
    result.modelId = "model-a";
    result.pinned = true;
    result.archived = true;
    result.updatedAt = Date{std::chrono::milliseconds{1767225600000}};
    result.contextTokensUsed = 321;
    result.historyMTime = historyMTime;
    return result;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal plus a temporary string.
std::string sessionName(int number) {
    std::string name = "s";
    name += std::to_string(number);
    return name;
}

// The minute is counted from the clock's epoch, so a larger number means a newer row. The working
// state and "busy" are live values that a row read from the cache does not bring back.
DashboardRow listRow(const std::string& id, int minute, bool pinned = false) {
    return DashboardRow{id,        "Row " + id, "/work/app", AgentRuntimeState::working,         "busy",
                        "model-a", pinned,      false,       Date{std::chrono::minutes{minute}}, 10};
}

std::vector<std::string> rowIdsOfCache(const std::vector<DashboardRow>& rows) {
    std::vector<std::string> ids;
    for (const DashboardRow& row : rows)
        ids.push_back(row.id);
    return ids;
}

// Each test gets its own home, clock and store. The store is not bootstrapped here, because some
// tests need to act before that or make it fail.
class SessionCacheStoreTest : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse, so the home and the log vector
    // exist for the whole life of the store that uses them.
    testkit::TempHome home;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::vector<std::string> logged;
    SessionCacheStore store{clock, [this](const std::string& line) { logged.push_back(line); }};

    // Counts index-row writes per session from a second connection, so coalescing can be seen.
    std::unique_ptr<SqliteDatabase> watchWrites() {
        auto watcher = std::make_unique<SqliteDatabase>(ZoriPaths::fromEnvironment().sessionCacheStoreURL());
        // The trigger is saved in the database file, so it also fires for the store's own
        // connection. It counts inserts only: a save that changed the row with a plain UPDATE
        // would not be seen. The session_index table must exist, so bootstrap has to come first.
        watcher->execute("CREATE TABLE write_log (session_id TEXT);"
                         "CREATE TRIGGER log_index_write AFTER INSERT ON session_index "
                         "BEGIN INSERT INTO write_log VALUES (NEW.session_id); END;");
        return watcher;
    }
    // Runs a write while another connection holds the store for longer than the write waits for it.
    void writeOutlastingTheBusyTimeout(const std::function<void()>& write) {
        // The caller must already hold the write lock. The one expected sleeper is the write
        // waiting for that lock, so no scheduled flush may be waiting at the same time. Advancing
        // by the whole timeout makes the write give up, and the jthread joins on leaving, so the
        // write has returned when this helper does.
        std::jthread writer(write);
        ASSERT_TRUE(clock->waitForSleepers(1, 5s));
        clock->advance(SessionCacheStore::busyTimeout);
    }
    static int writes(SqliteDatabase& watcher, const std::string& sessionId) {
        // COUNT(*) yields one row even when nothing matches, so a session that was never written
        // gives 0.
        auto count = watcher.prepare("SELECT COUNT(*) FROM write_log WHERE session_id = ?1");
        count.bind(1, sessionId);
        count.step();
        return static_cast<int>(count.integer(0));
    }
};

TEST_F(SessionCacheStoreTest, FreshnessOfTheCachedScrollback) {
    store.bootstrap();
    const Date recorded = Date{std::chrono::milliseconds{1767225600000}};
    store.saveScrollbackNow("with-date", cards(2), meta(recorded));
    store.saveScrollbackNow("without-date", cards(2), meta());
    // A cached copy may be older than the history by a small margin: a history date 1000 ms after
    // the recorded one is still accepted, 1500 ms is not, and an earlier date is fine. A caller
    // without a date accepts any copy, but a caller with a date rejects a copy that recorded none.
    struct Case {
        const char* session;
        std::optional<Date> historyDate;
        bool used;
    } cases[] = {
        {"with-date", recorded + 500ms, true}, {"with-date", recorded + 1500ms, false},
        {"with-date", recorded - 10s, true},   {"with-date", recorded + 1000ms, true},
        {"with-date", std::nullopt, true},     {"without-date", std::nullopt, true},
        {"without-date", recorded, false},     {"missing", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto cached = store.cachedSession(c.session, c.historyDate);
        EXPECT_EQ(cached.has_value(), c.used) << c.session;
    }
    auto cached = store.cachedSession("with-date", std::nullopt);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->historyMTime, recorded);
    EXPECT_EQ(cached->title, "A session");
    EXPECT_EQ(cached->modelId, "model-a");
    EXPECT_EQ(cached->contextTokensUsed, 321);
    EXPECT_EQ(cached->scrollback, cards(2));
}

TEST_F(SessionCacheStoreTest, FlushKeepsTheLast400Cards) {
    store.bootstrap();
    // The oldest 450 - 400 = 50 cards are dropped, so the first one left is e51.
    store.saveScrollbackNow("s", cards(450), meta());
    auto cached = store.cachedSession("s", std::nullopt);
    ASSERT_TRUE(cached);
    ASSERT_EQ(cached->scrollback.size(), 400u);
    EXPECT_EQ(cached->scrollback.front().id, "e51");
    EXPECT_EQ(cached->scrollback.back().id, "e450");

    SqliteDatabase reader(ZoriPaths::fromEnvironment().sessionCacheStoreURL());
    // Indexes are numbered anew from 0 after the cut rather than keeping the places 50 to 449. The
    // query has no session filter, which works because only one session is stored.
    auto range = reader.prepare("SELECT MIN(sort_index), MAX(sort_index), COUNT(*) FROM scrollback_entry");
    ASSERT_TRUE(range.step());
    EXPECT_EQ(range.integer(0), 0);
    EXPECT_EQ(range.integer(1), 399);
    EXPECT_EQ(range.integer(2), 400);
    auto count =
        reader.prepare("SELECT scrollback_count, archived, pinned FROM session_index WHERE session_id = 's'");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), 400);
    EXPECT_FALSE(count.boolean(1)) << "a new row starts unarchived; archiving is the list sync's";
    EXPECT_TRUE(count.boolean(2));

    // A shorter scrollback replaces the old cards entirely.
    store.saveScrollbackNow("s", cards(3, "n"), meta());
    EXPECT_EQ(store.cachedSession("s", std::nullopt)->scrollback, cards(3, "n"));
}

TEST_F(SessionCacheStoreTest, SchedulesWithinTheDelayMakeOneWriteOfTheLastValue) {
    store.bootstrap();
    auto watcher = watchWrites();
    store.scheduleScrollbackSave("a", cards(1), meta());
    // Time may move only once the flush is asleep. A sleep that began after the advance would be
    // due later than the sums below assume.
    ASSERT_TRUE(clock->waitForSleepers(1, 5s));
    // The delay counts from the first schedule and is not extended by later ones: 100 + 100 + 50 =
    // 250 ms after it, the flush is due with the third value for "a" and the first for "b".
    clock->advance(100ms);
    store.scheduleScrollbackSave("a", cards(2), meta());
    clock->advance(100ms);
    store.scheduleScrollbackSave("a", cards(3), meta());
    store.scheduleScrollbackSave("b", cards(1, "b"), meta());
    EXPECT_EQ(clock->sleeperCount(), 1u) << "later schedules join the waiting flush";
    // Reads see only what has been written, not the values still waiting for the flush.
    EXPECT_FALSE(store.cachedSession("a", std::nullopt));

    clock->advance(50ms);
    // Advancing the clock only wakes the flush, so the test must wait for it to finish before
    // reading.
    store.waitForScheduledFlush();
    EXPECT_EQ(store.cachedSession("a", std::nullopt)->scrollback, cards(3));
    EXPECT_EQ(store.cachedSession("b", std::nullopt)->scrollback, cards(1, "b"));
    EXPECT_EQ(writes(*watcher, "a"), 1);
    EXPECT_EQ(writes(*watcher, "b"), 1);
    EXPECT_EQ(clock->sleeperCount(), 0u);

    // The next schedule starts a new delay.
    store.scheduleScrollbackSave("a", cards(4), meta());
    ASSERT_TRUE(clock->waitForSleepers(1, 5s));
    clock->advance(250ms);
    store.waitForScheduledFlush();
    EXPECT_EQ(writes(*watcher, "a"), 2);
}

TEST_F(SessionCacheStoreTest, SaveNowWritesEveryPendingSessionAndCancelsTheWaitingFlush) {
    store.bootstrap();
    auto watcher = watchWrites();
    store.scheduleScrollbackSave("waiting", cards(2), meta());
    ASSERT_TRUE(clock->waitForSleepers(1, 5s));
    // An immediate save also writes what other sessions have pending, so nothing is left for the
    // delayed flush to do.
    store.saveScrollbackNow("now", cards(1), meta());
    EXPECT_TRUE(store.cachedSession("waiting", std::nullopt));
    store.waitForScheduledFlush();
    EXPECT_EQ(clock->sleeperCount(), 0u);
    // This goes well past the 250 ms delay, so a flush that had survived the cancel would have
    // been due by now.
    clock->advance(1s);
    EXPECT_EQ(writes(*watcher, "waiting"), 1);
}

TEST_F(SessionCacheStoreTest, DeleteBeatsAWaitingFlush) {
    store.bootstrap();
    store.saveScrollbackNow("doomed", cards(2), meta());
    store.scheduleScrollbackSave("doomed", cards(5), meta());
    ASSERT_TRUE(clock->waitForSleepers(1, 5s));
    // The delete has to drop the five pending cards as well as the two stored ones, or the flush
    // would bring the session back.
    store.deleteSession("doomed");
    clock->advance(250ms);
    store.waitForScheduledFlush();
    EXPECT_FALSE(store.cachedSession("doomed", std::nullopt));
    EXPECT_TRUE(store.dashboardRows(10).empty());
}

TEST_F(SessionCacheStoreTest, ADeleteBeforeBootstrapStillBeatsTheWaitingFlush) {
    store.scheduleScrollbackSave("doomed", cards(2), meta());
    store.scheduleScrollbackSave("kept", cards(2), meta());
    ASSERT_TRUE(clock->waitForSleepers(1, 5s));
    // The database is not open yet, so the delete can act only on the pending values. "kept" shows
    // that the other pending values survive a successful bootstrap and are written by the flush
    // that was already waiting.
    store.deleteSession("doomed");
    store.bootstrap();
    clock->advance(250ms);
    store.waitForScheduledFlush();
    EXPECT_FALSE(store.cachedSession("doomed", std::nullopt));
    EXPECT_TRUE(store.cachedSession("kept", std::nullopt));
}

TEST_F(SessionCacheStoreTest, ARowWithoutReadableCardsGivesNoCachedSession) {
    store.bootstrap();
    // A list sync writes an index row but no cards. The session can appear on the dashboard, yet
    // there is no scrollback to open.
    store.syncIndex({listRow("no-cards", 1)}, ListingExtent::whole);
    EXPECT_FALSE(store.cachedSession("no-cards", std::nullopt));

    store.saveScrollbackNow("unknown-kinds", cards(2), meta());
    // The temporary connection closes at the end of the statement. The update has no filter, but
    // only "unknown-kinds" has cards here. A card of unknown kind cannot be turned back, and with
    // none left the session counts as not cached.
    SqliteDatabase(ZoriPaths::fromEnvironment().sessionCacheStoreURL())
        .execute("UPDATE scrollback_entry SET kind = 'widget'");
    EXPECT_FALSE(store.cachedSession("unknown-kinds", std::nullopt));
}

TEST_F(SessionCacheStoreTest, AFlushThatCannotWriteKeepsItsValuesForTheNextFlush) {
    store.bootstrap();
    SqliteDatabase other(ZoriPaths::fromEnvironment().sessionCacheStoreURL());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing anything. Other
    // connections can still read, so the check below can look into the store while the lock is
    // held.
    other.execute("BEGIN IMMEDIATE"); // another writer holds the store
    writeOutlastingTheBusyTimeout([&] { store.saveScrollbackNow("s", cards(2), meta()); });
    EXPECT_FALSE(store.cachedSession("s", std::nullopt));
    other.execute("COMMIT");

    // The failed save left its value pending, so a bare flush without new data is enough to write
    // it.
    store.flush();
    ASSERT_TRUE(store.cachedSession("s", std::nullopt));
    EXPECT_EQ(store.cachedSession("s", std::nullopt)->scrollback, cards(2));

    // A kept value still yields to a delete.
    other.execute("BEGIN IMMEDIATE");
    writeOutlastingTheBusyTimeout([&] { store.saveScrollbackNow("t", cards(1), meta()); });
    other.execute("COMMIT");
    // The delete runs after the lock is released and before the next flush. If it cleared only
    // stored rows, the kept value for "t" would come back with that flush.
    store.deleteSession("t");
    store.flush();
    EXPECT_FALSE(store.cachedSession("t", std::nullopt));
}

TEST_F(SessionCacheStoreTest, AWriteWaitsWhileAnotherConnectionHoldsTheStore) {
    store.bootstrap();
    SqliteDatabase other(ZoriPaths::fromEnvironment().sessionCacheStoreURL());
    other.execute("BEGIN IMMEDIATE");
    std::jthread writer([&] { store.saveScrollbackNow("s", cards(2), meta()); });
    ASSERT_TRUE(clock->waitForSleepers(1, 5s)) << "the write waits instead of failing at once";
    // The lock is released before the clock moves, so the waiting write finds the store free when
    // its sleep ends.
    other.execute("COMMIT");
    clock->advance(100ms);
    // The join makes sure the save has returned before its result is read.
    writer.join();
    ASSERT_TRUE(store.cachedSession("s", std::nullopt));
    EXPECT_EQ(store.cachedSession("s", std::nullopt)->scrollback, cards(2));
}

TEST_F(SessionCacheStoreTest, AStartWhileAnotherConnectionWritesStillTurnsTheCacheOn) {
    store.bootstrap();
    store.saveScrollbackNow("s", cards(2), meta());
    SqliteDatabase other(ZoriPaths::fromEnvironment().sessionCacheStoreURL());
    other.execute("BEGIN IMMEDIATE");

    // On the real clock: a start that wrote the schema again would wait out the busy timeout and fail.
    std::vector<std::string> secondLog;
    SessionCacheStore second(systemClock(), [&](const std::string& line) { secondLog.push_back(line); });
    second.bootstrap();
    // A failed bootstrap reports a line, so an empty log means that this start succeeded although
    // the write lock was taken.
    EXPECT_EQ(secondLog, std::vector<std::string>{});
    auto cached = second.cachedSession("s", std::nullopt);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->scrollback, cards(2));
    other.execute("COMMIT");
}

TEST_F(SessionCacheStoreTest, ACutListingRemovesOnlyTheRowsOfSessionsGoneFromDisk) {
    SessionStore sessions([] { return std::string("model-a"); });
    std::vector<std::string> ids;
    // Activity times fall from 30 to 10, so ids[2] is the least recent session and the one that a
    // listing limited to two leaves out.
    for (int minute : {30, 20, 10}) {
        auto summary = sessions.createSession("/work/app", "model-a");
        summary.lastActiveAt = Date{std::chrono::minutes{minute}};
        sessions.saveSummary(summary);
        ids.push_back(summary.info.id);
    }
    std::string deletedOutside = sessions.createSession("/work/app", "model-a").info.id;
    store.bootstrap();
    for (const auto& id : ids)
        store.saveScrollbackNow(id, cards(1), meta());
    store.saveScrollbackNow(deletedOutside, cards(1), meta());
    // The folder is removed directly, so neither the session store nor the cache is told about it.
    fs::remove_all(ZoriPaths::fromEnvironment().sessionDirectory("/work/app", deletedOutside));

    // The session list shows two sessions of the three left on disk.
    auto listing = sessions.listSummaries(2);
    ASSERT_EQ(listing.extent, ListingExtent::cut);
    std::vector<DashboardRow> rows;
    for (const auto& summary : listing.summaries)
        rows.push_back(listRow(summary.info.id, 1));
    // With a cut listing, absence from the list is not enough to remove a row; the session must
    // also be gone from disk. Of four cached sessions one is removed and three stay. Passing whole
    // here would also remove ids[2], which is merely beyond the limit.
    store.syncIndex(rows, listing.extent);

    EXPECT_FALSE(store.cachedSession(deletedOutside, std::nullopt))
        << "gone from disk, so gone from the list";
    EXPECT_TRUE(store.cachedSession(ids[2], std::nullopt)) << "beyond the cut but still on disk";
    EXPECT_EQ(store.dashboardRows(10).size(), 3u);
}

TEST_F(SessionCacheStoreTest, DashboardRowsPutPinnedRowsFirstWithinTheFetchedWindow) {
    store.bootstrap();
    std::vector<DashboardRow> rows;
    for (int minute = 1; minute <= 300; ++minute) {
        // Ten pinned rows among the 250 newest, one pinned row too old to be fetched.
        bool pinned = (minute > 100 && minute % 20 == 0) || minute == 10;
        rows.push_back(listRow(sessionName(minute), minute, pinned));
    }
    store.syncIndex(rows, ListingExtent::whole);

    // limit 100 fetches the 200 newest rows (minutes 101 to 300): ten pinned rows, then the newest others.
    auto shown = store.dashboardRows(100);
    ASSERT_EQ(shown.size(), 100u);
    // The pinned minutes in the window are 300, 280 and so on down to 120, newest first: i = 0
    // gives s300 and i = 9 gives s120.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(shown[i].pinned);
        EXPECT_EQ(shown[i].id, sessionName(300 - 20 * i));
    }
    EXPECT_FALSE(shown[10].pinned);
    // s300 is already among the pinned rows, so the newest of the others is s299.
    EXPECT_EQ(shown[10].id, "s299");
    EXPECT_EQ(shown[10].state, AgentRuntimeState::inactive);
    EXPECT_EQ(shown[10].activityLine, "Viewing history");
    EXPECT_TRUE(
        std::none_of(shown.begin(), shown.end(), [](const DashboardRow& r) { return r.id == "s10"; }));

    // limit 200 fetches max(400, 250) rows, so the old pinned row is in the window.
    shown = store.dashboardRows(200);
    ASSERT_EQ(shown.size(), 200u);
    // The window of 400 covers all 300 rows, which makes s10 the eleventh and oldest pinned row,
    // still ahead of every unpinned one.
    EXPECT_EQ(shown[10].id, "s10");
    EXPECT_FALSE(shown[11].pinned);
    // A limit of zero returns nothing, even though the fetched window has a lower bound of 250.
    EXPECT_TRUE(store.dashboardRows(0).empty());
    // Twice this limit does not fit into size_t, and a wrapped product would shrink the window.
    // The result must still be all 300 rows.
    EXPECT_EQ(store.dashboardRows(std::numeric_limits<std::size_t>::max()).size(), 300u);
}

TEST_F(SessionCacheStoreTest, SyncMirrorsTheListButAnIncompleteListRemovesNothing) {
    store.bootstrap();
    store.saveScrollbackNow("kept", cards(2), meta(Date{std::chrono::milliseconds{42}}));
    store.saveScrollbackNow("gone", cards(2), meta());

    // A partial list updates "kept" and adds "new" but removes nothing, which leaves three rows.
    store.syncIndex({listRow("kept", 5), listRow("new", 6)}, ListingExtent::partial);
    EXPECT_TRUE(store.cachedSession("gone", std::nullopt)) << "a failed or cut listing proves nothing";
    auto kept = store.cachedSession("kept", std::nullopt);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title, "Row kept");
    EXPECT_EQ(kept->historyMTime, Date{std::chrono::milliseconds{42}})
        << "the list leaves the scrollback facts";
    EXPECT_EQ(store.dashboardRows(10).size(), 3u);

    // A whole list is taken as the full truth: "gone" and "new" are missing from it, so their rows
    // go, along with any cards.
    store.syncIndex({listRow("kept", 5)}, ListingExtent::whole);
    EXPECT_FALSE(store.cachedSession("gone", std::nullopt));
    EXPECT_EQ(store.dashboardRows(10).size(), 1u);

    // An empty whole list is no special case and clears the cache, so a caller whose listing
    // failed must not pass whole.
    store.syncIndex({}, ListingExtent::whole);
    EXPECT_TRUE(store.dashboardRows(10).empty());
    EXPECT_FALSE(store.cachedSession("kept", std::nullopt));
}

// A list read before a session's rows were written says nothing about that session: it neither
// removes those rows nor writes its older values over them, whichever write made them.
TEST_F(SessionCacheStoreTest, AListReadBeforeARowWasWrittenLeavesThatRowAndItsCards) {
    store.bootstrap();
    store.saveScrollbackNow("older", cards(1), meta());
    // The mark stands for the moment the list was read. It must be taken before reading the list,
    // because rows written after it are the ones the sync leaves alone.
    const SessionCacheStore::IndexMark listedAfter = store.indexMark();
    store.saveScrollbackNow("flushed", cards(2), meta());
    // This row has no cards, so it checks that protection does not depend on a scrollback save.
    store.upsertIndex("upserted", meta(), 0);
    auto renamed = meta();
    renamed.title = "Renamed since";
    store.saveScrollbackNow("older", cards(1), renamed);

    // All three rows were written after the mark. "flushed" and "upserted" are not removed
    // although the list lacks them, and "older" keeps its new title although the list still has
    // the former one.
    store.syncIndex({listRow("older", 5)}, ListingExtent::whole, listedAfter);
    auto flushed = store.cachedSession("flushed", std::nullopt);
    ASSERT_TRUE(flushed);
    EXPECT_EQ(flushed->scrollback, cards(2));
    EXPECT_EQ(store.dashboardRows(10).size(), 3u);
    EXPECT_EQ(store.cachedSession("older", std::nullopt)->title, "Renamed since");

    // A list read after the writes mirrors them again.
    store.syncIndex({listRow("older", 5)}, ListingExtent::whole, store.indexMark());
    EXPECT_FALSE(store.cachedSession("flushed", std::nullopt));
    EXPECT_EQ(rowIdsOfCache(store.dashboardRows(10)), std::vector<std::string>{"older"});
    EXPECT_EQ(store.cachedSession("older", std::nullopt)->title, "Row older");
}

TEST_F(SessionCacheStoreTest, ArchivedFlagIsWrittenByTheListAndUpsertButNotByAFlush) {
    store.bootstrap();
    auto row = listRow("s", 5);
    row.archived = true;
    store.syncIndex({row}, ListingExtent::whole);
    auto changed = meta();
    changed.archived = false;
    // The save carries archived = false, but the stored flag stays true. Otherwise a running
    // session's flush could undo what the list had set.
    store.saveScrollbackNow("s", cards(1), changed);
    EXPECT_TRUE(store.dashboardRows(1).at(0).archived);
    store.upsertIndex("s", changed, 1);
    EXPECT_FALSE(store.dashboardRows(1).at(0).archived);
}

TEST_F(SessionCacheStoreTest, WithoutBootstrapOrAfterAFailedOneEverythingIsEmpty) {
    store.scheduleScrollbackSave("s", cards(1), meta());
    ASSERT_TRUE(clock->waitForSleepers(1, 5s));
    clock->advance(250ms);
    // The flush comes due while no database is open. It ends without creating the file, as the
    // check below shows.
    store.waitForScheduledFlush();
    EXPECT_TRUE(store.dashboardRows(10).empty());
    EXPECT_FALSE(fs::exists(ZoriPaths::fromEnvironment().sessionCacheStoreURL()));

    // A folder where the store file belongs cannot be opened.
    fs::create_directories(ZoriPaths::fromEnvironment().sessionCacheStoreURL());
    store.bootstrap();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("[SessionCacheStore] bootstrap failed: ")) << logged[0];
    // With the cache off, saves and syncs do nothing and do not throw, so callers need not ask
    // whether bootstrap worked.
    store.saveScrollbackNow("s", cards(1), meta());
    store.syncIndex({listRow("s", 1)}, ListingExtent::whole);
    EXPECT_FALSE(store.cachedSession("s", std::nullopt));
    EXPECT_TRUE(store.dashboardRows(10).empty());

    // Once the obstacle is gone, bootstrapping again turns the cache on; pending values were dropped.
    fs::remove_all(ZoriPaths::fromEnvironment().sessionCacheStoreURL());
    store.bootstrap();
    // The count is still the one line from the failed attempt, so neither the calls made while the
    // cache was off nor the second bootstrap logged anything.
    EXPECT_EQ(logged.size(), 1u);
    EXPECT_FALSE(store.cachedSession("s", std::nullopt));
    store.saveScrollbackNow("s", cards(1), meta());
    EXPECT_TRUE(store.cachedSession("s", std::nullopt));
}

TEST_F(SessionCacheStoreTest, AStoreThatCannotServeLeavesTheCacheOffWithOneLine) {
    const char* unusable[] = {
        nullptr, // not a database at all
        "PRAGMA user_version = 2",
        "CREATE TABLE session_index (session_id TEXT PRIMARY KEY, name TEXT)",
    };
    for (const char* setup : unusable) {
        // Each case starts without a file, and removing a missing one is no error. The same store
        // object is bootstrapped each time, which works because a failed attempt leaves it closed.
        fs::remove(ZoriPaths::fromEnvironment().sessionCacheStoreURL());
        // The setup connection is a temporary and is closed again before the store opens the file.
        if (setup)
            SqliteDatabase(ZoriPaths::fromEnvironment().sessionCacheStoreURL()).execute(setup);
        else
            writeFileAtomically(ZoriPaths::fromEnvironment().sessionCacheStoreURL(), std::string(4096, 'x'));
        // Clearing the log makes the expected count of one apply to each case alone.
        logged.clear();
        store.bootstrap();
        EXPECT_EQ(logged.size(), 1u) << (setup ? setup : "garbage");
        store.saveScrollbackNow("s", cards(1), meta());
        EXPECT_FALSE(store.cachedSession("s", std::nullopt));
    }
}

TEST(SessionCacheStoreLog, TheFailureLineReachesTheSinkOutsideTheStoreLock) {
    testkit::TempHome home;
    fs::create_directories(ZoriPaths::fromEnvironment().sessionCacheStoreURL());
    // The sink needs the store's address before the store exists, so it goes through this pointer.
    // It has to be set before bootstrap, the first call here that logs.
    SessionCacheStore* self = nullptr;
    std::vector<std::size_t> rowsSeenBySink;
    // A sink that calls back into the store would deadlock if it ran under the store's lock.
    SessionCacheStore store(std::make_shared<VirtualClock>(), [&](const std::string&) {
        rowsSeenBySink.push_back(self->dashboardRows(5).size());
    });
    self = &store;
    store.bootstrap();
    // The braces make one element of value 0, not an empty vector: the sink ran once and its call
    // back into the store found no rows.
    EXPECT_EQ(rowsSeenBySink, std::vector<std::size_t>{0});
}

TEST_F(SessionCacheStoreTest, HistoryDateIsTheChatHistoryModificationTime) {
    std::string id = makeLowercaseUuid();
    EXPECT_FALSE(SessionDiskMeta::historyMTime(ZoriPaths::fromEnvironment(), id, "/work/app"));
    fs::path file = ZoriPaths::fromEnvironment().sessionDirectory("/work/app", id) / "chat_history.jsonl";
    writeFileAtomically(file, "");
    // Moving the file's time back an hour separates its modification time from the moment of the
    // call. The bounds of 59 and 61 minutes leave a minute on either side for test time and clock
    // conversion.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    auto mtime = SessionDiskMeta::historyMTime(ZoriPaths::fromEnvironment(), id, "/work/app");
    ASSERT_TRUE(mtime);
    EXPECT_LT(*mtime, currentDate() - std::chrono::minutes(59));
    EXPECT_GT(*mtime, currentDate() - std::chrono::minutes(61));
    // An id that steps out of its folder gives no date, just like a session without a history
    // file.
    EXPECT_FALSE(SessionDiskMeta::historyMTime(ZoriPaths::fromEnvironment(), "../x", "/work/app"));
}

} // namespace
} // namespace kestrune
