/*
 * Checks how a session manager lists, creates, opens, releases, deletes and restores sessions in a
 * temporary home, against what ends up on disk, in the cache and in the rows. Tests usually store
 * sessions first, bootstrap the manager, then act through it and compare its rows or the actor it
 * hands out. Time comes from a virtual clock, and queued index writes and follow-up work run only
 * when pumped, so a test decides what happens before and after them. Where real threads take part,
 * one-shot signals, polling or a named pipe fix the order instead. Helpers start turns that idle
 * or write until stopped, which lets deletion and deactivation meet a session still at work.
 */
#include "Engine/Manager/ManagerTestSupport.hpp"
#include "Engine/Manager/SessionOpenCancelled.hpp"
#include "Inference/Demo/DemoModeStore.hpp"
#include "Storage/SessionManagerError.hpp"
#include "Support/Files.hpp"
#include "support/ProcessThreads.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <barrier>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Stored dates are written as this instant plus an offset, so the expected order of rows follows
// from the offsets alone and not from the time of the run.
constexpr Date managerT0 = VirtualClock::defaultStart;

// A copy: the rows are often a temporary.
std::optional<DashboardRow> managerRow(const std::vector<DashboardRow>& rows, const std::string& id) {
    // The comparison is exact, so callers pass the id in the lower-case form the rows carry. An
    // absent row gives nullopt, which many tests use as the sign that a session is not listed.
    for (const DashboardRow& row : rows) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

// A call that returns normally is recorded as a failure. An exception of another type is not
// caught here and leaves the helper, so it fails the test instead of passing for the expected
// error.
void expectManagerError(const std::function<void()>& call, SessionManagerError::Kind kind) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const SessionManagerError& error) {
        EXPECT_EQ(error.kind, kind) << error.what();
    }
}

// A turn that sleeps on the virtual clock until it is stopped, then writes nothing.
void startIdleTurn(SessionActor& actor, VirtualClock& clock) {
    // Both references are captured, so the actor and the clock must outlive the turn. Virtual time
    // moves only when a test advances it, so in practice the stop request ends the sleep and the
    // turn then reports itself finished.
    actor.startTurnTask([&actor, &clock](const TurnTicket& ticket) {
        clock.sleepFor(24h, ticket.stop);
        actor.finishTurnTask(ticket);
    });
}

TEST(SessionManager, BeforeBootstrapNothingIsMadeAndThePassThroughsAnswerEmpty) {
    ManagerHome home;
    home.storedSession("abc", managerT0);
    expectManagerError([&] { home.manager.createSession(home.workspace); },
                       SessionManagerError::Kind::notBootstrapped);
    // The id exists on disk, so the error can only come from the missing bootstrap and not from a
    // failed search.
    expectManagerError([&] { home.manager.openSession("abc"); }, SessionManagerError::Kind::notBootstrapped);
    EXPECT_FALSE(home.manager.killTask("abc"));
    EXPECT_FALSE(home.manager.isShellToolRegistered());
    EXPECT_TRUE(home.manager.backgroundTaskSnapshots().empty());
    EXPECT_TRUE(home.manager.allSubagentRecords().empty());
    // The stored sessions are still listed.
    EXPECT_EQ(rowIdsOf(home.manager.refreshRows()), std::vector<std::string>{"abc"});
}

TEST(SessionManager, BootstrapCreateOpenAndDeactivateInATemporaryHome) {
    ManagerHome home;
    home.storedSession("stored", managerT0);
    home.manager.bootstrap();
    EXPECT_TRUE(home.manager.isBootstrapped());
    EXPECT_TRUE(fs::is_directory(home.services.paths().deletedSessionsDirectory()));
    EXPECT_EQ(rowIdsOf(home.manager.currentRows()), std::vector<std::string>{"stored"});
    // The rows reach the cache's index, which seeds the next start's list.
    home.indexWrites->runPending();
    EXPECT_EQ(rowIdsOf(home.services.sessionCache().dashboardRows(10)), std::vector<std::string>{"stored"});

    // A created session is ready for work at once: its actor is activated, its row is idle and its
    // summary is already on disk. The stored one opened below is only viewed, so its actor stays
    // inactive and its row says so.
    std::shared_ptr<SessionActor> created = home.manager.createSession(home.workspace);
    EXPECT_TRUE(created->isActivated());
    EXPECT_EQ(home.manager.liveSession(created->id()), created);
    const std::optional<DashboardRow> createdRow = managerRow(home.manager.currentRows(), created->id());
    ASSERT_TRUE(createdRow);
    EXPECT_EQ(createdRow->state, AgentRuntimeState::idle);
    EXPECT_TRUE(fs::exists(home.folderOf(created->id()) / "summary.json"));

    std::shared_ptr<SessionActor> opened = home.manager.openSession("stored");
    EXPECT_FALSE(opened->isActivated());
    EXPECT_EQ(home.manager.openSession("stored"), opened);
    EXPECT_EQ(managerRow(home.manager.currentRows(), "stored")->activityLine, "Viewing history");
    // One attach for the created session and one for the first open of the stored one. The second
    // open returned the same actor and attached nothing.
    EXPECT_EQ(home.attached, 2);

    // Letting a session go removes the live actor, detaches it once and closes its writes, but
    // keeps the row, which turns inactive. The actor itself still exists because this test holds
    // it.
    home.manager.deactivateSession(created->id());
    EXPECT_EQ(home.manager.liveSession(created->id()), nullptr);
    EXPECT_EQ(home.detached, 1);
    EXPECT_TRUE(created->writesClosed());
    const std::optional<DashboardRow> after = managerRow(home.manager.currentRows(), created->id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, AgentRuntimeState::inactive);
    // Opening it again makes a new actor.
    EXPECT_NE(home.manager.openSession(created->id()), created);
}

