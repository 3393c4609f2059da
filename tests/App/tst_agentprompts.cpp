// The agent side's notifications as the model shows them, and the user's answers: each answer
// reaches exactly the request it names, questions wait their turn, plans reach their session, and
// dashboard patches keep the session list in order.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "HarnessPump.hpp"

#include "App/DashboardPatchRules.hpp"
#include "Engine/Publishing/SessionDashboardNotification.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Tools/PlanMode/PlanReady.hpp"
#include "Tools/ToolNotifications.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <future>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(kestrune::AgentRuntimeState)

namespace {

PermissionRequest permission(std::string id, std::string sessionId) {
    return PermissionRequest(std::move(id), std::move(sessionId), "run_terminal", "make", "make all", false);
}

std::vector<AskUserQuestion> oneQuestion(std::string text) {
    return {AskUserQuestion{"q1", std::move(text), std::nullopt, {{"o1", "Yes", "", std::nullopt}}, false}};
}

// Ends, when a check fails early, every wait a test started, so no thread outlives it.
struct StopOnExit {
    std::stop_source& stop;
    ~StopOnExit() { stop.request_stop(); }
};

bool isAnswered(const std::future<AskUserAnswers>& answers) {
    return answers.wait_for(0s) == std::future_status::ready;
}

// An app over stored sessions, started, whose rows are in list order.
struct SessionsApp {
    explicit SessionsApp(int sessions) {
        app.model->bootstrap();
        app.pump();
        const std::string workspace = (app.home.root() / "ws").string();
        std::filesystem::create_directories(workspace);
        for (int i = 0; i < sessions; ++i) {
            app.core->sessions().createSession(workspace, "zori-4");
        }
        app.model->bootstrap();
        app.pump();
        for (const DashboardRow& row : app.model->rows()->rows()) {
            ids.push_back(row.id);
        }
    }

    bool select(const std::string& id) {
        app.model->selectSession(QString::fromStdString(id));
        return pumpUntil(app,
                         [&] { return app.model->boundSession() && app.model->boundSession()->id() == id; });
    }

    const DashboardRow* row(const std::string& id) const {
        for (const DashboardRow& row : app.model->rows()->rows()) {
            if (row.id == id) {
                return &row;
            }
        }
        return nullptr;
    }

    void postPatch(SessionDashboardNotification patch) {
        app.core->eventBus()->post(std::string(SessionDashboardNotification::name), std::move(patch));
    }

    std::optional<PendingPlanApproval> shownApproval() const {
        const auto& shown = app.model->activeSessionSnapshot();
        return shown ? shown->pendingPlanApproval : std::nullopt;
    }

    AppHarness app;
    std::vector<std::string> ids;
};

SessionDashboardNotification patchFor(const DashboardRow& row, std::uint64_t seq) {
    SessionDashboardNotification patch;
    patch.sessionId = row.id;
    patch.seq = seq;
    patch.state = row.state;
    patch.activityLine = row.activityLine;
    patch.model = row.modelId;
    patch.title = row.title;
    patch.cwd = row.cwd;
    patch.updatedAt = row.updatedAt;
    patch.contextTokens = row.contextTokensUsed;
    return patch;
}

} // namespace

class AgentPromptsTest : public QObject {
    Q_OBJECT

