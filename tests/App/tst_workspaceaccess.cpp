// Workspace folder access in the app model: the grants' mirror, the workspace sheet's flag and the
// folder picker (scripted), then the whole way with the real engine: a folder chosen in the picker is
// granted and reported, and a session made there reads a file of it with its tools.
#include "AppTestRegistry.hpp"
#include "ScriptedFolderPicker.hpp"
#include "ScriptedSessions.hpp"

#include "App/DialogFolderPicker.hpp"
#include "Tools/WorkspaceGrants.hpp"

#include <QQuickWindow>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using AccessAnswer = std::optional<std::optional<std::string>>;

// `ensureWorkspaceAccess`'s answer, once it has come.
AccessAnswer ensure(AppModel& model, std::optional<std::string> path) {
    AccessAnswer answer;
    model.ensureWorkspaceAccess(std::move(path),
                                [&answer](std::optional<std::string> folder) { answer = folder; });
    return answer;
}

} // namespace

class WorkspaceAccessTest : public QObject {
    Q_OBJECT

  private slots:
    void aGivenFolderIsAnsweredAtOnceWithoutThePicker() {
        AppHarness app;
        auto picker = std::make_shared<ScriptedFolderPicker>("/w/other");
        app.model->setFolderPicker(picker);
        WorkspaceGrants::addGrant(*app.defaults, "/w/b");
        WorkspaceGrants::addGrant(*app.defaults, "/w/a");
        QCOMPARE(ensure(*app.model, "/w/app"), AccessAnswer("/w/app"));
        QVERIFY(picker->messages.empty());
        // The grants were re-read on the way.
        QCOMPARE(app.model->grantedWorkspacePaths(), (QStringList{"/w/a", "/w/b"}));
    }

    void aChosenFolderIsGrantedAndReportedACancelledPickerChangesNothing() {
        AppHarness app;
        auto picker = std::make_shared<ScriptedFolderPicker>(std::nullopt);
        app.model->setFolderPicker(picker);
        app.model->noteWorkspaceAccessGranted("/w/before");
        QCOMPARE(ensure(*app.model, std::nullopt), AccessAnswer(std::in_place, std::nullopt));
        QCOMPARE(picker->messages,
                 std::vector<std::string>{"Choose a project folder Kestrune may read and edit"});
        QCOMPARE(app.model->statusMessage(), QStringLiteral("Access allowed · /w/before"));
        QVERIFY(WorkspaceGrants::grants(*app.defaults).empty());

        picker->answer = "/w/app/";
        QCOMPARE(ensure(*app.model, std::nullopt), AccessAnswer("/w/app/"));
        QCOMPARE(app.model->statusMessage(), QStringLiteral("Access allowed · /w/app/"));
        QCOMPARE(app.model->grantedWorkspacePaths(), QStringList{"/w/app"});
    }

    void theSheetsFlagAndTheChoiceNotToAskAgain() {
        AppHarness app;
        WorkspaceGrants::addGrant(*app.defaults, "/w/a");
        app.model->showWorkspaceAccessPrompt();
        QVERIFY(app.model->showWorkspaceAccessSheet());
        QCOMPARE(app.model->grantedWorkspacePaths(), QStringList{"/w/a"});
        app.model->dismissWorkspaceAccessPrompt(false);
        QVERIFY(!app.model->showWorkspaceAccessSheet());
        QVERIFY(!app.defaults->contains("kestrune.skipWorkspaceAccessPrompt"));
        app.model->showWorkspaceAccessPrompt();
        app.model->dismissWorkspaceAccessPrompt(true);
        QVERIFY(!app.model->showWorkspaceAccessSheet());
        QCOMPARE(app.defaults->boolValue("kestrune.skipWorkspaceAccessPrompt"), true);
    }

    // The program's picker: one FolderDialog per pick over the window, titled by the message, its
    // accept button "Allow Access"; it answers once and goes.
    void theFolderDialogIsTitledByTheMessageAndAnswersOnce() {
        QQmlEngine engine;
        QQuickWindow window;
        DialogFolderPicker picker(engine, &window);
        std::vector<std::optional<std::string>> answers;
        const auto dialogs = [&] {
            QList<QObject*> found;
            for (QObject* child : window.children()) {
                if (child->inherits("QQuickFolderDialog")) {
                    found.append(child);
                }
            }
            return found;
        };
        picker.pickFolder("Choose a project folder",
                          [&](std::optional<std::string> path) { answers.push_back(path); });
        QCOMPARE(dialogs().size(), 1);
        QObject* dialog = dialogs().first();
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Choose a project folder"));
        QCOMPARE(dialog->property("acceptLabel").toString(), QStringLiteral("Allow Access"));
        QMetaObject::invokeMethod(dialog, "reject");
        QCOMPARE(answers, (std::vector<std::optional<std::string>>{std::nullopt}));
        QTRY_COMPARE(dialogs().size(), 0);

        const TempDir folder;
        picker.pickFolder("Again", [&](std::optional<std::string> path) { answers.push_back(path); });
        dialog = dialogs().first();
        dialog->setProperty("selectedFolder", QUrl::fromLocalFile(QString::fromStdString(folder.path())));
        QMetaObject::invokeMethod(dialog, "accept");
        QCOMPARE(answers.size(), 2u);
        QCOMPARE(answers.back(), std::optional(folder.path().string()));
    }

    void aFolderChosenInThePickerIsWhereANewSessionsToolsRead() {
        ScriptedSessions app(0);
        const std::filesystem::path folder = app.app.home.root() / "projects" / "atlas";
        std::filesystem::create_directories(folder);
        app.app.home.dir().write("projects/atlas/notes.txt", "the launch is on Tuesday\n");
        auto picker = std::make_shared<ScriptedFolderPicker>(folder.string());
        app.app.model->setFolderPicker(picker);

        const AccessAnswer answer = ensure(*app.app.model, std::nullopt);
        QVERIFY(answer && *answer);
        QCOMPARE(app.app.model->statusMessage(),
                 QStringLiteral("Access allowed · ") + QString::fromStdString(folder));
        QCOMPARE(app.app.model->grantedWorkspacePaths(), QStringList{QString::fromStdString(folder)});

        // Made through the manager, as the new-session operation does.
        std::shared_ptr<SessionActor> session;
        app.app.workers->post([&] { session = app.app.manager->createSession(**answer); });
        QVERIFY(app.pumpUntil([&] { return session != nullptr; }));
        app.backend->reply(
            {SampleEvent::toolCallStart("c1", "read_file"),
             SampleEvent::toolCallFinish({"c1", "read_file", R"({"target_file":"notes.txt"})"})});
        app.backend->reply({SampleEvent::textDelta("Tuesday.")});
        app.app.model->send(QString::fromStdString(session->id()), "When is the launch?");
        QVERIFY(app.pumpUntil([&] {
            for (const ConversationMessage& message : session->messages()) {
                if (message.role == MessageRole::assistant && message.content == "Tuesday.") {
                    return true;
                }
            }
            return false;
        }));
        bool read = false;
        for (const ConversationMessage& message : session->messages()) {
            read = read || (message.role == MessageRole::tool &&
                            message.content.find("the launch is on Tuesday") != std::string::npos);
        }
        QVERIFY(read);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_workspaceaccess, WorkspaceAccessTest)
#include "tst_workspaceaccess.moc"
