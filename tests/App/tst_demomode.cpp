// Demo mode over the real session manager and the demo backend in a temporary home: entering and
// leaving it, the showcase at start-up, the formatting showcase and the processes panel.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"

#include "App/DemoWorkspace.hpp"
#include "Engine/Publishing/SessionDashboardNotification.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "HarnessPump.hpp"
#include "support/FakeHttpServer.hpp"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// The showcase session that demo mode shows once its build is done, and whose id it stores. Kept
// as a plain C string because the tests compare it both as a QString and as a std::string.
constexpr const char* formatId = "demo-show-format";

// A home whose model API is a fake server that records every request, with the manager ready (the
// model's own start-up is left out where a test does not need it).
struct DemoHome {
    // `app` is built from setup(), which already needs the server's address, so the server must
    // exist by then. Only the manager is bootstrapped here; a test that needs the model's own
    // start-up calls model.bootstrap() itself.
    explicit DemoHome(bool demoStored = false) : app(setup(demoStored, server)) { app.manager->bootstrap(); }

    // Static because it runs while `app` is still being constructed, so it may not touch the
    // members except through the server handed in.
    static AppHarness::Setup setup(bool demoStored, FakeHttpServer& server) {
        AppHarness::Setup setup;
        setup.baseURL = server.baseUrl() + "/v1";
        // Captures the flag by value: the harness calls this function later, when the parameters
        // of setup() may be gone.
        setup.defaults = [demoStored](Defaults& defaults) {
            // Without the flag the key stays unset instead of being stored as false, so a test
            // starts as a first run would.
            if (demoStored) {
                defaults.set("kestrune.demoMode", true);
            }
        };
        return setup;
    }

    std::filesystem::path workspace() const { return DemoWorkspace::folder(app.core->paths()); }
    // Ids in the order the model lists them, so comparing two results also compares the order of
    // the rows.
    QStringList rowIds() const {
        QStringList ids;
        for (const DashboardRow& row : app.model->rows()->rows()) {
            ids.append(QString::fromStdString(row.id));
        }
        return ids;
    }
    // An empty string stands for no bound session, so tests can compare without a null check of
    // their own.
    std::string boundId() const {
        return app.model->boundSession() ? app.model->boundSession()->id() : std::string();
    }
    // Pumps while the session's timed publishing (a few tens of milliseconds) has its turn.
    void settle() {
        // Thirty rounds of 10 ms give at least 300 ms. The time is fixed, not a wait for a
        // condition, because the callers check that late publishing did not change something.
        for (int i = 0; i < 30; ++i) {
            app.pump();
            QTest::qWait(10);
        }
    }
    // An absent key gives nullopt, which the tests tell apart from a stored id.
    std::optional<std::string> storedShowcaseId() const {
        return app.defaults->stringValue("kestrune.demoSessionId");
    }

    // Must stay declared before `app`: members are constructed in this order and destroyed in
    // reverse, so the server is there before the app asks for its address and is still there while
    // the app goes down.
    FakeHttpServer server;
    AppHarness app;
};