  private slots:
    // The state a patch shows: a running warm session overrides it, a working state without a turn is
    // completed, and a finished session's in-turn line becomes its settled word.
    void patchedRows_data() {
        QTest::addColumn<AgentRuntimeState>("state");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("warm"); // 0 none, 1 running, 2 idle with "Ready"
        QTest::addColumn<AgentRuntimeState>("shownState");
        QTest::addColumn<QString>("shownLine");
        QTest::addColumn<bool>("settled");
        using S = AgentRuntimeState;
        QTest::newRow("working, no turn")
            << S::working << "Thinking…" << false << 0 << S::completed << "Done" << true;
        QTest::newRow("working, a turn")
            << S::working << "Thinking…" << true << 0 << S::working << "Thinking…" << false;
        QTest::newRow("idle, running flag")
            << S::idle << "Calling read_file…" << true << 0 << S::working << "Calling read_file…" << false;
        QTest::newRow("inactive") << S::inactive << "Thinking…" << false << 0 << S::inactive
                                  << "Viewing history" << false;
        QTest::newRow("failed") << S::failed << "Thinking…" << false << 0 << S::failed << "Failed" << true;
        QTest::newRow("settled line kept") << S::idle << "Ready" << false << 0 << S::idle << "Ready" << true;
        QTest::newRow("warm and running")
            << S::idle << "Done" << false << 1 << S::working << "Writing tests…" << false;
        QTest::newRow("warm, at rest")
            << S::working << "Thinking…" << false << 2 << S::idle << "Ready" << true;
    }

    void patchedRows() {
        QFETCH(AgentRuntimeState, state);
        QFETCH(QString, line);
        QFETCH(bool, running);
        QFETCH(int, warm);
        QFETCH(AgentRuntimeState, shownState);
        QFETCH(QString, shownLine);
        QFETCH(bool, settled);
        SessionDashboardNotification patch;
        patch.sessionId = "s";
        patch.state = state;
        patch.activityLine = line.toStdString();
        patch.isRunning = running;
        patch.contextTokens = -5;
        SessionSnapshot snapshot;
        snapshot.isRunning = warm == 1;
        snapshot.state = warm == 1 ? AgentRuntimeState::working : AgentRuntimeState::idle;
        snapshot.activityLine = warm == 1 ? "Writing tests…" : "Ready";
        const DashboardPatchRules::PatchedRow patched =
            DashboardPatchRules::patchedRow(patch, warm ? &snapshot : nullptr);
        QCOMPARE(patched.row.state, shownState);
        QCOMPARE(QString::fromStdString(patched.row.activityLine), shownLine);
        QCOMPARE(patched.settled, settled);
        QCOMPARE(patched.row.contextTokensUsed, 0);
    }

    // Patches of one session apply in `seq` order: an older or repeated one is dropped, 0 is always
    // applied and never remembered.
    void dashboardPatchesApplyInOrder() {
        SessionsApp sessions(3);
        AppHarness& app = sessions.app;
        const std::string id = sessions.ids[2];
        DashboardRow row = *sessions.row(id);
        struct Step {
            std::uint64_t seq;
            const char* title;
            const char* shown;
        };
        const Step steps[] = {
            {7, "seven", "seven"}, {5, "five", "seven"},  {7, "seven again", "seven"},
            {0, "zero", "zero"},   {8, "eight", "eight"},
        };
        for (const Step& step : steps) {
            row.title = step.title;
            sessions.postPatch(patchFor(row, step.seq));
            app.pump();
            QCOMPARE(sessions.row(id)->title, std::string(step.shown));
        }
        // A session forgotten (deactivated) counts from the start again.
        app.model->forgetSession(id);
        row.title = "after";
        sessions.postPatch(patchFor(row, 1));
        app.pump();
        QCOMPARE(sessions.row(id)->title, std::string("after"));
    }

