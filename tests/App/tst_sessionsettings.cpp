// The bound session's mode, model and effort: shown at once, then applied by the session, the
// last of several quick changes winning.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"

#include <QSignalSpy>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// The shown snapshot in `mode` (with plan mode on for plan), as if the session had published it.
void showMode(AppModel& model, SessionAgentMode mode) {
    // Works on a copy of the snapshot already shown, so a session must be showing first: with no
    // active snapshot this dereference is undefined.
    SessionSnapshot shown = *model.activeSessionSnapshot();
    shown.agentMode = mode;
    shown.planModeActive = isPlan(mode);
    // The mode's own permission mode where it has one, else ask, so the three mode fields of the
    // snapshot agree with each other.
    shown.permissionMode = permissionMode(mode).value_or(PermissionMode::ask);
    model.setActiveSessionSnapshot(shown);
}

// What the session itself holds, as against the model's active snapshot. Comparing the two tells a
// change that is only shown from one that is applied. It needs a bound session, so call it after
// show().
std::shared_ptr<const SessionSnapshot> sessionState(ScriptedSessions& app) {
    return app.app.model->boundSession()->snapshot();
}

} // namespace

// Most tests show session 0, change a setting, check the model at once, then pump and check the
// session. Each builds its own ScriptedSessions, so no setting carries over between tests.
// Q_OBJECT in a .cpp file is why the .moc is included at the end.
class SessionSettingsTest : public QObject {
    Q_OBJECT