// The rows the app takes whole say what a live session says now, not what it said when its row was
// last made.
TEST(SessionManager, ALiveSessionsRowSaysWhatTheSessionSaysNow) {
    ManagerHome home;
    home.manager.bootstrap();
    std::shared_ptr<SessionActor> created = home.manager.createSession(home.workspace);
    // The rename goes straight to the actor and no refresh follows, so the new title can reach the
    // row only if the manager asks the live session when it hands out its rows.
    created->rename("Renamed in the session");
    const std::optional<DashboardRow> row = managerRow(home.manager.currentRows(), created->id());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, "Renamed in the session");
}

// A viewed session goes only when nothing else holds it and it was never worked in; its row stays.
TEST(SessionManager, AViewedSessionIsLetGoOnlyWhenNothingElseHoldsIt) {
    ManagerHome home;
    home.storedSession("viewed", managerT0);
    home.storedSession("worked", managerT0 + 1h);
    home.manager.bootstrap();

    std::shared_ptr<SessionActor> viewed = home.manager.openSession("viewed");
    const std::vector<DashboardRow> rowsWhileOpen = home.manager.currentRows();
    EXPECT_FALSE(home.manager.releaseViewedSession("viewed")); // still held here
    EXPECT_EQ(home.manager.liveSession("viewed"), viewed);
    // The weak pointer shows that the actor is really destroyed on release, not merely dropped
    // from the manager's list, without counting as a holder itself.
    std::weak_ptr<SessionActor> gone = viewed;
    viewed.reset();
    EXPECT_TRUE(home.manager.releaseViewedSession("viewed"));
    EXPECT_EQ(home.manager.liveSession("viewed"), nullptr);
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(home.manager.releaseViewedSession("viewed")); // not live any more
    // The row still reads as it did while the session was open, so viewing and releasing a session
    // does not change the list.
    EXPECT_EQ(home.manager.currentRows(), rowsWhileOpen);

    std::shared_ptr<SessionActor> worked = home.manager.openSession("worked");
    home.model->reply({SampleEvent::textDelta("done")});
    worked->submit("go", {}, SubmitMode::auto_);
    ASSERT_TRUE(eventually([&] { return !worked->snapshot()->isRunning; }));
    // With this reference dropped, the worked session is held just as the viewed one was at its
    // release. The refusal that follows is therefore due to the turn it ran.
    worked.reset();
    EXPECT_FALSE(home.manager.releaseViewedSession("worked"));
    EXPECT_NE(home.manager.liveSession("worked"), nullptr);
}

// As in the program, each session's follow-up work runs on a thread of its own: every session worked
// in stays live for the run, so an idle one holds no thread, and one let go leaves none behind.
TEST(SessionManager, IdleLiveSessionsHoldNoThreadAndSessionsLetGoLeaveNone) {
    // A plain session home is used because the manager home would supply a hand-pumped follow-up
    // executor. Leaving that option unset makes the manager use its own, whose threads are what is
    // counted here.
    SessionHome home;
    SessionManager manager(home.services, {.indexWrites = std::make_shared<ManualExecutor>(),
                                           .currentDirectory = [&home] { return home.workspace; }});
    home.services.sessions().createSession(home.workspace, "zori-4", "stored");
    manager.bootstrap();
    // Counted after bootstrap, so threads that bootstrap leaves running belong to the baseline and
    // only those due to sessions can make a difference.
    const std::size_t before = threadsOfThisProcess();

    std::vector<std::string> created;
    for (int i = 0; i < 5; ++i)
        created.push_back(manager.createSession(home.workspace)->id());
    // The returned pointer is dropped at once, as were those of the five created sessions. Only
    // the manager holds the viewed session, which the release further down needs to succeed.
    manager.openSession("stored");
    EXPECT_TRUE(eventually([&] { return threadsOfThisProcess() == before; }))
        << threadsOfThisProcess() << " threads with six idle sessions, " << before << " before";

    for (const std::string& id : created)
        manager.deactivateSession(id);
    EXPECT_TRUE(manager.releaseViewedSession("stored"));
    EXPECT_TRUE(eventually([&] { return threadsOfThisProcess() == before; }))
        << threadsOfThisProcess() << " threads once every session was let go, " << before << " before";
}

TEST(SessionManager, RowsAreOrderedByPinnedThenStateRankThenNewest) {
    ManagerHome home;
    home.storedSession("pinned-old", managerT0, true);
    home.storedSession("newest", managerT0 + 3h);
    home.storedSession("middle", managerT0 + 1h);
    home.storedSession("viewed", managerT0 + 2h);
    home.storedSession("running", managerT0);
    home.manager.bootstrap();
    std::shared_ptr<SessionActor> created = home.manager.createSession(home.workspace);
    home.manager.openSession("viewed");
    std::shared_ptr<SessionActor> running = home.manager.openSession("running");
    startIdleTurn(*running, *home.clock);

    // The pinned row leads although its date is among the oldest. Next come the working session
    // and the idle created one, by state. The rest go by date: "newest" at +3h, "viewed" at +2h
    // and "middle" at +1h, which shows that merely viewing a session does not lift it above
    // unopened ones.
    EXPECT_EQ(
        rowIdsOf(home.manager.refreshRows()),
        (std::vector<std::string>{"pinned-old", "running", created->id(), "newest", "viewed", "middle"}));
    EXPECT_EQ(managerRow(home.manager.currentRows(), "running")->state, AgentRuntimeState::working);
}