    // A settled patch of a session not shown reloads its row from the manager and drops a cached
    // snapshot; a patch of the selected session only changes its row; an unknown session is reloaded.
    void settledPatchesReloadTheRowButNotForTheSelectedSession() {
        SessionsApp sessions(3);
        AppHarness& app = sessions.app;
        QVERIFY(sessions.select(sessions.ids[0]));
        SessionSnapshot cached;
        cached.summary = SessionSummary(SessionInfo{sessions.ids[2], "/w"}, "zori-4", Date{}, Date{});
        app.model->cacheSnapshot(cached);

        // Settled, yet only the row changes: no reload brings the manager's title back.
        DashboardRow selected = *sessions.row(sessions.ids[0]);
        selected.title = "Renamed live";
        selected.state = AgentRuntimeState::completed;
        const std::size_t cachedCards = app.model->snapshotCache().at(sessions.ids[0]).scrollback.size();
        sessions.postPatch(patchFor(selected, 100));
        app.pump();
        QCOMPARE(sessions.row(sessions.ids[0])->title, std::string("Renamed live"));
        QCOMPARE(app.model->snapshotCache().at(sessions.ids[0]).scrollback.size(), cachedCards);

        DashboardRow other = *sessions.row(sessions.ids[2]);
        other.title = "Renamed by patch";
        other.state = AgentRuntimeState::completed;
        sessions.postPatch(patchFor(other, 101));
        app.manualMain->runPending();
        QCOMPARE(sessions.row(sessions.ids[2])->title, std::string("Renamed by patch"));
        app.pump();
        QVERIFY(!app.model->snapshotCache().contains(sessions.ids[2]));
        // The reload took the manager's row: the session never changed its title on disk.
        QVERIFY(sessions.row(sessions.ids[2])->title != "Renamed by patch");

        SessionDashboardNotification unknown = patchFor(other, 102);
        unknown.sessionId = "not-listed";
        const std::size_t rows = app.model->rows()->rows().size();
        sessions.postPatch(unknown);
        app.pump();
        QCOMPARE(app.model->rows()->rows().size(), rows);
        QVERIFY(!sessions.row("not-listed"));
    }

    // The status line shows the refresh only over its own texts (none yet, "Ready…", "Signed in…"),
    // and settles by the account afterwards.
    void tokenRefreshTexts_data() {
        QTest::addColumn<QString>("start"); // "fresh", "ready" (an API key) or "signed out"
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty") << "fresh"
                               << ""
                               << "Refreshing session…"
                               << "Sign in required";
        QTest::newRow("ready") << "ready"
                               << "Ready"
                               << "Refreshing session…"
                               << "Ready";
        QTest::newRow("another text") << "signed out"
                                      << "Signed out"
                                      << "Signed out"
                                      << "Signed out";
    }

    void tokenRefreshTexts() {
        QFETCH(QString, start);
        QFETCH(QString, before);
        QFETCH(QString, during);
        QFETCH(QString, after);
        AppHarness::Setup setup;
        if (start != "fresh") {
            setup.services = [](CoreServices& core) { core.auth()->saveAPIKey("sk-test"); };
        }
        AppHarness app(setup);
        AppModel& model = *app.model;
        if (start != "fresh") {
            model.bootstrap();
            app.pump();
        }
        if (start == "signed out") {
            model.signOut(false);
            app.pump();
        }
        QCOMPARE(model.statusMessage(), before);
        QSignalSpy refreshing(&model, &AppModel::isRefreshingTokenChanged);
        const auto post = [&](bool isRefreshing) {
            app.core->eventBus()->post(std::string(AuthService::tokenRefreshNotification),
                                       TokenRefreshNotice{isRefreshing});
            app.pump();
        };
        post(true);
        QVERIFY(model.isRefreshingToken());
        QCOMPARE(model.statusMessage(), during);
        post(false);
        QVERIFY(!model.isRefreshingToken());
        QCOMPARE(model.statusMessage(), after);
        QCOMPARE(refreshing.count(), 2);
    }

    // Two requests: the first answered, the second shown next; an answer meant for a request the
    // broker took back (its turn cancelled) while the sheet still showed it answers nothing.
    void permissionAnswersReachOnlyTheirRequest() {
        AppHarness app;
        AppModel& model = *app.model;
        PermissionBroker& broker = *app.core->permissionBroker();
        auto a = broker.submit(permission("A", "s1"));
        auto b = broker.submit(permission("B", "s2"));
        app.pump();
        QCOMPARE(model.pendingPermission().id(), QStringLiteral("A"));
        model.answerPermission(QStringLiteral("A"), Enums::PermissionDecision::AllowOnce);
        QVERIFY(!model.pendingPermission().present());
        QCOMPARE(a->wait(), PermissionDecision::allowOnce);
        app.pump();
        QCOMPARE(model.pendingPermission().id(), QStringLiteral("B"));

        auto c = broker.submit(permission("C", "s1"));
        app.pump();
        broker.withdraw("B");
        // The sheet answers B after the broker took it back but before the model heard of it.
        app.main->post([&] {
            QCOMPARE(model.pendingPermission().id(), QStringLiteral("B"));
            model.answerPermission(QStringLiteral("B"), Enums::PermissionDecision::AlwaysAllowAll);
        });
        app.pump();
        QCOMPARE(b->wait(), PermissionDecision::reject);
        QVERIFY(!c->isResolved());
        QCOMPARE(model.pendingPermission().id(), QStringLiteral("C"));
        model.answerPermission(QStringLiteral("C"), Enums::PermissionDecision::Reject);
        QCOMPARE(c->wait(), PermissionDecision::reject);
    }

