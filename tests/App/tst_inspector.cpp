// The inspector column over a real app model: what it shows of the shown session (its rows, todos,
// processes and workspace actions), when it asks the rules section to list, reset or stop, the
// Preferences section's edits and saves, the column drawn offscreen, and a todo list written by a
// real turn against a fake model service reaching the Todos section while the turn still runs.
#include "App/KestruneApp.hpp"
#include "App/ShownSessionLists.hpp"
#include "App/ViewServices.hpp"
#include "AppTestRegistry.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "HarnessPump.hpp"
#include "Model/Configuration/UserPreferencesStore.hpp"
#include "Model/Records/TodoItem.hpp"
#include "ScriptedSessions.hpp"
#include "Support/Files.hpp"
#include "UI/Inspector/ContextMeterReading.hpp"
#include "UI/Inspector/InspectorPreferences.hpp"
#include "UI/Inspector/InspectorViewModel.hpp"
#include "support/FakeHttpServer.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <filesystem>
#include <functional>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Shows folders by recording them.
struct RecordingOpener : LinkOpener {
    // Answers true and records nothing, as openAfterConfirmation does, so reveal is the one call a
    // test can check afterwards. The paths are kept as strings in call order, and comparing the
    // whole vector also catches a second reveal.
    bool open(const URL&) override { return true; }
    void reveal(const std::filesystem::path& path) override { revealed.push_back(path.string()); }
    void openAfterConfirmation(const URL&) override {}
    std::vector<std::string> revealed;
};

// Two stored sessions in folders of their own under the home folder, the column over them.
struct TwoFolders {
    // Builds the state that most tests here start from: both folders and sessions on disk, the
    // model's rows loaded, the router pointed at the scripted backend, then the inspector joined
    // to the opener and the model. No session is selected, so the inspector shows nothing until a
    // test calls show().
    TwoFolders() : sessions(0) {
        folderA = (sessions.app.home.root() / "work" / "alpha").string();
        folderB = (sessions.app.home.root() / "work" / "beta").string();
        // The directory is made before the session that is created on it. The conditional in the
        // last statement picks a variable to assign to, so alpha's id lands in idA and beta's in
        // idB.
        for (const std::string& folder : {folderA, folderB}) {
            std::filesystem::create_directories(folder);
            const SessionSummary summary = sessions.app.core->sessions().createSession(folder, "zori-4");
            (folder == folderA ? idA : idB) = QString::fromStdString(summary.info.id);
        }
        model().bootstrap();
        // Both rows have to be loaded before a test selects by id; bootstrap's result is awaited
        // by pumping, not assumed to be there when the call returns.
        QVERIFY(sessions.pumpUntil([&] { return model().rows()->rows().size() == 2; }));
        sessions.app.core->router().configure(sessions.backend, nullptr);
        inspector.setOpener(&opener);
        inspector.setApp(&model());
    }

    AppModel& model() { return *sessions.app.model; }
    // Selecting a session does not bind it at once, so this pumps until the bound id is the one
    // asked for. The result is false when the wait gives up, which is why callers wrap it in
    // QVERIFY before they read the inspector.
    bool show(const QString& id) {
        model().selectSession(id);
        return sessions.pumpUntil([&] { return sessions.boundId() == id.toStdString(); });
    }

    // The order of these members matters, because C++ destroys them in reverse. The inspector goes
    // first, while the opener and the app model it was given pointers to are still alive; the
    // sessions, which own the model, go last.
    ScriptedSessions sessions;
    std::string folderA;
    std::string folderB;
    QString idA;
    QString idB;
    RecordingOpener opener;
    InspectorViewModel inspector;
};

// The module import resolves after addViewModules has prepared the engine, so ColumnWindow does
// that before loading this text. Tests reach the column by its objectName, which must stay in step
// with their find() calls.
const char* columnSource = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Inspector

ApplicationWindow {
    width: 340
    height: 1400
    visible: true
    SessionInspector { objectName: "column"; anchors.fill: parent }
}
)";

// Searches the QObject tree at any depth and gives null when no item has the name. That tree can
// differ from the visual one, which visibleTexts and madeRows walk through childItems() to reach
// the rows a list makes.
QQuickItem* find(QObject* root, const QString& name) {
    return root->findChild<QQuickItem*>(name);
}