TEST(SessionManager, ALiveSessionBeyondTheListedOnesKeepsItsRow) {
    ManagerHome home;
    // These fill the list exactly, all dated at least ten minutes after "oldest", so that one
    // falls just outside it until it is opened.
    home.storedSessions("recent-", static_cast<int>(SessionManager::listedSessions), managerT0 + 10min);
    home.storedSession("oldest", managerT0);
    home.manager.bootstrap();
    EXPECT_FALSE(managerRow(home.manager.currentRows(), "oldest"));

    home.manager.openSession("oldest");
    const std::vector<DashboardRow> rows = home.manager.refreshRows();
    EXPECT_EQ(rows.size(), SessionManager::listedSessions + 1);
    const std::optional<DashboardRow> oldest = managerRow(rows, "oldest");
    ASSERT_TRUE(oldest);
    // Opening a session to view it must not touch its date, or it would move up among the recent
    // ones.
    EXPECT_EQ(oldest->updatedAt, managerT0);
}

TEST(SessionManager, ConcurrentOpensOfOneSessionInAnyCaseMakeOneActor) {
    ManagerHome home;
    home.storedSession("shared-session", managerT0);
    home.manager.bootstrap();
    const std::vector<std::string> spellings{"shared-session", "SHARED-SESSION", " Shared-Session ",
                                             "shared-SESSION"};
    std::vector<std::shared_ptr<SessionActor>> opened(8);
    // The barrier holds all eight threads until the last has arrived, so the opens overlap as much
    // as possible. Even indexes open the session and odd ones create or load it, which covers both
    // entry points with different spellings of one id.
    std::barrier start(static_cast<std::ptrdiff_t>(opened.size()));
    {
        // Leaving this block joins the threads. Each writes only its own slot, so the results can
        // be read afterwards without a lock.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < opened.size(); ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                const std::string& id = spellings[i % spellings.size()];
                opened[i] = i % 2 == 0 ? home.manager.openSession(id)
                                       : home.manager.createOrLoadSession(home.workspace, id);
            });
        }
    }
    for (const std::shared_ptr<SessionActor>& actor : opened)
        EXPECT_EQ(actor, opened[0]);
    EXPECT_EQ(home.attached, 1);
    EXPECT_EQ(opened[0]->id(), "shared-session");
    EXPECT_EQ(home.manager.liveSession("SHARED-session"), opened[0]);
    EXPECT_EQ(std::ranges::count_if(home.manager.currentRows(),
                                    [](const DashboardRow& row) { return row.id == "shared-session"; }),
              1);
}

TEST(SessionManager, ACancelledOpenLeavesNoActor) {
    ManagerHome home;
    home.storedSession("abc", managerT0);
    home.manager.bootstrap();

    std::stop_source cancelled;
    // The stop is requested before the open begins, so the open must throw before it attaches an
    // actor; the attach count stays at zero.
    cancelled.request_stop();
    EXPECT_THROW(home.manager.openSession("abc", true, cancelled.get_token()), SessionOpenCancelled);
    EXPECT_EQ(home.manager.liveSession("abc"), nullptr);
    EXPECT_EQ(home.attached, 0);

    // Cancelled while another open of the session is under way: the other's actor is the only one.
    OneShot<bool> release;
    std::atomic<bool> firstAttaching{false};
    // The first open is held inside its attach, which keeps it under way for as long as the second
    // open needs. The flag tells the test when that point is reached.
    home.onAttach = [&](SessionActor&) {
        firstAttaching = true;
        release.wait();
    };
    std::shared_ptr<SessionActor> first;
    std::jthread opener([&] { first = home.manager.openSession("abc"); });
    while (!firstAttaching)
        std::this_thread::yield();
    std::stop_source selectionMoved;
    std::jthread waiter([&] {
        EXPECT_THROW(home.manager.openSession("ABC", true, selectionMoved.get_token()), SessionOpenCancelled);
    });
    // The request may arrive before the waiter has started its open or while it waits for the
    // other one. Both must end in the cancellation error, so no further synchronisation is needed.
    selectionMoved.request_stop();
    // The waiter is joined while the first open is still blocked, which proves that a cancelled
    // open returns without waiting for the other to finish. Releasing first would hide a wait.
    waiter.join();
    release.resume(true);
    opener.join();
    EXPECT_EQ(home.manager.liveSession("abc"), first);
    EXPECT_EQ(home.attached, 1);
}

// Start-up paints the cached rows before the disk is read, then learns only what the disk changed.
TEST(SessionManager, BootstrapAnnouncesTheCachedRowsThenWhatTheRefreshFromDiskChanged) {
    ManagerHome home;
    home.storedSession("gone", managerT0);
    home.storedSession("kept", managerT0 + 1min);
    home.manager.bootstrap();
    home.indexWrites->runPending(); // the cache now lists both
    // The disk changes behind the cache: it still lists "gone" and "kept", while the disk now
    // holds "kept" and "new". A second manager then starts from that mismatch.
    fs::remove_all(home.folderOf("gone"));
    home.storedSession("new", managerT0 + 2min);

    // The refresh gets an executor of its own so that the test can look at the state between the
    // cached announcement and the reading of the disk.
    auto refresh = std::make_shared<ManualExecutor>();
    std::vector<RowsAnnouncement> announced;
    SessionManager::Options options = home.managerOptions();
    options.rowsRefresh = refresh;
    options.rowsAnnounced = [&](const RowsAnnouncement& announcement) { announced.push_back(announcement); };
    SessionManager manager(home.services, options);
    manager.bootstrap();

    ASSERT_EQ(announced.size(), 1u) << "the disk waits for the refresh";
    EXPECT_TRUE(announced[0].fromCache);
    EXPECT_EQ(rowIdsOf(announced[0].rows), (std::vector<std::string>{"kept", "gone"}));
    // Nothing was announced before, so every cached row counts as changed. A listener that applies
    // only the differences thus ends up with the full list.
    EXPECT_EQ(rowIdsOf(announced[0].difference.changed), rowIdsOf(announced[0].rows));
    EXPECT_EQ(manager.currentRows(), announced[0].rows);

    EXPECT_EQ(refresh->runPending(), 1u);
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_FALSE(announced[1].fromCache);
    EXPECT_EQ(rowIdsOf(announced[1].rows), (std::vector<std::string>{"new", "kept"}));
    // "kept" is in the rows but not in the difference, since the disk says the same about it as
    // the cache did.
    EXPECT_EQ(rowIdsOf(announced[1].difference.changed), std::vector<std::string>{"new"});
    EXPECT_EQ(announced[1].difference.removedIds, std::vector<std::string>{"gone"});
    EXPECT_EQ(manager.currentRows(), announced[1].rows);
}

