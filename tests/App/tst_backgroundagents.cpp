// Background agents and workflow runs over a real session manager and scripted model: the guards
// that refuse an agent, the prompt and title it is started with, the folder it works in, and the
// workflow card and status lines.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"

#include "Support/Files.hpp"
#include "Support/Text.hpp"
#include "Tools/BuiltInToolSet.hpp"
#include "Tools/Subagents/SubagentHost.hpp"
#include "Tools/Workflows/WorkflowStore.hpp"

#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

QVariantMap fileAttachment(const QString& name, const QString& fileURL, const QString& pathReference = {}) {
    QVariantMap attachment{{"id", name}, {"kind", "file"}, {"displayName", name}, {"fileURL", fileURL}};
    if (!pathReference.isEmpty()) {
        attachment.insert("pathReference", pathReference);
    }
    return attachment;
}

// The first message the subagent's model was sent: its folder, then its prompt.
std::string firstSubagentMessage(ScriptedSessions& app) {
    for (const SampleRequest& request : app.backend->requests()) {
        for (const ConversationMessage& message : request.messages) {
            if (message.role == MessageRole::user && startsWith(message.content, "Workspace: ")) {
                return message.content;
            }
        }
    }
    return {};
}

std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

bool shownHasCard(AppModel& model, std::string_view title, std::string_view body) {
    const auto& shown = model.activeSessionSnapshot();
    return shown && std::ranges::any_of(shown->scrollback, [&](const Scrollback::Card& card) {
               return card->title == title && card->body == body;
           });
}

} // namespace

class BackgroundAgentsTest : public QObject {
    Q_OBJECT

  private slots:
    // Each refusal answers false, says why (or nothing for an empty draft) and starts nothing.
    void refusals() {
        const QString unchanged = QStringLiteral("(as before)");
        const struct {
            const char* name;
            bool demo;
            bool bootstrapped;
            bool grant;
            const char* session; // "bound", "none" or an id without a row
            const char* text;
            bool attachment;
            QString status;
            bool opensAccessSheet;
        } cases[]{
            {"demo mode, no session", true, false, false, "none", "go", false,
             "Demo mode · exit demo to spawn background agents", false},
            {"empty draft", false, true, false, "bound", "", false, unchanged, false},
            {"blank draft", false, true, false, "bound", " \n\t ", false, unchanged, false},
            {"no session", false, true, false, "none", "go", false,
             "Open a session first — New Agent stays in this chat", false},
            {"no folder", false, true, false, "gone-session", "go", true, "Choose a project folder first",
             true},
        };
        for (const auto& test : cases) {
            AppHarness::Setup setup;
            setup.defaults = [&](Defaults& defaults) { defaults.set("kestrune.demoMode", test.demo); };
            std::unique_ptr<ScriptedSessions> started;
            std::unique_ptr<AppHarness> bare;
            if (test.bootstrapped) {
                started = std::make_unique<ScriptedSessions>(1, setup);
                QVERIFY(started->show(0));
            } else {
                bare = std::make_unique<AppHarness>(setup);
            }
            AppHarness& harness = started ? started->app : *bare;
            AppModel& model = *harness.model;
            if (!test.grant) {
                model.setGrantedWorkspacePaths({});
            }
            const QString before = model.statusMessage();
            const QString session = std::string_view(test.session) == "bound" ? started->id(0)
                                    : std::string_view(test.session) == "none"
                                        ? QString()
                                        : QString::fromUtf8(test.session);
            QVariantList attachments;
            if (test.attachment) {
                attachments.append(fileAttachment("notes.txt", "/tmp/notes.txt"));
            }
            QVERIFY2(!model.startBackgroundAgent(session, QString::fromUtf8(test.text), attachments),
                     test.name);
            harness.pump();
            QCOMPARE(model.statusMessage(), test.status == unchanged ? before : test.status);
            QCOMPARE(model.showWorkspaceAccessSheet(), test.opensAccessSheet);
            QVERIFY2(harness.manager->allSubagentRecords().empty(), test.name);
        }
    }

    // The stored demo flag refuses as the model's own flag does.
    void theStoredDemoFlagRefusesToo() {
        ScriptedSessions app(1);
        QVERIFY(app.show(0));
        app.app.defaults->set("kestrune.demoMode", true);
        QVERIFY(!app.app.model->isDemoMode());
        QVERIFY(!app.app.model->startBackgroundAgent(app.id(0), QStringLiteral("go")));
        QCOMPARE(app.app.model->statusMessage(),
                 QStringLiteral("Demo mode · exit demo to spawn background agents"));
    }

    void aLaunchBeforeStartUpCannotStart() {
        AppHarness app;
        app.model->setGrantedWorkspacePaths({QStringLiteral("/tmp")});
        QVERIFY(app.model->startBackgroundAgent(QStringLiteral("some-session"), QStringLiteral("go")));
        app.pump();
        QCOMPARE(app.model->statusMessage(), QStringLiteral("Couldn’t start in-session agent"));
        QVERIFY(!app.model->isPollingProcesses());
    }