// The texts of the visible labels under `item`, in item order.
QStringList visibleTexts(QQuickItem* item) {
    QStringList texts;
    // isVisible() is already false for an item whose parent is hidden, so stopping here drops the
    // whole subtree at once.
    if (!item->isVisible()) {
        return texts;
    }
    // Matching by inherits() also takes types derived from these two. Single-line inputs are
    // QQuickTextInput and are left out, so text typed into such a field is not mistaken for a
    // label. A label with empty text still adds an entry, which matters to tests that read by
    // position.
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) {
        texts.append(item->property("text").toString());
    }
    for (QQuickItem* child : item->childItems()) {
        texts.append(visibleTexts(child));
    }
    return texts;
}

// A streamed chat reply that calls todo_write once.
FakeReply todoWriteReply(const std::string& arguments) {
    // The arguments are JSON text carried as a string inside the JSON call, so dump() escapes them
    // a second time and the receiver has to parse them on their own.
    const Json call{{"index", 0},
                    {"id", "call_todo"},
                    {"type", "function"},
                    {"function", {{"name", "todo_write"}, {"arguments", arguments}}}};
    const Json first{
        {"choices", Json::array({{{"index", 0}, {"delta", {{"tool_calls", Json::array({call})}}}}})}};
    // The call and its finish reason travel in separate events, as in a streamed chat completion.
    // Json::object() makes the empty delta {}, where bare braces would make it null.
    const Json last{
        {"choices",
         Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "tool_calls"}}})}};
    return FakeReply::streamed(
        {"data: " + first.dump() + "\n\n", "data: " + last.dump() + "\n\n", "data: [DONE]\n\n"},
        {{"Content-Type", "text/event-stream"}});
}

// The inspector's column in a window of its own, over `app`'s sessions.
struct ColumnWindow {
    // The engine is declared before the window so that it is destroyed after it; QML objects must
    // not outlive their engine. For the same reason tests declare the ColumnWindow after the
    // TwoFolders it draws from.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QString error;

    explicit ColumnWindow(TwoFolders& app) {
        addViewModules(engine);
        // The view services get the app harness's own manual queues and a virtual clock, so their
        // work runs when the test pumps the app and not on real threads or timers.
        ViewServices::attach(engine, {app.sessions.app.manualMain, app.sessions.app.manualWorkers},
                             std::make_shared<VirtualClock>(), app.sessions.app.core->paths());
        QQmlComponent component(&engine);
        component.setData(columnSource, QUrl(QStringLiteral("qrc:/tests/InspectorHost.qml")));
        // create() hands ownership to the caller, here the unique_ptr. If the QML fails to load,
        // or its root is not a window, the cast gives null. The error text is copied out because
        // the component ends with this constructor, and tests print it when the window is null.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        error = component.errorString();
    }
};

// One content delta and the end marker, with no tool call in it, so a turn that receives this
// reply has nothing further to run and can end.
FakeReply answerReply(const std::string& text) {
    const Json delta{{"choices", Json::array({{{"index", 0}, {"delta", {{"content", text}}}}})}};
    return FakeReply::streamed({"data: " + delta.dump() + "\n\n", "data: [DONE]\n\n"},
                               {{"Content-Type", "text/event-stream"}});
}

} // namespace

// Qt Test runs each private slot as a test of its own. The class has no fields: fixtures are
// locals of the slot, so models, folders and preferences do not carry over from one test to the
// next.
class InspectorTests : public QObject {
    Q_OBJECT

  private slots:
    // --- What the column shows

    void withoutASessionNothingIsShown() {
        TwoFolders app;
        QVERIFY(!app.inspector.present());
        // appeared() has to cope with no session being selected. The pump then runs whatever it
        // queued, so the empty label and the zero below hold after that work too, not just before
        // it.
        app.inspector.appeared();
        app.sessions.app.pump();
        QCOMPARE(app.inspector.modeLabel(), QString());
        QCOMPARE(app.inspector.contextUsed(), 0.0);
    }