  private slots:
    // The rows walk the whole ring: normal, plan, auto, alwaysApprove and back to normal.
    void cycleMovesOnFromTheShownMode_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("next");
        QTest::newRow("normal") << "normal"
                                << "plan";
        QTest::newRow("plan") << "plan"
                              << "auto";
        QTest::newRow("auto") << "auto"
                              << "alwaysApprove";
        QTest::newRow("always approve") << "alwaysApprove"
                                        << "normal";
        // An empty string stands for no snapshot at all; the cycle then starts as if from normal,
        // giving plan.
        QTest::newRow("no snapshot") << ""
                                     << "plan";
    }
    void cycleMovesOnFromTheShownMode() {
        QFETCH(QString, shown);
        QFETCH(QString, next);
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        if (shown.isEmpty()) {
            // Only the snapshot goes; the session stays bound, so the new mode must still reach it
            // after the pump below.
            model.setActiveSessionSnapshot(std::nullopt);
        } else {
            // Dereferenced unchecked, so the strings in the data rows must be raw values of
            // SessionAgentMode.
            showMode(model, *fromRawValue<SessionAgentMode>(shown.toStdString()));
        }
        model.cycleAgentMode();
        QCOMPARE(model.sessionChrome().agentMode, next);
        QCOMPARE(model.sessionChrome().planModeActive, next == QStringLiteral("plan"));
        // In the row without a snapshot there may be none to dereference, so only the toolbar and
        // the session are checked there.
        if (!shown.isEmpty()) {
            QCOMPARE(rawValue(model.activeSessionSnapshot()->agentMode), next.toStdString());
            QCOMPARE(rawValue(model.snapshotCache().at(app.ids[0]).agentMode), next.toStdString());
        }
        app.app.pump();
        QCOMPARE(rawValue(sessionState(app)->agentMode), next.toStdString());
    }

    // Plan lies over the permission mode and does not replace it: turning plan on keeps
    // alwaysApprove, and choosing auto then changes the permission alone, leaving the agent mode
    // at plan.
    void thePermissionModeWhilePlanIsOnKeepsPlanShown() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        model.setPermissionMode(QStringLiteral("alwaysApprove"));
        model.setAgentMode(QStringLiteral("plan"));
        QCOMPARE(model.sessionChrome().permissionMode, QStringLiteral("alwaysApprove"));
        model.setPermissionMode(QStringLiteral("auto"));
        QCOMPARE(model.sessionChrome().agentMode, QStringLiteral("plan"));
        QCOMPARE(model.sessionChrome().permissionMode, QStringLiteral("auto"));
        QVERIFY(model.sessionChrome().planModeActive);
        QVERIFY(model.activeSessionSnapshot()->planModeActive);
        app.app.pump();
        const auto state = sessionState(app);
        QCOMPARE(state->agentMode, SessionAgentMode::plan);
        QCOMPARE(state->permissionMode, PermissionMode::auto_);
        QVERIFY(state->planModeActive);

        // Leaving plan for normal sets the permission to ask; the auto chosen during plan is not
        // kept.
        model.setAgentMode(QStringLiteral("normal"));
        QCOMPARE(model.sessionChrome().permissionMode, QStringLiteral("ask"));
        QVERIFY(!model.sessionChrome().planModeActive);
    }

    // Before the session has stored anything: the toolbar, the active snapshot, the snapshot cache
    // and, for the model, the row.
    void aModelOrEffortChangeIsShownBeforeTheSessionAnswers() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        const std::string id = app.ids[0];

        model.setModel(QStringLiteral("zori-9"));
        QCOMPARE(model.sessionChrome().modelId, QStringLiteral("zori-9"));
        QCOMPARE(model.activeSessionSnapshot()->model, std::string("zori-9"));
        QCOMPARE(model.activeSessionSnapshot()->summary.currentModelId, std::string("zori-9"));
        QCOMPARE(model.snapshotCache().at(id).model, std::string("zori-9"));
        QCOMPARE(model.rows()->rows().front().modelId, std::string("zori-9"));
        QVERIFY(sessionState(app)->model != "zori-9");

        // The spy starts after the model change, which did alter the row, so it counts the effort
        // change alone. That one must leave the rows untouched.
        QSignalSpy rowChanges(model.rows(), &QAbstractItemModel::dataChanged);
        model.setReasoningEffort(QStringLiteral("low"));
        QCOMPARE(model.sessionChrome().reasoningEffort, QStringLiteral("low"));
        QCOMPARE(model.activeSessionSnapshot()->reasoningEffort, ReasoningEffort::low);
        QCOMPARE(model.activeSessionSnapshot()->summary.reasoningEffort, std::optional<std::string>("low"));
        QCOMPARE(model.snapshotCache().at(id).reasoningEffort, ReasoningEffort::low);
        QCOMPARE(rowChanges.count(), 0);

        app.app.pump();
        QCOMPARE(model.boundSession()->currentSummary().model, std::string("zori-9"));
        QCOMPARE(sessionState(app)->reasoningEffort, ReasoningEffort::low);
    }

    // Two quick presses each move on from what the first already shows; the session ends on the
    // last value of each setting.
    void quickChangesEndOnTheLastValue() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        model.setModel(QStringLiteral("zori-8"));
        model.setModel(QStringLiteral("zori-9"));
        // Nothing is pumped between the presses. From normal, the first shows plan and the second
        // auto; if the second read the session's stored mode, it would give plan again.
        model.cycleAgentMode();
        model.cycleAgentMode();
        QCOMPARE(model.sessionChrome().agentMode, QStringLiteral("auto"));
        QVERIFY(app.pumpUntil([&] {
            return model.activeSessionSnapshot()->agentMode == SessionAgentMode::auto_ &&
                   model.activeSessionSnapshot()->model == "zori-9";
        }));
        const auto state = sessionState(app);
        QCOMPARE(state->agentMode, SessionAgentMode::auto_);
        QCOMPARE(state->model, std::string("zori-9"));
        QCOMPARE(model.sessionChrome().modelId, QStringLiteral("zori-9"));
    }

    // show() is not called, so no session is bound and every setter must be a no-op.
    void withoutABoundSessionNothingChanges() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QSignalSpy chrome(&model, &AppModel::sessionChromeChanged);
        model.setModel(QStringLiteral("zori-9"));
        model.setReasoningEffort(QStringLiteral("low"));
        model.cycleAgentMode();
        model.setPlanMode(true);
        model.setPermissionMode(QStringLiteral("auto"));
        app.app.pump();
        QCOMPARE(chrome.count(), 0);
        // Comparing with a default SessionChrome also catches a value changed without its signal.
        QCOMPARE(model.sessionChrome(), SessionChrome());
    }
};

KESTRUNE_APP_TEST_MAIN(tst_sessionsettings, SessionSettingsTest)
#include "tst_sessionsettings.moc"