// A file that is not there reads as a visible marker, so a failed comparison shows that it is
// absent and not merely empty.
std::string fileText(const std::filesystem::path& path) {
    return readFileIfExists(path).value_or("<missing>");
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Every test builds its own DemoHome, so no state passes between them. Demo
// mode builds its showcase in queued steps: what is checked before pump() is the immediate effect
// of a call, what is checked after it is the finished result.
class DemoModeTest : public QObject {
    Q_OBJECT

  private slots:

    // A fork made in demo mode is a demo session: listed beside the showcase, shown, and holding the
    // whole conversation of its source, every exchange the user had there.
    void aForkInDemoModeIsListedWithTheWholeConversation() {
        DemoHome home;
        AppModel& model = *home.app.model;
        model.enterDemoMode();
        home.app.pump();
        const std::shared_ptr<SessionActor> source = home.app.manager->liveSession(formatId);
        QVERIFY(source);
        // The conversation as a turn would send it: a session only viewed loads it then.
        const auto prompts = [](const std::shared_ptr<SessionActor>& session) {
            // Must come before messages(): without it a session that was only viewed would hand
            // back a conversation that is not loaded, and the count of prompts would be wrong.
            session->ensureHistory();
            std::vector<std::string> texts;
            for (const ConversationMessage& message : session->messages()) {
                if (message.role == MessageRole::user) {
                    texts.push_back(message.content);
                }
            }
            return texts;
        };
        // A turn is over when three things hold: the expected number of user prompts, an assistant
        // message last, and a snapshot that no longer runs. The count alone would be met as soon
        // as the prompt is stored, before its answer.
        const auto answered = [&](std::size_t count) {
            return pumpUntil(home.app, [&] {
                const auto messages = source->messages();
                return prompts(source).size() == count && messages.back().role == MessageRole::assistant &&
                       !source->snapshot()->isRunning;
            });
        };
        QVERIFY(model.send(QString(formatId), QStringLiteral("first question")));
        QVERIFY(answered(1));
        // Sent only after the first turn has ended, so the source holds two complete exchanges
        // when it is forked.
        QVERIFY(model.send(QString(formatId), QStringLiteral("second question")));
        QVERIFY(answered(2));
        // Taken before the fork, so the list can be shown to grow by exactly one row.
        const QStringList showcase = home.rowIds();

        model.forkSession(QString(formatId), {});
        // Passes over the states in between: nothing selected, the source still selected, and the
        // fork selected but not yet bound. Going on too early would read the prompts of the wrong
        // session or of none.
        QVERIFY(pumpUntil(home.app, [&] {
            const QString shown = model.selectedSessionId();
            return !shown.isEmpty() && shown != QString(formatId) && home.boundId() == shown.toStdString();
        }));
        const QString fork = model.selectedSessionId();
        QVERIFY2(home.rowIds().contains(fork), qPrintable(home.rowIds().join(' ')));
        QCOMPARE(home.rowIds().size(), showcase.size() + 1);
        // Compares texts and order, so a fork cut off after the first exchange fails as surely as
        // an empty one.
        QCOMPARE(prompts(model.boundSession()),
                 (std::vector<std::string>{"first question", "second question"}));
        QVERIFY(model.statusMessage().startsWith(QStringLiteral("Forked · ")));

        // Listed again after a fresh listing, as at the next start in demo mode.
        home.app.manager->refreshRows();
        // The rows are handed over by hand, so the check rests on what the manager lists now and
        // not on a row the model kept from the fork.
        model.applyRows(home.app.manager->currentRows());
        QVERIFY(home.rowIds().contains(fork));
    }
    void enteringTwiceReusesTheShowcaseAndKeepsTheSeededFiles() {
        DemoHome home;
        // Has to be written before demo mode is entered, since it is the seeding that must find
        // the file and leave it alone.
        AppModel& model = *home.app.model;
        // A README the user edited stays as it is.
        writeFileAtomically(home.workspace() / "README-demo.md", "mine");
        model.enterDemoMode();
        QVERIFY(model.isDemoMode());
        QVERIFY(!model.showAuthSheet());
        // These checks come before the first pump: the status line, the loading id and the
        // one-entry model list are set by the call itself, while the showcase is still to be
        // built.
        QCOMPARE(model.statusMessage(), QStringLiteral("Demo mode · building showcase…"));
        QCOMPARE(model.sessionDetailLoadingId(), QStringLiteral("new"));
        QCOMPARE(model.availableModels()->rowCount(), 1);
        home.app.pump();

        QCOMPARE(model.statusMessage(), QStringLiteral("Demo mode · screenshot ready"));
        QCOMPARE(home.boundId(), std::string(formatId));
        QCOMPARE(model.selectedSessionId(), QString(formatId));
        QCOMPARE(model.sessionDetailLoadingId(), QString());
        QCOMPARE(home.storedShowcaseId(), std::optional<std::string>(formatId));
        QVERIFY(home.app.defaults->boolValue("kestrune.demoMode"));
        QVERIFY(model.activeSessionSnapshot());
        QCOMPARE(model.activeSessionSnapshot()->model, std::string("demo-guide"));
        // Kept whole, so the second entry can be shown to give the same rows in the same order,
        // with none doubled.
        const QStringList rows = home.rowIds();
        QCOMPARE(rows.size(), 7);
        QCOMPARE(fileText(home.workspace() / "README-demo.md"), std::string("mine"));
        const std::string sample = fileText(home.workspace() / "Sources/HelloKestrune.cpp");
        // The marker for an absent file is short too, so it is the searches below that prove the
        // file was written.
        QVERIFY(sample.size() < 200);
        QVERIFY(sample.find("struct HelloKestrune") != std::string::npos);
        QVERIFY(sample.find("Sample source for demo tools / screenshots.") != std::string::npos);
        QVERIFY(sample.find("Qt Quick \u00b7 Linux desktop \u00b7 Zori") != std::string::npos);
        // A rewrite with the same text would pass a comparison of contents; the time of the last
        // write gives it away.
        const auto sampleWritten =
            std::filesystem::last_write_time(home.workspace() / "Sources/HelloKestrune.cpp");

        // Entered again without leaving first: the build runs a second time over a workspace and
        // sessions that already exist.
        model.enterDemoMode();
        home.app.pump();
        QCOMPARE(model.statusMessage(), QStringLiteral("Demo mode · screenshot ready"));
        QCOMPARE(home.rowIds(), rows);
        QCOMPARE(home.boundId(), std::string(formatId));
        QCOMPARE(fileText(home.workspace() / "README-demo.md"), std::string("mine"));
        QVERIFY(std::filesystem::last_write_time(home.workspace() / "Sources/HelloKestrune.cpp") ==
                sampleWritten);
        // Covers both builds: neither the seeding nor the showing of the showcase asked the model
        // API for anything.
        QVERIFY(home.server.requests().empty());
    }

    void aFreshWorkspaceGetsTheReadme() {
        DemoHome home;
        home.app.model->enterDemoMode();
        home.app.pump();
        // An exact comparison: the seeded text ends without a newline.
        QCOMPARE(fileText(home.workspace() / "README-demo.md"),
                 std::string("# Kestrune Demo Workspace\n\nOffline showcase for **Flathub screenshots**.\n"
                             "Sessions, plans, subagents, and formatting are pre-seeded."));
    }

    // Leaving demo mode at any wait of the build: nothing is bound afterwards, the showcase id
    // stays removed and the status line is the one of leaving.
    void exitingDuringTheBuildStopsIt_data() {
        QTest::addColumn<int>("hops");
        // Zero hops leaves before any queued step has run; each further row lets the build get one
        // exchange of worker and main thread further.
        for (int hops = 0; hops <= 4; ++hops) {
            QTest::addRow("after %d hops", hops) << hops;
        }
    }
    void exitingDuringTheBuildStopsIt() {
        QFETCH(int, hops);
        DemoHome home;
        AppModel& model = *home.app.model;
        model.enterDemoMode();
        // One hop runs what waits for the workers and then what that posted to the main thread, so
        // the build stops at a known place and does not depend on timing.
        for (int hop = 0; hop < hops; ++hop) {
            home.app.manualWorkers->runPending();
            home.app.manualMain->runPending();
        }
        model.exitDemoMode();
        // Lets whatever the build still had queued run after the exit. A step that failed to
        // notice the exit would bind the showcase, store its id or overwrite the status line here.
        home.app.pump();
        QVERIFY(!model.isDemoMode());
        QCOMPARE(home.boundId(), std::string());
        QCOMPARE(model.selectedSessionId(), QString());
        QCOMPARE(model.sessionDetailLoadingId(), QString());
        QCOMPARE(home.storedShowcaseId(), std::nullopt);
        QVERIFY(!home.app.defaults->boolValue("kestrune.demoMode"));
        QCOMPARE(model.statusMessage(), QStringLiteral("Demo ended · sign in for real models"));
        QVERIFY(model.processItems()->items().empty() && model.subagentItems()->items().empty());
    }

    void exitingSignedOutRefreshesFromTheCacheOnly() {
        DemoHome home;
        AppModel& model = *home.app.model;
        model.enterDemoMode();
        home.app.pump();
        // This session is chosen because its pack has processes: the panel must be filled before
        // the exit for its emptying to mean something.
        model.selectSession("demo-show-tools");
        home.app.pump();
        QVERIFY(!model.processItems()->items().empty());

        model.exitDemoMode();
        // Checked without pumping: the exit clears the status, the panel, the selection and the
        // snapshot at once, not in a queued step.
        QCOMPARE(model.statusMessage(), QStringLiteral("Demo ended · sign in for real models"));
        QVERIFY(model.processItems()->items().empty());
        QCOMPARE(model.selectedSessionId(), QString());
        QCOMPARE(model.activeSessionSnapshot(), std::nullopt);
        home.app.pump();
        // After the pump the refresh started by the exit has had its turn, and it still sent
        // nothing to the server.
        QVERIFY(home.server.requests().empty());
        // The showcase sessions stay on disk and come back in the full list.
        QCOMPARE(home.rowIds().size(), 7);
        // The list the catalogue holds for this server (none: it never listed any), no demo model.
        const std::vector<ModelChoice> cached =
            home.app.core->catalog().cachedChoicesFor(home.app.core->config().config().baseURL);
        // With an empty catalogue the loop below has nothing to look at, so it is this comparison
        // of sizes that shows the demo model is gone.
        QCOMPARE(model.availableModels()->choices().size(), cached.size());
        for (const ModelChoice& choice : model.availableModels()->choices()) {
            QVERIFY(choice.id != "demo-guide");
        }
    }

    // Once demo mode is left, the showcase rows stay in the list but none claims to work or wait:
    // nothing of theirs runs.
    void leavingLeavesNoShowcaseRowWorkingOrWaiting() {
        DemoHome home;
        AppModel& model = *home.app.model;
        model.enterDemoMode();
        home.app.pump();
        // Gathers ids and not a number, so a failing comparison names the rows that still claim
        // something.
        const auto claimed = [&] {
            QStringList ids;
            for (const DashboardRow& row : model.rows()->rows())
                if (row.state == AgentRuntimeState::working || row.state == AgentRuntimeState::needsInput)
                    ids.append(QString::fromStdString(row.id));
            return ids;
        };
        // Three of the seven seeded rows claim to work or wait. Without this the empty lists below
        // could pass with nothing to clear.
        QCOMPARE(claimed().size(), 3);

        model.exitDemoMode();
        home.app.pump();
        QCOMPARE(home.rowIds().size(), 7);
        // Checked twice: here on the rows the exit left in the model, and below on a fresh listing
        // from the manager, which would bring the claims back if they had been cleared in the
        // model alone.
        QCOMPARE(claimed(), QStringList());
        home.app.manager->refreshRows();
        model.applyRows(home.app.manager->currentRows());
        QCOMPARE(claimed(), QStringList());
    }

    // A refresh of the real list still reading the cache when demo mode starts leaves the demo's
    // list up.
    void aRefreshInFlightKeepsTheDemoList() {
        DemoHome home;
        AppModel& model = *home.app.model;
        // Empties the queues first, so the refresh below is what is still under way when demo mode
        // starts.
        home.app.pump();
        model.refreshAvailableModels(false);
        // No pump between the refresh and this call: the refresh finishes during the pump that
        // follows, after the demo's list has been put up, and must then drop its result.
        model.enterDemoMode();
        home.app.pump();
        QVERIFY(model.isDemoMode());
        QCOMPARE(model.availableModels()->rowCount(), 1);
        QCOMPARE(model.availableModels()->choices().front().id, std::string("demo-guide"));
    }

    void exitingKeepsAnOrdinarySessionBound() {
        DemoHome home(true);
        AppModel& model = *home.app.model;
        // An ordinary session beside the stored demo flag. Neither enterDemoMode() nor the model's
        // start-up is called, so it is this session that is bound when demo mode is left.
        const std::string plain = home.app.manager->createSession(home.app.home.root().string())->id();
        model.selectSession(QString::fromStdString(plain));
        home.app.pump();
        QCOMPARE(home.boundId(), plain);

        model.exitDemoMode();
        home.app.pump();
        // The opposite of leaving from a showcase session, where the selection is cleared: a
        // session that is not part of the showcase stays selected and bound.
        QCOMPARE(model.selectedSessionId(), QString::fromStdString(plain));
        QCOMPARE(home.boundId(), plain);
        QVERIFY(model.activeSessionSnapshot());
    }

    void startUpInDemoModeShowsTheShowcase() {
        DemoHome home(true);
        AppModel& model = *home.app.model;
        // Made before start-up so that there is an ordinary session to leave out: seven rows, all
        // with the showcase prefix, show that it was.
        home.app.manager->createSession(home.app.home.root().string());
        model.bootstrap();
        home.app.pump();
        QCOMPARE(model.statusMessage(), QStringLiteral("Demo mode · screenshot ready"));
        QCOMPARE(home.rowIds().size(), 7);
        for (const QString& id : home.rowIds()) {
            QVERIFY2(id.startsWith("demo-show-"), qPrintable(id));
        }
        QCOMPARE(model.selectedSessionId(), QString(formatId));
        QCOMPARE(home.boundId(), std::string(formatId));
        QCOMPARE(home.storedShowcaseId(), std::optional<std::string>(formatId));
    }

    void theFormattingShowcaseOnlyInDemoMode() {
        DemoHome home;
        AppModel& model = *home.app.model;
        // Watches from before the call, so even a status line set and put back again would be
        // counted.
        QSignalSpy status(&model, &AppModel::statusMessageChanged);
        model.openFormattingShowcase();
        home.app.pump();
        QCOMPARE(status.count(), 0);
        QCOMPARE(model.selectedSessionId(), QString());
        QCOMPARE(home.storedShowcaseId(), std::nullopt);
    }

    void aNewSessionInDemoModeOpensTheFormattingShowcase() {
        DemoHome home;
        AppModel& model = *home.app.model;
        model.enterDemoMode();
        home.app.pump();
        // Moves away from the formatting session first, so the new-session request has a selection
        // to change. The stored id keeps naming the formatting session although another one is
        // shown.
        model.selectSession("demo-show-agents");
        home.app.pump();
        QCOMPARE(home.storedShowcaseId(), std::optional<std::string>(formatId));

        model.newSession(std::nullopt);
        home.app.pump();
        QCOMPARE(model.selectedSessionId(), QString(formatId));
        QCOMPARE(home.boundId(), std::string(formatId));
        QCOMPARE(model.statusMessage(), QStringLiteral("Demo mode · use Exit demo for real sessions"));
        QCOMPARE(model.activeSessionSnapshot()->summary.displayTitle(),
                 std::string("Markdown & code formatting"));
        QVERIFY(!model.activeSessionSnapshot()->scrollback.empty());
        QCOMPARE(home.app.manager->currentRows().size(), 7u); // no session was made
    }

    void processItemsFollowTheShowcasePack_data() {
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<int>("processes");
        QTest::addColumn<int>("subagents");
        QTest::newRow("tools: a shell and a monitor") << "demo-show-tools" << 2 << 0;
        QTest::newRow("subagents") << "demo-show-agents" << 0 << 3;
        // A C string fills the QString column here: Qt Test's overload for const char* stores a
        // QString.
        QTest::newRow("formatting") << formatId << 0 << 0;
        QTest::newRow("unknown id: the formatting pack") << "elsewhere" << 0 << 0;
    }
    void processItemsFollowTheShowcasePack() {
        QFETCH(QString, sessionId);
        QFETCH(int, processes);
        QFETCH(int, subagents);
        DemoHome home;
        AppModel& model = *home.app.model;
        model.enterDemoMode();
        home.app.pump();
        // Lists left by another session are replaced, never added to.
        model.applyDemoProcessItems("demo-show-agents");
        // The previous call left three subagents and this one leaves two processes, so each list
        // has held items of another session. Were they only added to, the formatting row would end
        // with leftovers instead of 0 and 0.
        model.applyDemoProcessItems("demo-show-tools");
        model.applyDemoProcessItems(sessionId.toStdString());
        QCOMPARE(int(model.processItems()->items().size()), processes);
        QCOMPARE(int(model.subagentItems()->items().size()), subagents);
        for (const auto* list : {&model.processItems()->items(), &model.subagentItems()->items()}) {
            for (const ProcessItem& item : *list) {
                QCOMPARE(item.sessionId, sessionId.toStdString());
                QVERIFY(!item.sessionTitle.empty());
            }
        }
        // Subagents have a list of their own, so one turning up among the processes would be shown
        // in the wrong place.
        for (const ProcessItem& item : model.processItems()->items()) {
            QVERIFY(item.kind != ProcessItem::Kind::subagent);
        }
    }

    void processItemsAreEmptyOutsideDemoMode() {
        DemoHome home;
        AppModel& model = *home.app.model;
        // Set once the model exists and without entering demo mode, so the stored flag says yes
        // while the model's own says no.
        home.app.defaults->set("kestrune.demoMode", true);
        model.applyDemoProcessItems("demo-show-agents");
        QCOMPARE(model.subagentItems()->items().size(), 0u); // only the property counts, not the default
    }

    // Selecting a showcase row shows it without changing it: every row keeps its section while it is
    // shown and after, so its context menu stays by it.
    void selectingShowcaseRowsLeavesEveryRowInItsSection() {
        DemoHome home;
        AppModel& model = *home.app.model;
        model.enterDemoMode();
        home.app.pump();
        // A copy, not a reference: the loop selects sessions while walking it, and that may
        // replace the model's rows.
        const std::vector<DashboardRow> seeded = model.rows()->rows();
        // One "id state" text per row, sorted so that a change of order passes while a change of
        // state does not.
        const auto states = [&] {
            QStringList out;
            for (const DashboardRow& row : model.rows()->rows())
                out << QString::fromStdString(row.id) + " " + QString::fromLatin1(rawValue(row.state).data());
            out.sort();
            return out;
        };
        const QStringList before = states();
        // A row seeded as working although nothing runs behind it: the one that would drop to idle
        // if showing a session published its real state.
        QVERIFY(before.contains(QStringLiteral("demo-show-tools working")));
        for (const DashboardRow& row : seeded) {
            model.selectSession(QString::fromStdString(row.id));
            // A plain pump would end before the timed publishing, which is just what could
            // overwrite a seeded state.
            home.settle();
            QCOMPARE(home.boundId(), row.id);
            QCOMPARE(states(), before);
        }
        // Closing the last session is a step of its own: its row has to keep its state when it is
        // no longer shown as well.
        model.selectSession(QString());
        home.settle();
        QCOMPARE(states(), before);
    }

    // What the user did to a showcase session outlives selecting it again: its new title, and the
    // state its own turn left.
    void aShowcaseSessionKeepsItsRenameAndItsFinishedTurnWhenSelectedAgain() {
        DemoHome home;
        AppModel& model = *home.app.model;
        model.enterDemoMode();
        home.app.pump();
        const QString ship = QStringLiteral("demo-show-ship");
        // Looks the row up afresh and returns a copy, since the model's rows can change with each
        // pump.
        const auto row = [&] {
            const auto& rows = model.rows()->rows();
            return *std::ranges::find(rows, ship.toStdString(), &DashboardRow::id);
        };
        // Starts idle, so a completed state further down can only come from the turn sent here.
        QCOMPARE(row().state, AgentRuntimeState::idle);
        model.selectSession(ship);
        home.app.pump();
        model.renameSession(ship, QStringLiteral("My shot list"));
        QVERIFY(model.send(ship, QStringLiteral("hello")));
        // The comma expression pumps before each look at the state; its extra parentheses keep the
        // macro from taking the comma as a separator between arguments.
        QTRY_VERIFY_WITH_TIMEOUT((home.app.pump(), row().state == AgentRuntimeState::completed), 30000);

        model.selectSession(QString::fromLatin1(formatId));
        home.settle();
        model.selectSession(ship);
        home.settle();
        QCOMPARE(row().state, AgentRuntimeState::completed);
        QCOMPARE(row().title, std::string("My shot list"));
        // The title is held in the row and in the session's snapshot, and selecting again must
        // bring back the seeded one in neither.
        QCOMPARE(model.activeSessionSnapshot()->summary.shortTitle(), std::string("My shot list"));
    }

    void onlyShowcasePatchesReachTheRowsInDemoMode() {
        DemoHome home;
        AppModel& model = *home.app.model;
        // Made before demo mode starts, so the manager knows the session while the demo's rows
        // leave it out.
        const std::string plain = home.app.manager->createSession(home.app.home.root().string())->id();
        model.enterDemoMode();
        home.app.pump();
        const QStringList before = home.rowIds();
        QVERIFY(!before.contains(QString::fromStdString(plain)));

        SessionDashboardNotification patch;
        patch.sessionId = plain;
        patch.seq = 1;
        patch.title = "Outside";
        patch.activityLine = "Working";
        patch.state = AgentRuntimeState::working;
        patch.isRunning = true;
        patch.updatedAt = Date{std::chrono::milliseconds{1900000000000}};
        model.applyDashboardPatch(patch);
        home.app.pump();
        // A patch for a session outside the showcase neither adds a row nor moves the others.
        QCOMPARE(home.rowIds(), before);

        // The same patch sent to a showcase session, so the id decides whether it is dropped or
        // applied.
        patch.sessionId = "demo-show-ship";
        patch.title = "Ship it";
        model.applyDashboardPatch(patch);
        home.app.pump();
        const auto& rows = model.rows()->rows();
        const auto ship = std::ranges::find(rows, std::string("demo-show-ship"), &DashboardRow::id);
        QVERIFY(ship != rows.end());
        QCOMPARE(ship->activityLine, std::string("Working"));
    }
};

// The class is declared in a .cpp with Q_OBJECT, so the moc output has to be included after it, on
// the next line.
KESTRUNE_APP_TEST_GUILESS_MAIN(tst_demomode, DemoModeTest)
#include "tst_demomode.moc"