    void sessionRowsFollowTheModesAndPlanMode() {
        TwoFolders app;
        QVERIFY(app.show(app.idA));
        QCOMPARE(app.inspector.modelId(), QStringLiteral("zori-4"));
        QCOMPARE(app.inspector.modelText(), QStringLiteral("zori-4"));
        QCOMPARE(app.inspector.modeLabel(), QStringLiteral("Normal"));
        QCOMPARE(app.inspector.permissionLabel(), QStringLiteral("Ask"));
        QVERIFY(!app.inspector.planActive());
        // Mode changes come back through the session and not within the call, hence the pumping.
        // The spy asks for at least one signal, not an exact number, since the count depends on
        // how many updates the change arrives in.
        QSignalSpy changed(&app.inspector, &InspectorViewModel::changed);
        app.model().setAgentMode(QStringLiteral("plan"));
        QVERIFY(app.sessions.pumpUntil([&] { return app.inspector.planActive(); }));
        QCOMPARE(app.inspector.modeLabel(), QStringLiteral("Plan"));
        QVERIFY(changed.count() > 0);
        // The agent mode is a single value, so choosing always-approve also leaves plan mode. The
        // two rows word it differently, "Always-Approve" for the mode and "Always approve" for the
        // permission.
        app.model().setAgentMode(QStringLiteral("alwaysApprove"));
        QVERIFY(app.sessions.pumpUntil([&] { return !app.inspector.planActive(); }));
        QCOMPARE(app.inspector.modeLabel(), QStringLiteral("Always-Approve"));
        QCOMPARE(app.inspector.permissionLabel(), QStringLiteral("Always approve"));
    }

    // "Always allow all tools" outranks the session's mode while it is stored; withdrawn, the mode shows.
    void thePermissionRowSaysAllowAllWhileTheGrantHolds() {
        TwoFolders app;
        QVERIFY(app.show(app.idA));
        QCOMPARE(app.inspector.permissionLabel(), QStringLiteral("Ask"));
        // An answer to a question that is not being asked stores nothing.
        app.model().answerPermission(QStringLiteral("no-such-request"),
                                     Enums::PermissionDecision::AlwaysAllowAll);
        QCOMPARE(app.inspector.permissionLabel(), QStringLiteral("Ask"));
        QSignalSpy changed(&app.inspector, &InspectorViewModel::changed);
        // Nothing is pumped between these calls and the checks after them, so the label must
        // follow the grant within the call itself, in both directions.
        app.model().showAllowsAllTools(true);
        QCOMPARE(app.inspector.permissionLabel(), QStringLiteral("Allow all"));
        QVERIFY(changed.count() > 0);
        app.model().showAllowsAllTools(false);
        QCOMPARE(app.inspector.permissionLabel(), QStringLiteral("Ask"));
    }

    void processesReachThePanelLiveFirstAndFollowTheLists() {
        TwoFolders app;
        const auto process = [](std::string id, ProcessItem::Kind kind, std::string title,
                                std::string status) {
            ProcessItem item;
            item.id = std::move(id);
            item.kind = kind;
            item.title = std::move(title);
            item.status = std::move(status);
            return item;
        };
        // Shells and subagents live in two separate models, and the inspector merges them. With
        // s-live and a-live running and s-done completed, the merged order is s-live, a-live,
        // s-done, although s-done comes first in its own list.
        app.model().processItems()->apply(
            {process("s-done", ProcessItem::Kind::shell, "archive", "completed"),
             process("s-live", ProcessItem::Kind::shell, "Tests", "running")});
        app.model().subagentItems()->apply(
            {process("a-live", ProcessItem::Kind::subagent, "tests", "running")});
        const auto order = [&] {
            QStringList ids;
            for (const ProcessItem& item : app.inspector.sortedProcesses()->items()) {
                ids.append(QString::fromStdString(item.id));
            }
            return ids;
        };
        QCOMPARE(order(), (QStringList{"s-live", "a-live", "s-done"}));
        // Applying the list again with s-live completed must re-sort the merged list without the
        // inspector being asked to. The subagent, now the one live item, moves to the front, and
        // s-live drops behind s-done.
        app.model().processItems()->apply(
            {process("s-done", ProcessItem::Kind::shell, "archive", "completed"),
             process("s-live", ProcessItem::Kind::shell, "Tests", "completed")});
        QCOMPARE(order(), (QStringList{"a-live", "s-done", "s-live"}));
    }

