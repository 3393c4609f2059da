// The sidebar's "Fork session" item over a real session manager and scripted model: it forks the
// row it was chosen on, shown or not, and the fork is the session shown afterwards.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"

#include "Storage/ChatHistory.hpp"
#include "Storage/SessionFork.hpp"
#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "UI/Shell/SidebarActions.hpp"
#include "UI/Shell/SidebarModel.hpp"

#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// The user prompts of a live session's conversation, as a turn would send it: a session only viewed
// loads it then.
std::vector<std::string> prompts(const std::shared_ptr<SessionActor>& session) {
    session->ensureHistory();
    std::vector<std::string> out;
    for (const ConversationMessage& message : session->messages()) {
        if (message.role == MessageRole::user) {
            out.push_back(message.content);
        }
    }
    return out;
}

// A prompt answered by the scripted model, its turn ended.
bool converseUntilSettled(ScriptedSessions& app, int row, const std::string& prompt,
                          const std::string& answer) {
    app.backend->reply({SampleEvent::textDelta(answer)});
    app.app.model->send(app.id(row), QString::fromStdString(prompt));
    return app.settled(app.ids[static_cast<std::size_t>(row)]) && app.pumpUntil([&] {
        return !app.app.manager->liveSession(app.ids[static_cast<std::size_t>(row)])->messages().empty();
    });
}

// The fork chosen from the sidebar's menu on `row`: the session selected afterwards, once it is bound.
QString forkFromMenu(ScriptedSessions& app, SidebarModel& sidebar, int row) {
    const QString source = app.id(row);
    bool offered = false;
    for (const QVariant& item : sidebar.actions()->rowMenu(source)) {
        const QVariantMap entry = item.toMap();
        if (entry["label"] == QStringLiteral("Fork session")) {
            offered = entry["action"].toInt() == SidebarActions::Fork;
        }
    }
    if (!offered) {
        return {};
    }
    const auto before = app.app.model->rows()->rows().size();
    sidebar.actions()->triggerRowAction(source, SidebarActions::Fork);
    if (!app.pumpUntil([&] {
            const QString shown = app.app.model->selectedSessionId();
            return app.app.model->rows()->rows().size() == before + 1 && !shown.isEmpty() &&
                   std::ranges::find(app.ids, shown.toStdString()) == app.ids.end() &&
                   app.boundId() == shown.toStdString();
        })) {
        return {};
    }
    return app.app.model->selectedSessionId();
}

// Writes a conversation into the stored session of `row`, as a session closed in an earlier run.
void storeConversation(ScriptedSessions& app, int row, const std::vector<ConversationMessage>& messages) {
    std::string lines;
    for (const ConversationMessage& message : messages) {
        lines += encodeJsonLine(SessionFork::forkLine(message)) + "\n";
    }
    writeFileAtomically(
        app.app.core->paths().sessionDirectory(app.workspace, app.ids[static_cast<std::size_t>(row)]) /
            ChatHistory::fileName,
        lines);
}

} // namespace

class SidebarForkTest : public QObject {
    Q_OBJECT

  private slots:
    // The source is copied whichever session is shown: the item never forks the shown session in
    // place of the one it was chosen on.
    void theForkItemForksTheClickedRowAndSelectsTheFork() {
        for (const bool clickedIsShown : {false, true}) {
            ScriptedSessions app(2);
            QVERIFY(converseUntilSettled(app, 0, "plan the trip", "go north"));
            QVERIFY(converseUntilSettled(app, 1, "write the poem", "roses"));
            QVERIFY(app.show(clickedIsShown ? 1 : 0));
            SidebarModel sidebar;
            sidebar.setApp(app.app.model.get());
            QVERIFY(sidebar.rowOf(app.id(1)) >= 0);

            const QString forkId = forkFromMenu(app, sidebar, 1);
            QVERIFY2(!forkId.isEmpty(), clickedIsShown ? "bound row" : "row not shown");
            const auto fork = app.app.manager->liveSession(forkId.toStdString());
            QVERIFY(fork);
            QCOMPARE(prompts(fork), (std::vector<std::string>{"write the poem"}));
            QCOMPARE(sidebar.selection()->ids(), (std::set<std::string>{forkId.toStdString()}));
        }
    }

    // A row whose session has no actor at all, its conversation on disk only: the fork opens it
    // first, and the shown session is left as it was until the fork replaces it.
    void aRowNeverOpenedIsForkedFromItsStoredConversation() {
        // Far from the shown row, so it is not warmed as a neighbour of it.
        ScriptedSessions app(5);
        storeConversation(app, 4,
                          {{.role = MessageRole::user, .content = "write the poem"},
                           {.role = MessageRole::assistant, .content = "roses"}});
        QVERIFY(converseUntilSettled(app, 0, "plan the trip", "go north"));
        QVERIFY(app.show(0));
        QVERIFY(!app.app.manager->liveSession(app.ids[4]));
        SidebarModel sidebar;
        sidebar.setApp(app.app.model.get());

        const QString forkId = forkFromMenu(app, sidebar, 4);
        QVERIFY(!forkId.isEmpty());
        QCOMPARE(prompts(app.app.manager->liveSession(forkId.toStdString())),
                 (std::vector<std::string>{"write the poem"}));
    }

    // The fork goes on where its source stood: with the source's todo list, and in use, not a
    // session opened only to look at its history.
    void aForkStartsWithTheSourcesTodosAndInUse() {
        ScriptedSessions app(1);
        QVERIFY(converseUntilSettled(app, 0, "plan the trip", "go north"));
        const std::vector<TodoItem> todos{{"1", "Book the train", TodoStatus::completed},
                                          {"2", "Pack the tent", TodoStatus::inProgress},
                                          {"3", "Buy a map", TodoStatus::pending}};
        app.app.core->tools().todoStores()->store(app.ids[0])->write(todos, false);
        QVERIFY(app.show(0));
        SidebarModel sidebar;
        sidebar.setApp(app.app.model.get());

        const QString forkId = forkFromMenu(app, sidebar, 0);
        QVERIFY(!forkId.isEmpty());
        const auto fork = app.app.manager->liveSession(forkId.toStdString());
        QVERIFY(fork);
        QCOMPARE(fork->snapshot()->todos, todos);
        QVERIFY(app.pumpUntil([&] {
            return app.app.model->activeSession()->todos()->rowCount() == static_cast<int>(todos.size());
        }));
        const auto forkRow = [&]() -> std::optional<DashboardRow> {
            const auto& rows = app.app.model->rows()->rows();
            const auto row = std::ranges::find(rows, forkId.toStdString(), &DashboardRow::id);
            return row == rows.end() ? std::nullopt : std::optional(*row);
        };
        QVERIFY(app.pumpUntil([&] { return forkRow() && forkRow()->state != AgentRuntimeState::inactive; }));
        QCOMPARE(forkRow()->activityLine, std::string("Ready"));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_sidebarfork, SidebarForkTest)
#include "tst_sidebarfork.moc"
