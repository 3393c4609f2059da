// Following the newest output in virtual time: the trigger tables, the scroll passes and their
// schedules, detaching only by the user's hand outside the list's own scroll windows, the send pin,
// and the prompt scrolled past the top.
#include "AppTestRegistry.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Session/Screen/ScrollFollowController.hpp"
#include "UI/Session/Screen/StickyPromptTracker.hpp"

#include <QtTest>

using namespace kestrune;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::vector<kestrune::FollowEvent>)

namespace {

struct FollowFixture {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    // When each scroll happened, in milliseconds since the fixture began.
    std::vector<long> scrolls;
    Date start = clock->now();
    ScrollFollowController follow{clock, main, {[this] { scrolls.push_back(elapsed()); }, {}}};

    long elapsed() const { return static_cast<long>((clock->now() - start).count()); }
    // Moves time in 1 ms steps, running the GUI thread's work as it comes.
    void advance(std::chrono::milliseconds total) {
        main->runPending();
        for (auto step = 0ms; step < total; step += 1ms) {
            clock->advance(1ms);
            main->runPending();
        }
    }
    // A list 1000 high showing the bottom of 5000, then moved `up` from there.
    void at(double up) { follow.geometryChanged(4000 - up, 5000, 1000); }
};

ScrollbackWatch shown(std::string session, std::size_t count) {
    ScrollbackWatch watch;
    watch.sessionId = session;
    watch.selectedSessionId = session;
    watch.entryCount = count;
    watch.lastEntryId =
        count == 0 ? std::nullopt : std::optional<std::string>("c" + std::to_string(count - 1));
    watch.isRunning = false;
    return watch;
}

} // namespace

class ScrollFollowTest : public QObject {
    Q_OBJECT

  private slots:
    void followTriggers_data() {
        using E = FollowEvent;
        QTest::addColumn<int>("change");
        QTest::addColumn<std::vector<E>>("events");
        QTest::newRow("another session")
            << 0 << std::vector<E>{E::sessionSwitch, E::sessionSwitch, E::followAnimated, E::followAnimated};
        QTest::newRow("0 to 3 entries") << 1 << std::vector<E>{E::sessionSwitch, E::followAnimated};
        QTest::newRow("one more entry") << 2 << std::vector<E>{E::followAnimated, E::followAnimated};
        QTest::newRow("turn epoch 4 to 5") << 3 << std::vector<E>{E::turnSettled};
        QTest::newRow("turn epoch to 0") << 4 << std::vector<E>{};
        QTest::newRow("running true to none") << 5 << std::vector<E>{};
        QTest::newRow("running true to false") << 6 << std::vector<E>{E::becameIdle};
        QTest::newRow("the last body grows") << 7 << std::vector<E>{E::followInstant};
        QTest::newRow("loading ends") << 8 << std::vector<E>{E::hydrateDone};
    }
    void followTriggers() {
        QFETCH(int, change);
        QFETCH(std::vector<FollowEvent>, events);
        ScrollbackWatch before = shown("a", 5);
        ScrollbackWatch after = before;
        switch (change) {
        case 0:
            after = shown("b", 7);
            break;
        case 1:
            before = shown("a", 0);
            after = shown("a", 3);
            break;
        case 2:
            after = shown("a", 6);
            break;
        case 3:
            before.turnEpoch = 4;
            after.turnEpoch = 5;
            break;
        case 4:
            before.turnEpoch = 4;
            after.turnEpoch = 0;
            break;
        case 5:
            before.isRunning = true;
            after.isRunning = std::nullopt;
            break;
        case 6:
            before.isRunning = true;
            after.isRunning = false;
            break;
        case 7:
            before.lastBodyBytes = 10;
            after.lastBodyBytes = 400;
            break;
        case 8:
            before.isDetailLoading = true;
            break;
        }
        QCOMPARE(followEvents(before, after), events);
    }

    void appearingWithASessionSwitchesOnce() {
        QCOMPARE(followEventsOnAppear(shown("a", 0)), std::vector<FollowEvent>{FollowEvent::sessionSwitch});
        QVERIFY(followEventsOnAppear(ScrollbackWatch{}).empty());
    }