    void openingTheShownSessionDoesNothingAndAnotherSelectsIt() {
        TwoFolders app;
        QVERIFY(app.show(app.idA));
        // The generation tells whether a session was opened again, which the selected id alone
        // cannot show, as it would be the same either way. The pump before the comparison gives a
        // queued open the chance to run and be noticed.
        const std::uint64_t generation = app.model().openGeneration();
        app.inspector.openSession(app.idA);
        app.sessions.app.pump();
        QCOMPARE(app.model().openGeneration(), generation);
        QCOMPARE(app.model().selectedSessionId(), app.idA);
        app.inspector.openSession(app.idB);
        QVERIFY(app.sessions.pumpUntil([&] { return app.sessions.boundId() == app.idB.toStdString(); }));
    }

    void copyTakesTheShortPathAndRevealTheFullOne() {
        TwoFolders app;
        QVERIFY(app.show(app.idB));
        QCOMPARE(app.inspector.workspacePath(), QString::fromStdString(app.folderB));
        // The home folder's part of the path is replaced by "~", so <home>/work/beta reads
        // ~/work/beta. That form is for reading and copying; revealing needs the full path, since
        // a file manager does not expand the tilde.
        QCOMPARE(app.inspector.shortWorkspacePath(), QStringLiteral("~/work/beta"));
        app.inspector.copyToPasteboard(app.inspector.shortWorkspacePath());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("~/work/beta"));
        app.inspector.revealInFinder(app.inspector.workspacePath());
        QCOMPARE(app.opener.revealed, std::vector<std::string>{app.folderB});
    }

    void aDestroyedColumnLeavesItsStepsBehind() {
        TwoFolders app;
        QVERIFY(app.show(app.idA));
        // This test needs an inspector it can destroy early, so it makes its own beside the
        // fixture's. It is destroyed after appeared() and the selection but before the pump, so
        // steps still queued for it run when it is gone and must not touch it. The last check
        // shows that the model's own selection went through.
        auto inspector = std::make_unique<InspectorViewModel>();
        inspector->setApp(&app.model());
        inspector->appeared();
        app.model().selectSession(app.idB);
        inspector.reset();
        app.sessions.app.pump();
        QCOMPARE(app.model().selectedSessionId(), app.idB);
    }

    // --- The meter as the column binds it

    void theMeterReadsTheModelsWindow() {
        ContextMeterReading reading;
        QSignalSpy changed(&reading, &ContextMeterReading::changed);
        QCOMPARE(reading.valueText(), QStringLiteral("—"));
        reading.setModelId(QStringLiteral("zori-4.6"));
        // 400'000 of a 500k window is 80 percent, which the meter shows in red. Before a model and
        // a usage are set, the value is a dash.
        reading.setUsed(400'000);
        QCOMPARE(reading.valueText(), QStringLiteral("~400k / 500k"));
        QCOMPARE(reading.tint(), QStringLiteral("red"));
        QCOMPARE(reading.accessibleValue(), QStringLiteral("80 percent"));
        reading.setModelId(QStringLiteral("other"));
        QCOMPARE(reading.valueText(), QStringLiteral("~400k / 128k"));
        // 400k of 128k is about 3.1 times the window; the fill stops at the full width of 100
        // instead of growing to 312.
        QCOMPARE(reading.fillWidth(100), 100.0);
        // Three setter calls that each changed something give three signals: the model id, the
        // usage, then the other model id. The getters in between add none.
        QCOMPARE(changed.count(), 3);
    }

    // --- Preferences

    void preferencesFollowTheSectionsRules() {
        TwoFolders app;
        InspectorPreferences preferences;
        preferences.setApp(&app.model());
        // Reduces the context lines to their kinds in display order: the product line first, then
        // the toggles that are on, then the notes. The checks below depend on those positions.
        const auto bulletKinds = [&] {
            QStringList kinds;
            for (const QVariant& bullet : preferences.bullets()) {
                kinds.append(bullet.toMap().value(QStringLiteral("kind")).toString());
            }
            return kinds;
        };
        // A fresh install: both toggles on, no notes, three lines and "Clear all".
        QVERIFY(preferences.noWarnings() && preferences.planApprovalInSession());
        QCOMPARE(bulletKinds(), (QStringList{"productStandard", "preferenceToggle", "preferenceToggle"}));
        QVERIFY(preferences.hasRemovableBullets());
        QCOMPARE(preferences.bullets()[0].toMap().value(QStringLiteral("removable")).toBool(), false);
        QCOMPARE(preferences.bullets()[1].toMap().value(QStringLiteral("removeTip")).toString(),
                 QStringLiteral("Turn off this preference"));

        // With both toggles off and no notes, the product line is all that is left. It cannot be
        // removed, so there is nothing to clear and hasRemovableBullets() turns false.
        preferences.setNoWarnings(false);
        preferences.setPlanApprovalInSession(false);
        QCOMPARE(bulletKinds(), QStringList{"productStandard"});
        QVERIFY(!preferences.hasRemovableBullets());

        // A note is trimmed, stored, and the field empties and keeps the focus.
        preferences.setDraft(QStringLiteral("  Prefer small commits \n"));
        preferences.submitAgentNote();
        QCOMPARE(preferences.notes(), QStringList{"Prefer small commits"});
        QCOMPARE(preferences.draft(), QString());
        QVERIFY(preferences.noteFieldFocused());
        // Deleting all is offered from two notes on: it is false here with one note, and true
        // further down once a second is stored.
        QVERIFY(!preferences.offersDeleteAll());
        // The same note again stores nothing and stays typed; blanks only empty the field.
        preferences.setDraft(QStringLiteral("Prefer small commits "));
        // The spy starts after the first note was stored, so its count covers just the two
        // submissions that must save nothing. The duplicate differs from the stored note by a
        // trailing space, so it is recognised after trimming, while the draft keeps the space as
        // typed.
        QSignalSpy saved(app.sessions.app.model.get(), &AppModel::userPreferencesChanged);
        preferences.submitAgentNote();
        QCOMPARE(preferences.draft(), QStringLiteral("Prefer small commits "));
        preferences.setDraft(QStringLiteral(" \t "));
        preferences.submitAgentNote();
        QCOMPARE(preferences.draft(), QString());
        QCOMPARE(saved.count(), 0);

        preferences.setDraft(QStringLiteral("Explain before editing"));
        preferences.submitAgentNote();
        QVERIFY(preferences.offersDeleteAll());
        QCOMPARE(bulletKinds(), (QStringList{"productStandard", "userNote", "userNote"}));
        QCOMPARE(preferences.bullets()[2].toMap().value(QStringLiteral("removeTip")).toString(),
                 QStringLiteral("Remove note"));

        // Removing a note's line removes the note; a toggle's line turns the toggle off.
        preferences.removeContextBullet(QStringLiteral("userNote"), QStringLiteral("Prefer small commits"),
                                        {});
        QCOMPARE(preferences.notes(), QStringList{"Explain before editing"});
        // The toggle is switched on again first, because its line exists only while it is on. The
        // line's text is taken from default preferences, where both toggles are on and plan
        // approval stands at index 2, after the product line and the other toggle.
        preferences.setPlanApprovalInSession(true);
        preferences.removeContextBullet(QStringLiteral("preferenceToggle"),
                                        QString::fromStdString(UserPreferences().contextBullets()[2].text),
                                        QStringLiteral("planApprovalInSession"));
        QVERIFY(!preferences.planApprovalInSession());
        // The removals above did save, so the count is reset. The product line and a note that is
        // not stored must both leave the preferences alone and signal no change.
        saved.clear();
        preferences.removeContextBullet(QStringLiteral("productStandard"), QStringLiteral("x"), {});
        preferences.removeAgentNote(QStringLiteral("not a note"));
        QCOMPARE(saved.count(), 0);

        // Switched on so that deleting the notes has a toggle to leave alone. This is what sets it
        // apart from clearRemovablePreferences, which turns the toggles off as well.
        preferences.setNoWarnings(true);
        preferences.deleteAllNotes();
        QVERIFY(preferences.notes().isEmpty());
        QVERIFY2(preferences.noWarnings(), "deleting the notes keeps the toggles");
    }

    void clearAllWritesBothFilesOnce() {
        TwoFolders app;
        InspectorPreferences preferences;
        preferences.setApp(&app.model());
        UserPreferences start;
        start.addNote("one");
        start.addNote("two");
        // Stores two notes with the default toggles on, and pumps so that this write is finished.
        // Without the pump its job could still be waiting and would be counted with the one that
        // the clearing queues.
        app.model().setUserPreferences(UserPreferencesValue::from(start));
        app.sessions.app.pump();
        const ZoriPaths& paths = app.sessions.app.core->paths();
        const std::filesystem::path json = paths.home() / "memory" / "preferences.json";
        const std::filesystem::path memory = paths.home() / "memory" / "MEMORY.md";
        QVERIFY(std::filesystem::exists(json));

        preferences.clearRemovablePreferences();
        // Clearing changes four things, two toggles and two notes, yet must queue a single job for
        // the workers. That job covers both files, which are read back below.
        QCOMPARE(app.sessions.app.manualWorkers->runPending(), std::size_t{1});
        app.sessions.app.pump();
        const Json stored = Json::parse(*readFileIfExists(json));
        QCOMPARE(stored.at("noWarnings").get<bool>(), false);
        QCOMPARE(stored.at("planApprovalInSession").get<bool>(), false);
        QVERIFY(stored.at("notes").empty());
        const std::string section = *readFileIfExists(memory);
        QVERIFY(section.find("## Preferences") != std::string::npos);
        // This is a plain substring search over the whole file, so any word that contains "one"
        // would fail it as well. Keep that in mind when changing the product line's wording or the
        // sample notes.
        QVERIFY(section.find("one") == std::string::npos);
        QVERIFY(section.find(UserPreferences().contextBullets()[0].text) != std::string::npos);
        QCOMPARE(preferences.bullets().size(), 1);
    }

    // --- The column drawn

    void theColumnShowsNoSessionThenTheSessionsSections() {
        TwoFolders app;
        // The window is made before any session is selected, so the same column can be seen first
        // in its empty state and then filling in.
        ColumnWindow host(app);
        QVERIFY2(host.window, qPrintable(host.error));
        auto& window = host.window;
        QQuickItem* column = find(window.get(), QStringLiteral("column"));
        QVERIFY(find(column, QStringLiteral("noSession"))->isVisible());
        QVERIFY(visibleTexts(column).contains(QStringLiteral("No Session")));
        QVERIFY(!find(column, QStringLiteral("inspectorForm"))->isVisible());

        QVERIFY(app.show(app.idA));
        app.model().setAgentMode(QStringLiteral("plan"));
        QVERIFY(app.sessions.pumpUntil([&] { return app.model().sessionChrome().planModeActive; }));
        QVERIFY(!find(column, QStringLiteral("noSession"))->isVisible());
        // The system prompt's estimate may come with a later snapshot than the plan flag.
        QVERIFY(app.sessions.pumpUntil([&] {
            // Index 2 is the meter's value, after the section title "Session" and the label
            // "Context". value() gives an empty string when the list is shorter, so the wait goes
            // on instead of reading past the end.
            return visibleTexts(find(column, QStringLiteral("sessionSection"))).value(2).startsWith("~");
        }));
        QStringList session = visibleTexts(find(column, QStringLiteral("sessionSection")));
        // The system prompt alone fills some of the window.
        QVERIFY2(session.value(2).startsWith("~") && session.value(2).endsWith(" / 500k"),
                 qPrintable(session.value(2)));
        // The estimate depends on the length of the system prompt, so its form is checked above
        // and then it is replaced by a fixed mark. The rest of the section can then be compared
        // text by text. Of the two "Plan" entries, the first is the Mode row's value and the
        // second is the label of the plan row.
        session[2] = QStringLiteral("~");
        QCOMPARE(session, (QStringList{"Session", "Context", "~", "Model", "zori-4", "Messages", "0", "Mode",
                                       "Plan", "Plan", "Active · edits blocked", "Permission", "Ask"}));
        QVERIFY(visibleTexts(find(column, QStringLiteral("todosSection")))
                    .contains(QStringLiteral("No todos yet")));
        QVERIFY(visibleTexts(find(column, QStringLiteral("workspaceSection")))
                    .contains(QStringLiteral("~/work/alpha")));
        // These three need only exist in the column; whether they are visible is not asked. The
        // name doubles as the failure message, so a failing run says which one it was.
        for (const char* slot : {"rulesSectionSlot", "queueInspectorPanel", "processesPanel"}) {
            QVERIFY2(find(column, QString::fromLatin1(slot)), slot);
        }
        app.model().setAgentMode(QStringLiteral("normal"));
        QVERIFY(
            app.sessions.pumpUntil([&] { return !find(column, QStringLiteral("planRow"))->isVisible(); }));

        // The note field adds a note on Return and keeps the focus for the next one.
        QQuickItem* field = find(column, QStringLiteral("agentNoteField"));
        // Key events go to the window, which passes them to the item with active focus, so the
        // field must have it before the first letter. The letters are sent one by one as Latin-1
        // characters, which limits the sample note to that set.
        field->forceActiveFocus();
        for (const QChar letter : QStringLiteral("Run the linter")) {
            QTest::keyClick(window.get(), letter.toLatin1());
        }
        QTest::keyClick(window.get(), Qt::Key_Return);
        QCOMPARE(app.model().userPreferences().notes, QStringList{"Run the linter"});
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(field->hasActiveFocus());
        QVERIFY(visibleTexts(find(column, QStringLiteral("inspectorPreferences")))
                    .contains(QStringLiteral("Run the linter")));
    }

    // A session of many todos makes the rows of the Todos list's view only, wherever it is scrolled
    // to, and a few todos are all shown without a scroll.
    void manyTodosMakeOnlyTheRowsInView() {
        TwoFolders app;
        ColumnWindow host(app);
        QVERIFY2(host.window, qPrintable(host.error));
        auto& window = host.window;
        QVERIFY(app.show(app.idA));
        QQuickItem* column = find(window.get(), QStringLiteral("column"));
        QQuickItem* section = find(column, QStringLiteral("todosSection"));
        // Counts the row items that exist at any depth of the visual tree, whether visible or not,
        // since the cost being limited is that of making rows. It is a std::function because a
        // plain lambda cannot call itself by name.
        const std::function<int(QQuickItem*)> madeRows = [&](QQuickItem* item) {
            int made = 0;
            for (QQuickItem* child : item->childItems())
                made += (child->objectName() == QStringLiteral("todoRow") ? 1 : 0) + madeRows(child);
            return made;
        };
        const auto write = [&](int count) {
            std::vector<TodoItem> todos;
            for (int i = 0; i < count; ++i)
                todos.push_back(
                    {"t" + std::to_string(i), "Todo number " + std::to_string(i), TodoStatus::pending});
            app.model().activeSession()->todos()->apply(todos);
        };

        write(3);
        QTRY_COMPARE(madeRows(section), 3);
        QTRY_VERIFY(visibleTexts(section).contains(QStringLiteral("Todo number 2")));

        write(10000);
        QQuickItem* list = find(column, QStringLiteral("todoRows"));
        QTRY_COMPARE(list->property("count").toInt(), 10000);
        QTRY_VERIFY(visibleTexts(section).contains(QStringLiteral("Todo number 0")));
        // The limit is not the exact number in view: a list view may keep some rows beyond its
        // edges. 80 leaves room for those and is still far from 10000, the number that would be
        // made if the list did not limit itself.
        QVERIFY2(madeRows(section) <= 80, qPrintable(QString::number(madeRows(section))));
        // Invoked by name because the list view's C++ class is not public API. The count was
        // awaited first, so the end it jumps to is that of the full list.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(visibleTexts(section).contains(QStringLiteral("Todo number 9999")));
        QVERIFY2(madeRows(section) <= 80, qPrintable(QString::number(madeRows(section))));
    }

    // Thousands of notes for the agent make only the rows in view of both lists that show them (the
    // notes and "Active in context"), at each list's start and at its end.
    void manyNotesMakeOnlyTheRowsInView() {
        TwoFolders app;
        ColumnWindow host(app);
        QVERIFY2(host.window, qPrintable(host.error));
        auto& window = host.window;
        QVERIFY(app.show(app.idA));
        UserPreferences many;
        for (int i = 0; i < 5000; ++i)
            many.addNote("Note number " + std::to_string(i));
        app.model().setUserPreferences(UserPreferencesValue::from(many));
        app.sessions.app.pump();
        QQuickItem* column = find(window.get(), QStringLiteral("column"));
        for (const char* name : {"noteRows", "contextBullets"}) {
            QQuickItem* list = find(column, QString::fromLatin1(name));
            QVERIFY2(list, name);
            // The two lists differ in length. The notes list has 5000 rows, while the context list
            // also holds the product line and the two toggles that are on by default, 5003 in all,
            // hence "at least".
            QTRY_VERIFY2(list->property("count").toInt() >= 5000, name);
            // The item a list view puts its rows in; its children are counted as the rows made, so
            // anything else the view places there counts against the limit too.
            QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
            QVERIFY2(content, "a list that makes its rows as they come into view");
            const auto made = [&] { return content->childItems(); };
            const auto shows = [&](const QString& note) {
                // Matches by substring, not by whole text, so a row passes even if it words the
                // note with something around it. "Note number 0" is not part of "Note number 10",
                // so it still identifies the first note.
                return !visibleTexts(list).filter(note).isEmpty();
            };
            QTRY_VERIFY2(shows(QStringLiteral("Note number 0")), name);
            QVERIFY2(made().size() <= 80, qPrintable(QString::number(made().size())));
            QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtEnd"));
            QTRY_VERIFY2(shows(QStringLiteral("Note number 4999")), name);
            QVERIFY2(made().size() <= 80, qPrintable(QString::number(made().size())));
        }
    }

    // --- A real turn

    void aTodoWriteReachesTheTodosWhileTheTurnRuns() {
        FakeHttpServer server;
        const std::string arguments =
            R"({"todos":[{"id":"parse","content":"Read the parser","status":"in_progress"},)"
            R"({"id":"ship-it","content":"","status":"pending"}]})";
        server.enqueue("/v1/chat/completions", todoWriteReply(arguments));
        FakeReply held = answerReply("Working on it.");
        held.hold = std::make_shared<FakeGate>();
        server.enqueue("/v1/chat/completions", held);
        AppHarness::Setup setup;
        setup.baseURL = server.baseUrl() + "/v1";
        setup.namedModel = "zori-4";
        setup.services = [](CoreServices& core) { core.auth()->saveAPIKey("sk-test"); };
        AppHarness app(setup);
        bool started = false;
        QObject::connect(app.model.get(), &AppModel::bootstrapFinished, [&started] { started = true; });
        app.model->bootstrap();
        QVERIFY(pumpUntil(app, [&] { return started; }));
        const std::string folder = (app.home.root() / "project").string();
        std::filesystem::create_directories(folder);
        const QString id =
            QString::fromStdString(app.core->sessions().createSession(folder, "zori-4").info.id);
        // The session was created directly in the core after the first bootstrap, so the model has
        // to load again before its row appears.
        app.model->bootstrap();
        QVERIFY(pumpUntil(app, [&] { return app.model->rows()->rows().size() == 1; }));
        InspectorViewModel inspector;
        inspector.setApp(app.model.get());
        app.model->selectSession(id);
        QVERIFY(pumpUntil(app, [&] { return app.model->boundSession() != nullptr; }));

        QVERIFY(app.model->send(id, QStringLiteral("Plan the parser work")));
        // The reference is taken once and used until after the turn ends, so the inspector must go
        // on using the same model object and change its rows in place.
        TodoModel& todos = *inspector.todos();
        QVERIFY(pumpUntil(app, [&] { return todos.rowCount() == 2; }));
        QVERIFY2(app.model->activeSession()->isRunning(), "the turn still waits for its second reply");
        QStringList rows;
        for (int row = 0; row < todos.rowCount(); ++row) {
            const QModelIndex index = todos.index(row);
            const QVariantMap shown = inspector.todoRow(todos.data(index, TodoModel::IdRole).toString(),
                                                        todos.data(index, TodoModel::ContentRole).toString(),
                                                        todos.data(index, TodoModel::StatusRole).toString());
            rows.append(shown.value("title").toString() + "|" + shown.value("symbol").toString());
        }
        QCOMPARE(rows, (QStringList{"Read the parser|circle.dotted", "ship-it|circle"}));
        held.hold->release();
        QVERIFY(pumpUntil(app, [&] { return !app.model->activeSession()->isRunning(); }));
        QCOMPARE(todos.rowCount(), 2);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_inspector, InspectorTests)
#include "tst_inspector.moc"