TEST(SessionManager, ARefreshPostedAtBootstrapDoesNothingOnceTheManagerIsGone) {
    ManagerHome home;
    home.storedSession("stored", managerT0);
    auto refresh = std::make_shared<ManualExecutor>();
    int announcements = 0;
    {
        // The options and the manager end with this block while the refresh is still queued in the
        // executor, which outlives them.
        SessionManager::Options options = home.managerOptions();
        options.rowsRefresh = refresh;
        options.rowsAnnounced = [&](const RowsAnnouncement&) { ++announcements; };
        SessionManager manager(home.services, options);
        manager.bootstrap();
    }
    // The queued task does run, as the count of one shows, but it must notice that the manager has
    // gone. The single announcement is the one bootstrap made itself.
    EXPECT_EQ(refresh->runPending(), 1u);
    EXPECT_EQ(announcements, 1);
}

TEST(SessionManager, OpeningFindsSessionsByTheirIdAndFailsForUnknownOnes) {
    ManagerHome home;
    const std::string otherWorkspace = (home.dir / "other").string();
    home.storedSession("moved", managerT0, false, otherWorkspace);
    home.manager.bootstrap();
    // A cached row that names the wrong folder: the search through every project folder finds it.
    home.manager.insertRestoredRow(DashboardRow{.id = "moved", .cwd = home.workspace});
    // The folder is read from the opened session, so a result taken from the wrong cached row
    // would show here.
    EXPECT_EQ(home.manager.openSession("moved")->dashboardFields().summary.info.cwd, otherWorkspace);

    // An unknown id, a path to a parent, an empty id and one with a slash all end in the same
    // error, so a caller that opens sessions has one case to handle.
    for (const std::string id : {"nowhere", "../moved", "", "a/b"})
        expectManagerError([&] { home.manager.openSession(id); }, SessionManagerError::Kind::notFound);
    // Creating is stricter than opening: a malformed id is refused with an error of its own, since
    // a folder would otherwise be made from it.
    EXPECT_THROW(home.manager.createOrLoadSession(std::nullopt, "../x"), InvalidSessionIdError);
}

TEST(SessionManager, CreateOrLoadMakesNewSessionsUnderTheGivenIdFolderAndModel) {
    ManagerHome home;
    writeFileAtomically(home.services.paths().configFile(), "[models]\ndefault = \"zori-9\"\n");
    home.manager.bootstrap();

    // Without a folder the manager asks its current-directory option, here the workspace. The id
    // is stored in lower case, so the second call with another spelling finds the live session
    // instead of making a new one.
    std::shared_ptr<SessionActor> named = home.manager.createOrLoadSession(std::nullopt, "New-Session");
    EXPECT_EQ(named->id(), "new-session");
    const SessionSummary summary = named->dashboardFields().summary;
    EXPECT_EQ(summary.info.cwd, home.workspace);
    EXPECT_EQ(summary.currentModelId, "zori-9");
    EXPECT_TRUE(fs::exists(home.folderOf("new-session") / "summary.json"));
    EXPECT_EQ(home.manager.createOrLoadSession(std::nullopt, "NEW-SESSION"), named);

    // Demo mode is switched on after bootstrap and still decides the model of the next session,
    // ahead of the configured default. The mode is therefore looked at when a session is made, not
    // once at the start.
    DemoModeStore(home.defaults).setActive(true);
    std::shared_ptr<SessionActor> demo = home.manager.createSession(home.workspace);
    EXPECT_EQ(home.services.sessions().findSummary(demo->id())->currentModelId, "demo-guide");
}

TEST(SessionManager, ShellToolsAndTaskPassThroughs) {
    ManagerHome home;
    home.manager.bootstrap();
    // Bootstrap registered the shell tool, and switching shell tools off leaves it registered.
    home.manager.setShellToolsEnabled(false);
    EXPECT_TRUE(home.manager.isShellToolRegistered());
    EXPECT_FALSE(home.manager.killTask("no-such-task"));
}