    // The sheets read the prompts and answer them from QML.
    void theSheetsReadAndAnswerFromQml() {
        AppHarness app;
        PermissionBroker& broker = *app.core->permissionBroker();
        auto asked = broker.submit(permission("A", "s1"));
        app.pump();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kestrune.App\nQtObject {\n"
                          "  property bool shown: AppModel.pendingPermission.present\n"
                          "  property string tool: AppModel.pendingPermission.toolName\n"
                          "  property bool asking: AppModel.pendingAskUser.present\n"
                          "  function allow() { AppModel.answerPermission(AppModel.pendingPermission.id, "
                          "Enums.AllowOnce) }\n"
                          "}",
                          QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> sheet(component.create());
        QVERIFY(sheet->property("shown").toBool());
        QCOMPARE(sheet->property("tool").toString(), QStringLiteral("run_terminal"));
        QVERIFY(!sheet->property("asking").toBool());
        QMetaObject::invokeMethod(sheet.get(), "allow");
        QCOMPARE(asked->wait(), PermissionDecision::allowOnce);
        QVERIFY(!sheet->property("shown").toBool());
    }

    // Questions from two sessions wait their turn: the oldest is shown until answered or withdrawn.
    void questionsAreShownFirstInFirstOut() {
        AppHarness app;
        AppModel& model = *app.model;
        AskUserBridge& bridge = *app.core->tools().askUser();
        std::size_t announced = 0;
        app.core->eventBus()->subscribe(std::string(ToolNotifications::askUser),
                                        [&](const std::any&) { ++announced; });
        std::stop_source giveUp;
        std::stop_source cancelSecond;
        std::future<AskUserAnswers> first;
        std::future<AskUserAnswers> second;
        std::future<AskUserAnswers> third;
        std::stop_callback cancelsSecond(giveUp.get_token(), [&] { cancelSecond.request_stop(); });
        StopOnExit ending{giveUp};
        const auto ask = [&](const char* session, const char* text, std::stop_token stop) {
            const std::size_t before = announced;
            auto answers = std::async(std::launch::async, [&bridge, session, text, stop] {
                return bridge.request(session, oneQuestion(text), stop);
            });
            pumpUntil(app, [&] { return announced == before + 1; });
            return answers;
        };
        first = ask("s1", "First?", giveUp.get_token());
        QVERIFY(model.pendingAskUser().present());
        const QString firstId = model.pendingAskUser().id();
        second = ask("s2", "Second?", cancelSecond.get_token());
        third = ask("s1", "Third?", giveUp.get_token());
        app.pump();
        QCOMPARE(model.pendingAskUser().id(), firstId);
        QCOMPARE(model.pendingAskUser().sessionId(), QStringLiteral("s1"));

        model.answerAskUser(firstId, {{"q1", QStringList{"Yes"}}});
        QCOMPARE(first.get(), (AskUserAnswers{{"q1", {"Yes"}}}));
        QVERIFY(pumpUntil(app, [&] { return model.pendingAskUser().id() != firstId; }));
        QCOMPARE(model.pendingAskUser().sessionId(), QStringLiteral("s2"));

        // The second's turn is cancelled: the third comes up; its Cancel answers with nothing.
        cancelSecond.request_stop();
        QVERIFY(second.get().empty());
        QVERIFY(pumpUntil(app, [&] { return model.pendingAskUser().sessionId() == QStringLiteral("s1"); }));
        QVERIFY(!isAnswered(third));
        QVERIFY(model.pendingAskUser().questions().size() == 1);
        model.answerAskUser(model.pendingAskUser().id(), {});
        QVERIFY(third.get().empty());
        app.pump();
        QVERIFY(!model.pendingAskUser().present());
    }

    // Yes while terminal tools are already on: the command runs, the status says so, the switch does
    // not notify again.
    void terminalToolsYesWhileOn() {
        AppHarness app;
        AppModel& model = *app.model;
        model.setShellToolsEnabled(false);
        TerminalToolsEnableBroker& broker = *app.core->terminalToolsBroker();
        std::stop_source giveUp;
        auto ran =
            std::async(std::launch::async, [&] { return broker.requestEnable("make", giveUp.get_token()); });
        StopOnExit ending{giveUp};
        QVERIFY(pumpUntil(app, [&] { return model.pendingEnableTerminalTools().present(); }));
        QCOMPARE(model.pendingEnableTerminalTools().commandPreview(), QStringLiteral("make"));
        model.setShellToolsEnabled(true);
        QSignalSpy switched(&model, &AppModel::shellToolsEnabledChanged);
        model.answerEnableTerminalTools(model.pendingEnableTerminalTools().id(), true);
        QVERIFY(ran.get());
        QCOMPARE(switched.count(), 0);
        QCOMPARE(model.statusMessage(), QStringLiteral("Terminal tools enabled · full access (Direct)"));
        QVERIFY(!model.pendingEnableTerminalTools().present());
    }

    // The sheet of a request withdrawn and replaced closes late: its "no" declines nothing newer.
    void anOlderSheetClosingDoesNotDeclineANewerRequest() {
        AppHarness app;
        AppModel& model = *app.model;
        model.setShellToolsEnabled(false);
        TerminalToolsEnableBroker& broker = *app.core->terminalToolsBroker();
        std::stop_source stopFirst;
        auto first = std::async(std::launch::async,
                                [&] { return broker.requestEnable("make", stopFirst.get_token()); });
        StopOnExit endingFirst{stopFirst};
        QVERIFY(pumpUntil(app, [&] { return model.pendingEnableTerminalTools().present(); }));
        const QString firstId = model.pendingEnableTerminalTools().id();
        stopFirst.request_stop();
        QVERIFY(!first.get());
        QVERIFY(pumpUntil(app, [&] { return !model.pendingEnableTerminalTools().present(); }));
        std::stop_source giveUp;
        auto second = std::async(std::launch::async,
                                 [&] { return broker.requestEnable("make test", giveUp.get_token()); });
        StopOnExit ending{giveUp};
        QVERIFY(pumpUntil(app, [&] { return model.pendingEnableTerminalTools().present(); }));
        const QString secondId = model.pendingEnableTerminalTools().id();

        model.answerEnableTerminalTools(firstId, false);
        QCOMPARE(model.pendingEnableTerminalTools().id(), secondId);
        QCOMPARE(broker.waitingCount(), 1u);
        model.answerEnableTerminalTools(secondId, false);
        QVERIFY(!second.get());
        QVERIFY(!model.shellToolsEnabled());
    }

    void unusablePayloads() {
        AppHarness app;
        AppModel& model = *app.model;
        app.core->permissionBroker()->submit(permission("A", "s1"));
        app.pump();
        QVERIFY(model.pendingPermission().present());
        QSignalSpy plan(&model, &AppModel::pendingPlanChanged);
        EventBus& bus = *app.core->eventBus();
        bus.post(std::string(ToolNotifications::planReady), std::string("not a notice"));
        bus.post(std::string(ToolNotifications::askUser), 42);
        bus.post(std::string(SessionDashboardNotification::name), std::string("s1"));
        bus.post(std::string(ToolNotifications::permission));
        app.pump();
        QCOMPARE(plan.count(), 0);
        QVERIFY(!model.pendingAskUser().present());
        QVERIFY(!model.pendingPermission().present()); // a request without a payload clears it
    }

    // A plan reaches its session however open it is: bound, warm, or only live in the manager.
    void plansReachTheirSession() {
        SessionsApp sessions(5);
        AppHarness& app = sessions.app;
        QVERIFY(sessions.select(sessions.ids[0]));
        EventBus& bus = *app.core->eventBus();
        QSignalSpy planChanged(app.model.get(), &AppModel::pendingPlanChanged);

        bus.post(std::string(ToolNotifications::planReady), PlanReadyNotice{sessions.ids[0], "Plan A", true});
        app.pump();
        QCOMPARE(sessions.shownApproval()->content, std::string("Plan A"));
        QCOMPARE(app.model->pendingPlan().sessionId, QString::fromStdString(sessions.ids[0]));
        // The same plan again: no new revision, yet the prompt notifies again.
        bus.post(std::string(ToolNotifications::planReady), PlanReadyNotice{sessions.ids[0], "Plan A", true});
        app.pump();
        QCOMPARE(planChanged.count(), 2);
        QCOMPARE(sessions.shownApproval()->revision, 1u);

        // Warm (a neighbour of the selected session), not selected: parked there, then selected.
        QVERIFY(app.model->warmSessions().contains(sessions.ids[1]));
        bus.post(std::string(ToolNotifications::planReady), PlanReadyNotice{sessions.ids[1], "Plan B", true});
        QVERIFY(pumpUntil(app, [&] {
            return app.model->selectedSessionId().toStdString() == sessions.ids[1] &&
                   sessions.shownApproval() && sessions.shownApproval()->content == "Plan B";
        }));

        // Live in the manager only (its turn wrote the plan): opened, bound, and shown with the plan.
        const std::string far = sessions.ids[4];
        QVERIFY(!app.model->warmSessions().contains(far));
        app.manager->openSession(far);
        bus.post(std::string(ToolNotifications::planReady), PlanReadyNotice{far, "Plan E", false});
        QVERIFY(pumpUntil(app, [&] {
            return app.model->boundSession() && app.model->boundSession()->id() == far &&
                   sessions.shownApproval() && sessions.shownApproval()->content == "Plan E";
        }));
        QVERIFY(!sessions.shownApproval()->hasPlan);
    }

    // A decision on a revision the session has replaced changes nothing but the shown snapshot, and
    // says the plan changed; on the revision shown it acts.
    void aStalePlanDecisionChangesNothing() {
        SessionsApp sessions(2);
        AppHarness& app = sessions.app;
        const std::string id = sessions.ids[0];
        QVERIFY(sessions.select(id));
        EventBus& bus = *app.core->eventBus();
        bus.post(std::string(ToolNotifications::planReady), PlanReadyNotice{id, "Plan 1", true});
        app.pump();
        const PendingPlanApproval seen = *sessions.shownApproval();
        bus.post(std::string(ToolNotifications::planReady), PlanReadyNotice{id, "Plan 2", true});
        app.pump();
        QCOMPARE(sessions.shownApproval()->revision, 2u);

        app.model->abandonPlan(QString::fromStdString(id), QString::fromStdString(seen.id), seen.revision);
        app.pump();
        QCOMPARE(app.model->statusMessage(), QStringLiteral("Plan changed — review it again"));
        QCOMPARE(sessions.shownApproval()->content, std::string("Plan 2"));
        QVERIFY(!app.model->pendingPlan().present);

        // For another session, or one not open: nothing.
        app.model->abandonPlan(QStringLiteral("not-open"), QString::fromStdString(seen.id), 2);
        app.pump();
        QVERIFY(sessions.shownApproval());

        app.model->abandonPlan(QString::fromStdString(id), QString::fromStdString(seen.id), 2);
        app.pump();
        QVERIFY(!sessions.shownApproval());
    }
};

KESTRUNE_APP_TEST_MAIN(tst_agentprompts, AgentPromptsTest)
#include "tst_agentprompts.moc"