    void foldTriggers() {
        ScrollbackWatch before = shown("a", 0);
        ScrollbackWatch after = shown("a", 3);
        QCOMPARE(foldEvents(before, after), (std::vector<FoldEvent>{FoldEvent::forcedFold, FoldEvent::fold}));
        QCOMPARE(foldEvents(after, shown("b", 3)), std::vector<FoldEvent>{FoldEvent::resetAndFold});
        ScrollbackWatch grown = after;
        grown.lastBodyBytes = 99;
        QVERIFY(foldEvents(after, grown).empty()); // a body that only grows never refolds by itself
        grown.lastStatus = "done";
        QCOMPARE(foldEvents(after, grown), std::vector<FoldEvent>{FoldEvent::fold});
    }

    void scrollPassSchedules_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<std::vector<long>>("times");
        QTest::newRow("scroll to bottom") << 0 << std::vector<long>{0, 0, 50, 120, 280, 550, 1000};
        QTest::newRow("pin after send") << 1 << std::vector<long>{0, 0, 80, 200, 400, 750};
        QTest::newRow("lock to latest") << 2 << std::vector<long>{0, 150};
        QTest::newRow("settle after a turn") << 3 << std::vector<long>{0, 120, 350};
        QTest::newRow("settle when idle") << 4 << std::vector<long>{0, 200};
        QTest::newRow("a new session")
            << 5 << std::vector<long>{0, 0, 40, 40, 50, 90, 120, 160, 280, 320, 550, 590, 1000, 1040};
    }
    void scrollPassSchedules() {
        QFETCH(int, operation);
        QFETCH(std::vector<long>, times);
        FollowFixture f;
        switch (operation) {
        case 0:
            f.follow.scrollToBottom();
            break;
        case 1:
            f.follow.armSendPin();
            break; // the new generation pins the list after the send
        case 2:
            f.follow.phaseChanged(ScrollPhase::interacting);
            f.at(500);
            f.follow.phaseChanged(ScrollPhase::idle);
            f.follow.lockToLatest();
            break;
        case 3:
            f.follow.settleAfterTurn();
            break;
        case 4:
            f.follow.settleWhenIdle();
            break;
        case 5:
            f.follow.settleAfterSwitch();
            break;
        }
        f.advance(1100ms);
        QCOMPARE(f.scrolls, times);
    }

    void aDragBeyondTheZoneDetachesOnlyOutsideTheScrollWindows() {
        FollowFixture f;
        f.follow.scrollToBottom();
        f.advance(500ms);
        f.follow.phaseChanged(ScrollPhase::interacting); // inside 0.9 s of a scroll: not the user
        f.at(200);
        QVERIFY(f.follow.followBottom());
        f.follow.phaseChanged(ScrollPhase::idle);
        f.at(0);
        f.advance(1500ms); // past every pass and its window
        const auto passes = f.scrolls.size();
        f.follow.phaseChanged(ScrollPhase::interacting);
        f.at(90); // inside the zone
        QVERIFY(f.follow.followBottom());
        f.at(200);
        QVERIFY(!f.follow.followBottom());
        f.follow.followIfPinned();
        QCOMPARE(f.scrolls.size(), passes); // detached: nothing scrolls on its own
        f.follow.phaseChanged(ScrollPhase::idle);
        QVERIFY(!f.follow.followBottom());
        f.at(50); // scrolled back into the zone by hand
        QVERIFY(f.follow.followBottom());
    }

    void aSendHoldsOffDetachingFor1200Ms() {
        FollowFixture f;
        f.follow.armSendPin();
        f.advance(1000ms);
        f.follow.phaseChanged(ScrollPhase::interacting);
        f.at(300);
        QVERIFY(f.follow.followBottom()); // the last pass at 750 ms moved the window to 1650 ms
    }

    void aWheelTurnCountsAsTheUsersHandFor150Ms() {
        FollowFixture f;
        f.advance(1000ms);
        f.follow.userNudged();
        QVERIFY(f.follow.userScrollActive());
        f.at(300);
        QVERIFY(!f.follow.followBottom());
        f.advance(149ms);
        QVERIFY(f.follow.userScrollActive());
        f.advance(2ms);
        QVERIFY(!f.follow.userScrollActive());
        // Our own scroll is not a nudge: within its window a nudge changes nothing.
        f.follow.lockToLatest();
        f.follow.userNudged();
        QVERIFY(!f.follow.userScrollActive());
        QVERIFY(f.follow.followBottom());
    }

    // A key that scrolls away from the bottom ends following at once, even just after a scroll of
    // our own, so a row that changes size does not bring the list back; within the bottom zone
    // following holds.
    void aKeyScrollAwayFromTheBottomEndsFollowingAtOnce() {
        FollowFixture f;
        f.advance(1000ms);
        f.follow.lockToLatest();
        f.main->runPending();
        const std::size_t scrolled = f.scrolls.size();
        f.follow.userNudged();
        f.at(40);
        f.follow.userKeyScrolled();
        QVERIFY(f.follow.followBottom());
        f.follow.userNudged();
        f.at(600);
        f.follow.userKeyScrolled();
        QVERIFY(!f.follow.followBottom());
        f.follow.geometryChanged(4000 - 600, 5200, 1000);
        f.advance(1000ms);
        QCOMPARE(f.scrolls.size(), scrolled);
    }

    // Cards that come above a list detached from the bottom, while it keeps its place, leave its
    // estimate of the content behind its position for a moment: that report, past the end, neither
    // brings following back nor scrolls; coming back to the bottom does.
    void aPositionPastTheContentsEndIsNoReturnToTheBottom() {
        FollowFixture f;
        f.advance(1000ms);
        f.follow.userNudged();
        f.at(3000);
        f.follow.userKeyScrolled();
        QVERIFY(!f.follow.followBottom());
        f.advance(1000ms);
        const std::size_t scrolled = f.scrolls.size();
        f.follow.geometryChanged(8000, 5000, 1000);
        f.advance(1000ms);
        QVERIFY(!f.follow.followBottom());
        QCOMPARE(f.scrolls.size(), scrolled);
        f.follow.geometryChanged(11000, 12000, 1000);
        QVERIFY(f.follow.followBottom());
    }

    // A long answer grows below the window while following: one scroll per turn of the GUI thread
    // keeps it in view, and the detach window does not move, so a drag still detaches.
    void growthOfTheLastBodyKeepsTheBottomInView() {
        FollowFixture f;
        f.advance(1000ms);
        const Date window = f.follow.suppressGeometryDetachUntil();
        f.follow.handle(FollowEvent::followInstant);
        f.follow.handle(FollowEvent::followInstant);
        f.follow.handle(FollowEvent::followInstant);
        QVERIFY(f.scrolls.empty());
        f.main->runPending();
        QCOMPARE(f.scrolls.size(), 1u);
        QCOMPARE(f.follow.suppressGeometryDetachUntil(), window);
        f.follow.phaseChanged(ScrollPhase::interacting);
        f.at(200);
        QVERIFY(!f.follow.followBottom());
        f.follow.handle(FollowEvent::followInstant);
        f.main->runPending();
        QCOMPARE(f.scrolls.size(), 1u);
    }

    // Rows laid out after a scroll grow the content under a following list: it scrolls back once
    // per turn; moves of the list alone, or a detached list, do not scroll.
    void growthReportedByTheListKeepsAFollowingListAtTheBottom() {
        FollowFixture f;
        f.advance(1000ms);
        f.at(0);
        f.follow.geometryChanged(4000, 5300, 1000);
        f.follow.geometryChanged(4000, 5600, 1000);
        f.main->runPending();
        QCOMPARE(f.scrolls.size(), 1u);
        QVERIFY(f.follow.followBottom());
        f.follow.geometryChanged(4200, 5600, 1000); // a move, not a change of size
        f.follow.geometryChanged(4200, 5600, 700);  // the view shrank
        f.main->runPending();
        QCOMPARE(f.scrolls.size(), 2u);

        f.follow.geometryChanged(4600, 5600, 1000);
        f.follow.phaseChanged(ScrollPhase::interacting);
        f.follow.geometryChanged(4000, 5600, 1000);
        QVERIFY(!f.follow.followBottom());
        f.follow.phaseChanged(ScrollPhase::idle);
        f.follow.geometryChanged(4000, 6000, 1000);
        f.main->runPending();
        QCOMPARE(f.scrolls.size(), 2u);
    }

    void theSendPinWrapsWithoutPinning() {
        FollowFixture f;
        f.follow.setSendPinGeneration(std::numeric_limits<std::uint64_t>::max());
        f.advance(1100ms);
        f.scrolls.clear();
        f.follow.armSendPin();
        QCOMPARE(f.follow.sendPinGeneration(), 0u);
        f.advance(1100ms);
        QVERIFY(f.scrolls.empty());
        f.follow.armSendPin();
        QCOMPARE(f.follow.sendPinGeneration(), 1u);
        f.advance(1100ms);
        QCOMPARE(f.scrolls.size(), 6u);
    }

    void theListShorterThanItsViewIsNearTheBottom() {
        FollowFixture f;
        f.follow.geometryChanged(0, 300, 1000);
        QVERIFY(f.follow.isNearBottom());
    }

    // Rows: a prompt, its answer, a prompt, a group of calls and an answer, a prompt and its answer.
    static std::vector<StickyPromptTracker::Row> stickyRows() {
        return {{"e:u1", "u1"}, {"e:a1", {}},   {"e:u2", "u2"}, {"vg:t1", {}},
                {"e:a2", {}},   {"e:u3", "u3"}, {"e:a3", {}}};
    }

    void stickyPrompt_data() {
        QTest::addColumn<QString>("top");
        QTest::addColumn<double>("cardTop");
        QTest::addColumn<QString>("pinned");
        QTest::newRow("above the first row") << "" << 0.0 << "";
        QTest::newRow("the first prompt wholly in view") << "e:u1" << 20.0 << "";
        QTest::newRow("the first prompt's top on the top edge") << "e:u1" << 0.0 << "";
        QTest::newRow("the first prompt's top 1 px above") << "e:u1" << -1.0 << "u1";
        QTest::newRow("inside the first answer") << "e:a1" << -300.0 << "u1";
        QTest::newRow("the second prompt's top 12 px below the top") << "e:u2" << 12.0 << "u1";
        QTest::newRow("the second prompt's top passed") << "e:u2" << -5.0 << "u2";
        QTest::newRow("inside a group") << "vg:t1" << -40.0 << "u2";
        QTest::newRow("inside the last answer") << "e:a3" << -900.0 << "u3";
    }
    void stickyPrompt() {
        QFETCH(QString, top);
        QFETCH(double, cardTop);
        QFETCH(QString, pinned);
        StickyPromptTracker tracker;
        tracker.setRows(stickyRows());
        tracker.setTopRow(top.toStdString(), cardTop);
        QCOMPARE(QString::fromStdString(tracker.scrolledPast().value_or("")), pinned);
    }

    // The rows change under the row at the top: a prompt folded in above it is pinned at once, and a
    // top row the list has dropped keeps the pinned prompt while that prompt is still in the list.
    void stickyPromptFollowsTheRowsUnderTheTop() {
        StickyPromptTracker tracker;
        tracker.setRows(stickyRows());
        tracker.setTopRow("e:a3", -100);
        QCOMPARE(tracker.scrolledPast(), std::optional<std::string>("u3"));
        std::vector<StickyPromptTracker::Row> rows = stickyRows();
        rows.insert(rows.end() - 1, {"e:u4", "u4"});
        QVERIFY(tracker.setRows(rows));
        QCOMPARE(tracker.scrolledPast(), std::optional<std::string>("u4"));
        rows.pop_back(); // the top row goes
        QVERIFY(!tracker.setRows(rows));
        QCOMPARE(tracker.scrolledPast(), std::optional<std::string>("u4"));
        rows.pop_back(); // and the pinned prompt with it
        QVERIFY(tracker.setRows(rows));
        QCOMPARE(tracker.scrolledPast(), std::nullopt);
        tracker.setTopRow("e:a1", -10);
        QCOMPARE(tracker.scrolledPast(), std::optional<std::string>("u1"));
        QVERIFY(tracker.reset());
        QCOMPARE(tracker.scrolledPast(), std::nullopt);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_scrollfollow, ScrollFollowTest)
#include "tst_scrollfollow.moc"