// A turn that appends one history line per 10 ms of virtual time until it is stopped, then a last
// line, as a real turn saves its partial answer when it notices the stop. A line that could not be
// written (the folder moved under it) is counted in `lost`.
void startWritingTurn(ManagerHome& home, SessionActor& actor, int lines, std::atomic<int>& lost) {
    const std::string id = actor.id();
    // The home, the actor and the counter are captured by reference and must outlive the turn,
    // while the id is a copy.
    actor.startTurnTask([&home, &actor, &lost, id](const TurnTicket& ticket) {
        const auto write = [&](const std::string& text) {
            try {
                home.services.sessions().appendHistoryLine(userHistoryLine(text), id, home.workspace);
            } catch (const std::exception&) {
                ++lost;
            }
        };
        int written = 0;
        // The sleep reports true when its time has passed and false when the stop ends it. Each
        // full sleep gives one numbered line, and the stop leads to the closing line below.
        while (home.clock->sleepFor(10ms, ticket.stop))
            write("line " + std::to_string(++written));
        write("stopped");
        actor.finishTurnTask(ticket);
    });
    for (int i = 0; i < lines; ++i) {
        ASSERT_TRUE(home.clock->waitForSleepers(1, realTimeout));
        home.clock->advance(10ms);
    }
    // The turn sleeping again proves that the last requested line has been written before the
    // caller goes on.
    ASSERT_TRUE(home.clock->waitForSleepers(1, realTimeout));
}

// Reads the stored history rather than an actor's messages, so it shows what really reached the
// disk, in file order.
std::vector<std::string> managerHistoryTexts(ManagerHome& home, const std::string& id) {
    std::vector<std::string> texts;
    for (const ConversationMessage& message : home.services.sessions().loadHistory(id, home.workspace))
        texts.push_back(message.content);
    return texts;
}

TEST(SessionManager, DeletingARunningSessionLeavesNoGhostAndRestoreBringsItsWholeHistory) {
    ManagerHome home;
    home.manager.bootstrap();
    std::shared_ptr<SessionActor> actor = home.manager.createSession(home.workspace);
    const std::string id = actor->id();
    std::atomic<int> lost{0};
    startWritingTurn(home, *actor, 3, lost);
    // An index write with the session in it, still queued when the session is deleted.
    const DeletedSessionRecord record(*managerRow(home.manager.refreshRows(), id));
    const fs::path destination = home.trashDestination(id);

    // The return value is the folder the session belonged to. No lost line means the deletion
    // stopped the turn and let it write its last one before moving the folder.
    EXPECT_EQ(home.manager.deleteSession(id, destination), home.workspace);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(home.manager.liveSession(id), nullptr);
    EXPECT_FALSE(managerRow(home.manager.currentRows(), id));
    EXPECT_FALSE(fs::exists(home.folderOf(id)));
    // The turn's last line landed before the move.
    EXPECT_NE(readFileIfExists(destination / "chat_history.jsonl").value_or("").find("stopped"),
              std::string::npos);

    // The dropped actor writes nothing more, whoever still holds it.
    actor->rename("late title");
    // The test still holds the dropped actor and uses it, then runs the work queued before and
    // after the deletion. If one of these still wrote, the session's folder or its cached row
    // would come back.
    actor->persistScrollbackCacheNow();
    home.followUps->runPending();
    home.indexWrites->runPending();
    EXPECT_FALSE(fs::exists(home.folderOf(id)));
    EXPECT_FALSE(managerRow(home.services.sessionCache().dashboardRows(50), id));
    EXPECT_FALSE(managerRow(home.manager.refreshRows(), id));

    home.manager.restoreDeletedSession(record, destination);
    EXPECT_TRUE(managerRow(home.manager.currentRows(), id));
    const std::vector<std::string> history = managerHistoryTexts(home, id);
    const std::vector<std::string> expected{"line 1", "line 2", "line 3", "stopped"};
    // The history may begin with other lines, so only the last four are compared. This check keeps
    // the step back from the end within the vector.
    ASSERT_GE(history.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(history.end() - 4, history.end()), expected);
    EXPECT_TRUE(managerRow(home.manager.refreshRows(), id));
    std::shared_ptr<SessionActor> reopened = home.manager.openSession(id);
    EXPECT_NE(reopened, actor);
    // Opened to be viewed, it loads its conversation when a turn needs it.
    reopened->ensureHistory();
    EXPECT_EQ(reopened->messages().back().content, "stopped");
}

TEST(SessionManager, SessionsLetGoLeaveNoTodoListOrActivePromptBehind) {
    ManagerHome home;
    home.manager.bootstrap();
    for (int i = 0; i < 12; ++i) {
        std::shared_ptr<SessionActor> actor = home.manager.createSession(home.workspace);
        home.model->reply({SampleEvent::toolCallFinish(
            {"todo-" + std::to_string(i), "todo_write", R"({"todos":[{"id":"1","content":"step"}]})"})});
        home.model->reply({SampleEvent::textDelta("done")});
        actor->submit("plan it", {}, SubmitMode::auto_);
        ASSERT_TRUE(eventually([&] { return !actor->snapshot()->isRunning; }));
        ASSERT_EQ(actor->cachedSnapshot()->todos.size(), 1u);
        const std::string id = actor->id();
        actor.reset();
        // Six sessions are deactivated and six deleted, so both ways of letting a session go must
        // clean up.
        if (i % 2 == 0)
            home.manager.deactivateSession(id);
        else
            home.manager.deleteSession(id, home.trashDestination(id));
    }
    // Follow-up work waits until pumped, so it is run before the leftovers are counted.
    home.followUps->runPending();
    EXPECT_EQ(home.services.tools().todoStores()->size(), 0u);
    EXPECT_EQ(home.services.rewindSnapshots()->activeSessionCount(), 0u);
}