    // The bound session's agent: a card in the session, an item in the panel and the poll on; its
    // prompt lists the attachments' paths in order under the text, its title is the text's first
    // 72 characters.
    void anAgentOfTheBoundSessionWorksInItsFolder() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        const std::string text = repeated("é", 70) + repeated("x", 30);
        const auto reply = app.backend->liveReply();
        QVERIFY(
            model.startBackgroundAgent(app.id(0), QString::fromStdString("  " + text + "\n"),
                                       {fileAttachment("a.txt", "/w/attachments/a.txt", "@attachments/a.txt"),
                                        fileAttachment("b.png", "/w/attachments/b.png")}));
        QVERIFY(app.pumpUntil([&] { return model.subagentItems()->count() == 1; }));

        const std::string title = repeated("é", 70) + "xx";
        QCOMPARE(model.statusMessage(), QString::fromStdString("In-session agent running · " + title));
        const ProcessItem& item = model.subagentItems()->items().front();
        QCOMPARE(item.title, title);
        QCOMPARE(item.sessionId, app.ids[0]);
        QCOMPARE(item.detail.ends_with("bg"), true);
        QVERIFY(model.isPollingProcesses());
        QVERIFY(app.app.manager->liveSession(app.ids[0])->hasSubagentCard(item.id));
        QVERIFY(app.pumpUntil([&] { return !firstSubagentMessage(app).empty(); }));
        QCOMPARE(firstSubagentMessage(app),
                 "Workspace: " + app.workspace + "\n\n" + text +
                     "\n\nAttachments:\n- @attachments/a.txt\n- /w/attachments/b.png");
        reply->finish();
    }

    // An agent started for a session that is not shown leaves no dead poll in the field: once it
    // is done the poll ends, and the shown session's next turn polls the processes again.
    void anAgentOfAnotherSessionLeavesTheShownSessionsPollWorking() {
        auto clock = std::make_shared<VirtualClock>();
        AppHarness::Setup setup;
        setup.clock = clock;
        ScriptedSessions app(2, setup);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        app.backend->reply({SampleEvent::textDelta("looked")});
        // The agent's report starts a turn in its own session, which reads it.
        app.backend->reply({SampleEvent::textDelta("noted")});
        QVERIFY(model.startBackgroundAgent(app.id(1), QStringLiteral("look around")));
        QVERIFY(app.pumpUntil([&] { return model.subagentItems()->count() == 1; }));
        SubagentHost& host = *app.app.core->tools().subagents();
        const std::string agent = model.subagentItems()->items().front().id;
        QVERIFY(app.pumpUntil([&] { return host.record(agent)->status != "running"; }));
        // That turn ends before the shown session sends, so the live reply below is the shown one's.
        const std::shared_ptr<SessionActor> other = app.app.manager->liveSession(app.ids[1]);
        QVERIFY(app.pumpUntil(
            [&] { return app.backend->requests().size() == 2 && !other->dashboardFields().isRunning; }));
        for (int round = 0; round < 3 && model.isPollingProcesses(); ++round) {
            clock->advance(std::chrono::milliseconds(2500));
            app.app.pump();
        }
        QVERIFY(!model.isPollingProcesses());

        const auto reply = app.backend->liveReply();
        model.send(app.id(0), QStringLiteral("build it"));
        QVERIFY(app.pumpUntil([&] { return model.isPollingProcesses(); }));
        BackgroundTaskRegistry& tasks = *app.app.core->tools().backgroundTasks();
        const std::string server = tasks.start("sleep 30", app.workspace, "Dev server", app.ids[0]);
        clock->advance(std::chrono::milliseconds(2500));
        QVERIFY(app.pumpUntil([&] { return model.processItems()->count() == 1; }));
        QCOMPARE(model.processItems()->items().front().id, server);
        tasks.kill(server);
        reply->finish();
    }

    // Without a text the prompt is the paths alone and the title the first attachment's name; a
    // session that is not live works in its row's folder.
    void anAttachmentAloneStartsAnAgentInTheRowsFolder() {
        ScriptedSessions app(3);
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        QVERIFY(!model.warmSessions().contains(app.ids[2]));
        app.backend->reply({SampleEvent::textDelta("read it")});
        QVERIFY(model.startBackgroundAgent(app.id(2), QStringLiteral("   "),
                                           {fileAttachment("notes.txt", "/w/notes.txt")}));
        QVERIFY(app.pumpUntil([&] { return model.subagentItems()->count() == 1; }));
        QCOMPARE(model.subagentItems()->items().front().title, std::string("notes.txt"));
        QCOMPARE(model.subagentItems()->items().front().sessionId, app.ids[2]);
        QVERIFY(app.pumpUntil([&] { return !firstSubagentMessage(app).empty(); }));
        QCOMPARE(firstSubagentMessage(app), "Workspace: " + app.workspace + "\n\n- /w/notes.txt");
    }

    // A session without row or snapshot works in the first granted folder.
    void aSessionUnknownToTheListWorksInTheFirstGrant() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        const std::string granted = (app.app.home.root() / "granted").string();
        std::filesystem::create_directories(granted);
        model.setGrantedWorkspacePaths({QString::fromStdString(granted), QStringLiteral("/elsewhere")});
        app.backend->reply({SampleEvent::textDelta("done")});
        QVERIFY(model.startBackgroundAgent(QStringLiteral("detached-session"), QStringLiteral("tidy up")));
        QVERIFY(app.pumpUntil([&] { return !firstSubagentMessage(app).empty(); }));
        QCOMPARE(firstSubagentMessage(app), "Workspace: " + granted + "\n\ntidy up");
    }

    // A workflow of the session's project supplies its steps; an unknown name runs as one step. The
    // bound session gets the card, the sheet opens; a stop always says so.
    void workflowsRunAndStop() {
        auto clock = std::make_shared<VirtualClock>();
        AppHarness::Setup setup;
        setup.clock = clock;
        ScriptedSessions app(1, setup);
        AppModel& model = *app.app.model;
        WorkflowStore& store = *app.app.core->tools().workflows();

        model.runWorkflow(QStringLiteral("tidy"));
        app.app.pump();
        QVERIFY(store.runs().empty()); // no session selected

        std::filesystem::create_directories(std::filesystem::path(app.workspace) / ".zori/workflows");
        writeFileAtomically(std::filesystem::path(app.workspace) / ".zori/workflows/tidy.md",
                            "Tidy the code\n- Sort imports\n- Drop dead code\n");
        QVERIFY(app.show(0));
        const struct {
            const char* name;
            const char* firstStep;
        } cases[]{{"tidy", "Step 1/2: Sort imports"}, {"nightly", "Step 1/1: Run nightly"}};
        for (const auto& test : cases) {
            model.setShowWorkflowsSheet(false);
            model.runWorkflow(QString::fromUtf8(test.name));
            QVERIFY(app.pumpUntil(
                [&] { return model.statusMessage() == QStringLiteral("Workflow ") + test.name; }));
            const WorkflowRun run = store.runs(app.ids[0]).front();
            QCOMPARE(run.name, std::string(test.name));
            QVERIFY(app.pumpUntil([&] { return store.runs(app.ids[0]).front().progress == test.firstStep; }));
            QVERIFY(model.showWorkflowsSheet());
            QVERIFY(shownHasCard(model, "Workflow",
                                 "Started **" + std::string(test.name) + "** (`" + run.id + "`)."));
        }

        const std::string running = store.runs(app.ids[0]).front().id;
        model.stopWorkflow(QString::fromStdString(running));
        QVERIFY(app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Workflow stopped"); }));
        QCOMPARE(store.runs(app.ids[0]).front().phase, WorkflowRun::Phase::stopped);
        for (const QString& again : {QString::fromStdString(running), QStringLiteral("NO-SUCH-RUN")}) {
            model.runWorkflow(QStringLiteral("nightly")); // another status first
            QVERIFY(
                app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Workflow nightly"); }));
            model.stopWorkflow(again);
            QVERIFY(
                app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Workflow stopped"); }));
        }
    }

    // Done pressed while a run starts keeps the sheet closed, and the run's card lands in the
    // session it was started for even when another one is shown by then.
    void aStartingRunKeepsDoneAndCardsItsOwnSession() {
        ScriptedSessions app(2);
        AppModel& model = *app.app.model;
        WorkflowStore& store = *app.app.core->tools().workflows();
        QVERIFY(app.show(0));
        model.runWorkflow(QStringLiteral("nightly"));
        QVERIFY(model.showWorkflowsSheet());
        model.setShowWorkflowsSheet(false);
        QVERIFY(app.show(1));
        QVERIFY(app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Workflow nightly"); }));
        app.app.pump();
        QVERIFY(!model.showWorkflowsSheet());
        const auto& shown = model.activeSessionSnapshot();
        QVERIFY(shown && std::ranges::none_of(shown->scrollback, [](const Scrollback::Card& card) {
                    return card->title == "Workflow";
                }));
        const std::string runId = store.runs(app.ids[0]).front().id;
        QVERIFY(app.show(0));
        QVERIFY(app.pumpUntil(
            [&] { return shownHasCard(model, "Workflow", "Started **nightly** (`" + runId + "`)."); }));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_backgroundagents, BackgroundAgentsTest)
#include "tst_backgroundagents.moc"
