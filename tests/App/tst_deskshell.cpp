// The desk shell in virtual time over a scripted shown session: the turn-complete banner's raise and
// its 2.2 s on the clock, none after a stop or a rewind, the composer's focus, and the plan panel's
// order on a switch (the new session first, then its approval).
#include "App/ShownSession.hpp"
#include "AppTestRegistry.hpp"
#include "ScreenTestSupport.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Plan/PlanPanelRules.hpp"
#include "UI/Session/Desk/DeskShellModel.hpp"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;
using std::chrono::milliseconds;

namespace {

struct Desk {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    ShownSession shown;
    DeskShellModel desk{{&shown, main, clock}};

    Desk() {
        desk.setSelectedSessionId("a");
        show("a", 0);
        desk.appear();
    }

    void show(const std::string& id, std::int64_t epoch,
              AgentRuntimeState state = AgentRuntimeState::completed, std::vector<std::string> queued = {}) {
        SessionSnapshot snapshot = snapshotWith(id, {});
        snapshot.turnEpoch = epoch;
        snapshot.state = state;
        for (std::size_t i = 0; i < queued.size(); ++i) {
            snapshot.queuedPrompts.push_back(
                QueuedPrompt{.id = "q" + std::to_string(i), .preview = queued[i]});
        }
        shown.show(std::move(snapshot));
    }

    // Moves time on and runs what the timers posted to the GUI thread.
    void advance(int ms) {
        clock->advance(milliseconds(ms));
        main->runPending();
    }
};

} // namespace

class DeskShellTest : public QObject {
    Q_OBJECT

  private slots:
    void twoEpochsOneSecondApartHideTheBanner1point2SecondsAfterTheSecond() {
        Desk d;
        d.show("a", 1);
        QVERIFY(d.desk.showTurnComplete());
        d.advance(1000);
        d.show("a", 2, AgentRuntimeState::working, {"add the tests"});
        QVERIFY(d.desk.showTurnComplete());
        QVERIFY(d.desk.hasNextInQueue());
        QCOMPARE(d.desk.nextPreview(), QStringLiteral("add the tests"));
        d.advance(1199);
        QVERIFY(d.desk.showTurnComplete());
        d.advance(1);
        QVERIFY(!d.desk.showTurnComplete());
        // The second raise's own timer ends later and finds nothing to hide.
        QSignalSpy changed(&d.desk, &DeskShellModel::changed);
        d.advance(1000);
        QCOMPARE(changed.count(), 0);
    }

    void noBannerAfterAStopOrARewind_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("stop") << static_cast<int>(AgentRuntimeState::idle);
        QTest::newRow("rewind of a viewed session") << static_cast<int>(AgentRuntimeState::inactive);
    }
    void noBannerAfterAStopOrARewind() {
        QFETCH(int, state);
        Desk d;
        d.show("a", 1, static_cast<AgentRuntimeState>(state));
        QVERIFY(!d.desk.showTurnComplete());
        QCOMPARE(d.clock->pendingTimerCount(), 0U);
        d.show("a", 2);
        QVERIFY(d.desk.showTurnComplete());
    }

    void aSwitchHidesTheBannerAndFocusesTheComposer() {
        Desk d;
        QSignalSpy focus(&d.desk, &DeskShellModel::focusComposerRequested);
        d.show("a", 1);
        QVERIFY(d.desk.showTurnComplete());
        // The new selection, then its snapshot with finished turns: no banner for those.
        d.desk.setSelectedSessionId("b");
        d.show("b", 5);
        QVERIFY(!d.desk.showTurnComplete());
        QCOMPARE(focus.count(), 2);
        d.show("b", 6);
        QVERIFY(d.desk.showTurnComplete());
    }

    void theComposerWaitsWhileANewSessionIsMade() {
        Desk d;
        QSignalSpy focus(&d.desk, &DeskShellModel::focusComposerRequested);
        d.desk.setSessionDetailLoadingId("new");
        d.shown.show(std::nullopt);
        QCOMPARE(focus.count(), 0);
        d.show("n", 0);
        QCOMPARE(focus.count(), 1);
    }

    // Rule 4 first, then a new approval: a working session's plan opens when its run ends.
    void aSwitchToAWorkingSessionFoldsItsPlanAndOpensItWhenTheRunEnds() {
        using PlanPanelRules::PlanWatch;
        PlanPanelRules::Fold fold;
        const PlanWatch idleA{"a", "", "", false};
        const PlanWatch workingB{"b", "p1", "p1-1-40", true};
        fold.follow(idleA, workingB);
        QVERIFY(!fold.open);
        QVERIFY(fold.foldedForWork);
        PlanWatch doneB = workingB;
        doneB.running = false;
        fold.follow(workingB, doneB);
        QVERIFY(fold.open);

        // An idle session with a plan shows it open at once.
        PlanPanelRules::Fold other;
        other.collapse();
        other.follow(idleA, doneB);
        QVERIFY(other.open);
        QVERIFY(!other.foldedForWork);
        // A session without a plan closes the panel.
        other.follow(doneB, PlanWatch{"c", "", "", false});
        QVERIFY(!other.open);
    }
};

KESTRUNE_APP_TEST_GUILESS_MAIN(tst_deskshell, DeskShellTest)
#include "tst_deskshell.moc"