TEST(SessionManager, ATurnThatDoesNotStopIsWaitedForTwoSecondsThenCannotWrite) {
    ManagerHome home;
    home.manager.bootstrap();
    std::shared_ptr<SessionActor> actor = home.manager.createSession(home.workspace);
    const std::string id = actor->id();
    OneShot<bool> unstick;
    auto turnEnded = std::make_shared<OneShot<bool>>();
    // The turn waits for the test's signal and ignores its stop request, which is what makes it
    // stuck. The raw pointer stays valid because the test keeps its own reference to the actor.
    actor->startTurnTask([self = actor.get(), &unstick, turnEnded](const TurnTicket& ticket) {
        unstick.wait();
        // Too late: the session was moved meanwhile.
        self->rename("written after the move");
        self->finishTurnTask(ticket);
        turnEnded->resume(true);
    });
    const fs::path destination = home.trashDestination(id);
    std::jthread deleter([&] { home.manager.deleteSession(id, destination); });
    // The turn does not sleep on the clock, so the one sleeper is the deletion waiting for it.
    // Advancing earlier could move the time before the wait has begun.
    ASSERT_TRUE(home.clock->waitForSleepers(1, realTimeout));
    // One millisecond short of two seconds the folder must still be in place; the next millisecond
    // completes the limit and the deletion moves it.
    home.clock->advance(1999ms);
    EXPECT_TRUE(fs::exists(home.folderOf(id)));
    home.clock->advance(1ms);
    deleter.join();
    EXPECT_FALSE(fs::exists(home.folderOf(id)));
    unstick.resume(true);
    ASSERT_TRUE(turnEnded->waitFor(realTimeout));
    EXPECT_FALSE(fs::exists(home.folderOf(id)));
    // The late rename ran after the move and must not have written a summary for the session
    // again.
    EXPECT_EQ(home.services.sessions().findSummary(id), std::nullopt);
}

TEST(SessionManager, DeletingASessionWhoseTurnNeverStopsReturnsWhenOnlyTheManagerHoldsIt) {
    ManagerHome home;
    home.manager.bootstrap();
    std::shared_ptr<SessionActor> actor = home.manager.createSession(home.workspace);
    const std::string id = actor->id();
    auto unstick = std::make_shared<OneShot<bool>>();
    auto turnEnded = std::make_shared<OneShot<bool>>();
    // The turn captures a raw pointer on purpose: a shared one would be another holder, and the
    // manager's reference would no longer be the last once the test drops its own. The signals are
    // shared so that the turn and the test each keep them alive.
    actor->startTurnTask([self = actor.get(), unstick, turnEnded](const TurnTicket& ticket) {
        unstick->wait();
        self->finishTurnTask(ticket);
        turnEnded->resume(true);
    });
    actor.reset();
    std::jthread deleter([&] { home.manager.deleteSession(id, home.trashDestination(id)); });
    ASSERT_TRUE(home.clock->waitForSleepers(1, realTimeout));
    home.clock->advance(2s);
    // Dropping the last reference would join the stuck turn: the deletion must return anyway.
    deleter.join();
    EXPECT_FALSE(fs::exists(home.folderOf(id)));
    unstick->resume(true);
    ASSERT_TRUE(turnEnded->waitFor(realTimeout));
}

TEST(SessionManager, DeactivatingWaitsForTheTurnSoTheNextActorIsTheOnlyWriter) {
    ManagerHome home;
    home.manager.bootstrap();
    std::shared_ptr<SessionActor> actor = home.manager.createSession(home.workspace);
    const std::string id = actor->id();
    std::atomic<int> lost{0};
    startWritingTurn(home, *actor, 2, lost);
    home.manager.deactivateSession(id);
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(actor->writesClosed());
    // The last line written at the stop is already on disk when the deactivation returns, so the
    // next actor starts from a complete history.
    EXPECT_EQ(managerHistoryTexts(home, id).back(), "stopped");
    EXPECT_EQ(home.manager.currentRows().front().state, AgentRuntimeState::inactive);

    std::shared_ptr<SessionActor> next = home.manager.openSession(id);
    // The old actor renames both before and after the new one. Its second attempt is the telling
    // one, as it would overwrite the new title if its writes were still open.
    actor->rename("from the old actor");
    next->rename("from the new actor");
    EXPECT_EQ(home.services.sessions().findSummary(id)->generatedTitle, "from the new actor");
    actor->rename("from the old actor");
    EXPECT_EQ(home.services.sessions().findSummary(id)->generatedTitle, "from the new actor");
}

TEST(SessionManager, RenameAndArchiveReachSessionsBeyondTheFirstFiveHundred) {
    ManagerHome home;
    // With 510 newer sessions, "old-one" lies beyond the first five hundred, so a search limited
    // to those would miss it.
    home.storedSessions("recent-", 510, managerT0 + 10min);
    home.storedSession("old-one", managerT0);
    home.manager.bootstrap();

    // The id is matched without regard to case and the title is trimmed: "  Kept title \n" becomes
    // "Kept title". A title with only white space, tried below, is refused.
    home.manager.renameSession("OLD-ONE", "  Kept title \n");
    home.manager.setArchived("old-one", true);
    const std::optional<SessionSummary> summary = home.services.sessions().findSummary("old-one");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->generatedTitle, "Kept title");
    EXPECT_EQ(summary->sessionSummary, "Kept title");
    EXPECT_TRUE(summary->archived);
    EXPECT_EQ(summary->updatedAt, home.clock->now());

    expectManagerError([&] { home.manager.renameSession("old-one", " \n\t "); },
                       SessionManagerError::Kind::invalidTitle);
    expectManagerError([&] { home.manager.renameSession("missing", "x"); },
                       SessionManagerError::Kind::notFound);
    expectManagerError([&] { home.manager.setArchived("missing", true); },
                       SessionManagerError::Kind::notFound);
}

TEST(SessionManager, RenamingAndArchivingALiveSessionGoThroughItsActor) {
    ManagerHome home;
    home.storedSession("live", managerT0);
    home.manager.bootstrap();
    std::shared_ptr<SessionActor> actor = home.manager.openSession("live");

    home.manager.renameSession("live", " Live title ");
    // The title is read from the actor held here, which shows that the change went through the
    // live session. Writing only the file would leave the actor with an old summary that it could
    // save over the new one.
    EXPECT_EQ(actor->dashboardFields().summary.generatedTitle, "Live title");
    EXPECT_EQ(managerRow(home.manager.currentRows(), "live")->title, "Live title");
    home.manager.setArchived("LIVE", true);
    EXPECT_TRUE(actor->dashboardFields().summary.archived);
    EXPECT_TRUE(managerRow(home.manager.currentRows(), "live")->archived);
    EXPECT_TRUE(home.services.sessions().findSummary("live")->archived);
}

TEST(SessionManager, ASessionCreatedAgainUnderADeletedIdIsListedAgain) {
    ManagerHome home;
    home.storedSession("again", managerT0);
    home.manager.bootstrap();
    home.manager.deleteSession("again", home.trashDestination("again"));
    EXPECT_FALSE(managerRow(home.manager.refreshRows(), "again"));

    // The deletion kept the id out of the refreshed rows. Making a session under the same id must
    // end that, both in the rows held now and in those read again from disk.
    home.manager.createOrLoadSession(home.workspace, "again");
    EXPECT_TRUE(managerRow(home.manager.currentRows(), "again"));
    EXPECT_TRUE(managerRow(home.manager.refreshRows(), "again"));
}

TEST(SessionManager, AnIndexWriteOfAListingReadBeforeASessionWasMadeKeepsThatSessionsCache) {
    ManagerHome home;
    home.manager.bootstrap();
    // Clears the index write queued by bootstrap, so that the stale listing is written only after
    // the session below has been made and cached.
    home.indexWrites->runPending();
    // The listing is read with no session on disk; its index write waits on the index-writes thread.
    ASSERT_TRUE(home.manager.refreshRows().empty());
    std::shared_ptr<SessionActor> created = home.manager.createSession(home.workspace);
    ScrollbackEntry card;
    card.id = "card-1";
    card.kind = ScrollbackEntryKind::user;
    card.body = "hello";
    SessionCacheStore::ScrollbackMeta meta;
    meta.cwd = home.workspace;
    // The scrollback goes into the cache at once, ahead of the queued index write. That write
    // comes from an empty listing and would drop this entry if it treated every unlisted session
    // as gone.
    home.services.sessionCache().saveScrollbackNow(created->id(), {card}, meta);

    home.indexWrites->runPending();
    EXPECT_EQ(rowIdsOf(home.services.sessionCache().dashboardRows(10)),
              std::vector<std::string>{created->id()});
    EXPECT_TRUE(home.services.sessionCache().cachedSession(created->id(), std::nullopt));
}

TEST(SessionManager, DeletingAStoredSessionFindsItsFolderAndAGoneFolderStillDropsItsRows) {
    ManagerHome home;
    const std::string otherWorkspace = (home.dir / "other").string();
    home.storedSession("stored", managerT0, false, otherWorkspace);
    home.storedSession("gone", managerT0);
    home.manager.bootstrap();
    // Puts both sessions into the cached index, so the later check that it is empty shows that the
    // deletions removed them.
    home.indexWrites->runPending();

    // An empty hint: the folder comes from the cached row.
    EXPECT_EQ(home.manager.deleteSession("stored", home.trashDestination("stored"), std::string()),
              otherWorkspace);
    EXPECT_FALSE(fs::exists(home.folderOf("stored", otherWorkspace)));

    fs::remove_all(home.folderOf("gone"));
    // With the folder already gone there is nothing to move, yet the call succeeds and names the
    // folder from the row. A second deletion finds no row either and reports the session as not
    // found.
    EXPECT_EQ(home.manager.deleteSession("gone", home.trashDestination("gone")), home.workspace);
    EXPECT_TRUE(home.manager.currentRows().empty());
    home.indexWrites->runPending();
    EXPECT_TRUE(home.services.sessionCache().dashboardRows(10).empty());
    expectManagerError([&] { home.manager.deleteSession("gone", home.trashDestination("gone")); },
                       SessionManagerError::Kind::notFound);
    expectManagerError(
        [&] { home.manager.restoreDeletedSession(DeletedSessionRecord(), home.trashDestination("x")); },
        SessionManagerError::Kind::notFound);
}

TEST(SessionManager, RestoredRowsReplaceTheirOldRowAndRemovedRowsKeepTheOthersOrder) {
    ManagerHome home;
    home.storedSession("a", managerT0 + 2h);
    home.storedSession("b", managerT0 + 1h);
    home.storedSession("c", managerT0);
    home.manager.bootstrap();

    // An empty list and an unknown id must both leave the rows alone.
    home.manager.removeRows({});
    home.manager.removeRows({"unknown"});
    EXPECT_EQ(rowIdsOf(home.manager.currentRows()), (std::vector<std::string>{"a", "b", "c"}));
    home.manager.removeRows({"b"});
    EXPECT_EQ(rowIdsOf(home.manager.currentRows()), (std::vector<std::string>{"a", "c"}));

    DashboardRow pinned = *managerRow(home.manager.currentRows(), "c");
    pinned.pinned = true;
    // The row for "c" is already listed, so it has to be replaced and not added twice. Being
    // pinned now, it moves ahead of "a" although "a" is two hours newer.
    home.manager.insertRestoredRow(pinned);
    EXPECT_EQ(rowIdsOf(home.manager.currentRows()), (std::vector<std::string>{"c", "a"}));
}

// Every stored row is read on a worker that a quit stops waiting for after a while, and with many
// sessions the reading outlasts it: the manager, going, waits for the reading, so it never reads
// what has gone. A summary file that is a pipe holds the reading until it is opened to write.
TEST(SessionManager, GoingWaitsForAReadingOfEveryStoredRow) {
    SessionHome home;
    const std::filesystem::path folder = home.services.paths().sessionDirectory(home.workspace, "held");
    std::filesystem::create_directories(folder);
    const std::filesystem::path pipe = folder / "summary.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto manager = std::make_unique<SessionManager>(home.services);
    SessionManager* reader = manager.get();
    std::atomic<bool> read = false;
    std::atomic<pid_t> readingThread = 0;
    std::jthread reading([&] {
        readingThread = ::gettid();
        reader->storedRows();
        read = true;
    });
    std::atomic<bool> going = false;
    std::jthread release([&] {
        while (!going)
            std::this_thread::yield();
        // Past the time a manager that does not wait takes to go; then the pipe is opened to write
        // until the reading has passed it.
        std::this_thread::sleep_for(300ms);
        while (!read) {
            // Opening without blocking fails while nobody has the pipe open to read, so this
            // thread never hangs. A successful open lets the reader through, and closing without
            // writing gives it an empty file. The loop repeats in case the pipe is opened again.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(10ms);
        }
    });
    // The reading is under way: it waits at the pipe for a writer.
    const auto waitsAtThePipe = [&] {
        // The kernel names the function a thread sleeps in; this one is where opening a pipe waits
        // for the other end. An id of zero means the reading thread has not started yet.
        const pid_t tid = readingThread;
        std::ifstream wchan("/proc/self/task/" + std::to_string(tid) + "/wchan");
        std::string where;
        return tid != 0 && std::getline(wchan, where) && where == "wait_for_partner";
    };
    for (int i = 0; i < 60000 && !waitsAtThePipe(); ++i)
        std::this_thread::sleep_for(1ms);
    // Set before the assertion: if that returned early with the flag unset, the releasing thread
    // would spin for ever and the joins on leaving the test would never end.
    going = true;
    ASSERT_TRUE(waitsAtThePipe());
    // Must block until the reading is past the pipe. The manager is destroyed here while the other
    // thread is still inside its method.
    manager.reset();
    // Left behind the gate: the flag the reading sets after it may still be unset.
    EXPECT_FALSE(waitsAtThePipe()) << "gone while the reading waited at the pipe";
}

// A quit stops a reading of every stored row at the next summary instead of waiting for the rest (with
// 100,000 sessions, seconds). Two summary files are pipes: the reading holds at the first until it is
// opened to write; asked to stop meanwhile, it never comes to the second.
TEST(SessionManager, AReadingOfEveryStoredRowAskedToStopReadsNoFurtherSummary) {
    SessionHome home;
    std::vector<std::filesystem::path> pipes;
    for (const char* id : {"held-first", "held-second"}) {
        const std::filesystem::path folder = home.services.paths().sessionDirectory(home.workspace, id);
        std::filesystem::create_directories(folder);
        pipes.push_back(folder / "summary.json");
        ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
    }
    // Opening a pipe to write without waiting succeeds only while something holds it open to read.
    const auto openedToWrite = [](const std::filesystem::path& pipe) {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    };
    // Polls for a minute or more before giving up, so a slow machine does not fail the test. The
    // condition is called repeatedly and may itself act, as the ones that open pipes do.
    const auto within = [](const std::function<bool()>& holds) {
        for (int i = 0; i < 60000; ++i) {
            if (holds())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };
    SessionManager manager(home.services);
    std::atomic<bool> read = false;
    std::atomic<pid_t> readingThread = 0;
    std::vector<DashboardRow> rows;
    std::jthread reading([&] {
        readingThread = ::gettid();
        rows = manager.storedRows();
        read = true;
    });
    ASSERT_TRUE(within([&] {
        std::ifstream wchan("/proc/self/task/" + std::to_string(readingThread) + "/wchan");
        std::string where;
        return readingThread != 0 && std::getline(wchan, where) && where == "wait_for_partner";
    }));
    // Asked while the reading is known to be blocked at a pipe, so the request is in place before
    // the reading can move on to another summary.
    manager.stopReadings();
    // Released: the pipe the reading holds at is the one a writer can open.
    std::optional<std::size_t> held;
    // Which folder is read first is not fixed, so both pipes are tried. The open that succeeds
    // identifies the held one and releases the reading at the same moment.
    ASSERT_TRUE(within([&] {
        for (std::size_t i = 0; i < pipes.size() && !held; ++i) {
            if (openedToWrite(pipes[i]))
                held = i;
        }
        return held.has_value();
    }));
    // With two pipes the index of the other is one minus that of the held: 0 gives 1 and 1 gives
    // 0.
    const std::filesystem::path& other = pipes[1 - *held];
    bool cameToTheOther = false;
    // Ends either when the reading has returned or when the second pipe finds a reader. In the
    // second case the open also lets the reading through, so the join below is not left waiting at
    // that pipe.
    ASSERT_TRUE(within([&] { return read || (cameToTheOther = openedToWrite(other)); }));
    EXPECT_FALSE(cameToTheOther) << "the reading went on to the next summary";
    // The rows are an ordinary vector filled by the other thread, so they are looked at only after
    // it has been joined.
    reading.join();
    EXPECT_TRUE(rows.empty());
}

} // namespace
