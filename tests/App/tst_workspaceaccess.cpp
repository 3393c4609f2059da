// Workspace folder access in the app model: the grants' mirror, the workspace sheet's flag and the
// folder picker (scripted), then the whole way with the real engine: a folder chosen in the picker is
// granted and reported, and a session made there reads a file of it with its tools.
#include "AppTestRegistry.hpp"
#include "RealInput.hpp"
#include "ScriptedFolderPicker.hpp"
#include "ScriptedSessions.hpp"

#include "App/DialogFolderPicker.hpp"
#include "Tools/WorkspaceGrants.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <functional>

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

// The first visible item under `item` that `matches`.
QQuickItem* shownDialogItem(QQuickItem* item, const std::function<bool(QQuickItem*)>& matches) {
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) {
            continue;
        }
        if (matches(child)) {
            return child;
        }
        if (QQuickItem* found = shownDialogItem(child, matches)) {
            return found;
        }
    }
    return nullptr;
}

// Every visible item under `item` that `matches`, in tree order.
QList<QQuickItem*> shownDialogItems(QQuickItem* item, const std::function<bool(QQuickItem*)>& matches) {
    QList<QQuickItem*> found;
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) {
            continue;
        }
        if (matches(child)) {
            found.append(child);
        }
        found.append(shownDialogItems(child, matches));
    }
    return found;
}

// The home the dialog opens in, for as long as it lives.
class HomeForTheDialog {
  public:
    explicit HomeForTheDialog(const std::filesystem::path& home) : old_(qgetenv("HOME")) {
        qputenv("HOME", QByteArray::fromStdString(home.string()));
    }
    ~HomeForTheDialog() { qputenv("HOME", old_); }
    HomeForTheDialog(const HomeForTheDialog&) = delete;
    HomeForTheDialog& operator=(const HomeForTheDialog&) = delete;

  private:
    QByteArray old_;
};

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

        // Accepted, it answers the folder it shows: where it opens, the home.
        const TempDir folder;
        std::filesystem::create_directories(folder / "child");
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString(folder.path().string()));
        picker.pickFolder("Again", [&](std::optional<std::string> path) { answers.push_back(path); });
        qputenv("HOME", home);
        dialog = dialogs().first();
        QMetaObject::invokeMethod(dialog, "accept");
        QCOMPARE(answers.size(), 2u);
        QCOMPARE(answers.back(), std::optional(folder.path().string()));
    }

    // The program's picker in a window, driven as a hand drives it (real clicks and keys through the X
    // server): accepting grants the folder the dialog shows, not the child Qt's dialog selects by itself
    // in every folder it enters, and no row is highlighted until the user picks one; a child is granted
    // only when the user picks it; Return in the list accepts instead of entering the current child. Each
    // step is a word: "enter NAME" (a double click on the row), "click NAME", "Down", "Return", "allow" (a
    // click on the accept button), "highlighted NAME" or "highlighted" (no row), "path NAME" (Ctrl+L, the
    // folder's whole path typed, Return) or "tab to LABEL" (Tab until the button of that label has the
    // keyboard, a few presses at most).
    void theFolderGrantedIsTheOneShownUnlessAChildIsPicked_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("granted");
        QTest::newRow("allow where it opens") << QStringList{"highlighted", "allow"} << QString();
        QTest::newRow("enter, allow")
            << QStringList{"enter myproject", "highlighted", "allow"} << QStringLiteral("myproject");
        QTest::newRow("enter, Return")
            << QStringList{"enter myproject", "Return"} << QStringLiteral("myproject");
        QTest::newRow("enter twice, Return")
            << QStringList{"enter myproject", "enter src", "Return"} << QStringLiteral("myproject/src");
        QTest::newRow("enter, pick by a click, allow")
            << QStringList{"enter myproject", "click src", "highlighted src", "allow"}
            << QStringLiteral("myproject/src");
        QTest::newRow("enter, pick by keys, Return")
            << QStringList{"enter myproject", "highlighted", "Down", "highlighted docs", "Down",
                           "highlighted src", "Return"}
            << QStringLiteral("myproject/src");
        QTest::newRow("a typed path, Tab on to Allow Access")
            << QStringList{"path myproject/src", "tab to Allow Access", "space"}
            << QStringLiteral("myproject/src");
        QTest::newRow("a typed path to a folder without folders, Tab on to Allow Access")
            << QStringList{"path other", "tab to Allow Access", "space"} << QStringLiteral("other");
    }

    void theFolderGrantedIsTheOneShownUnlessAChildIsPicked() {
        if (!isX11()) {
            QSKIP("drives the dialog through an X server");
        }
        QFETCH(QStringList, steps);
        QFETCH(QString, granted);
        const TempDir root;
        for (const char* folder : {"myproject/docs/guide", "myproject/src/app", "other"}) {
            std::filesystem::create_directories(root / folder);
        }
        const HomeForTheDialog home(root.path());

        QQuickWindow window;
        window.resize(1000, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(giveKeyboard(&window));
        QQmlEngine engine;
        DialogFolderPicker picker(engine, &window);
        std::vector<std::optional<std::string>> answers;
        picker.pickFolder("Choose a project folder",
                          [&](std::optional<std::string> path) { answers.push_back(std::move(path)); });

        QObject* dialog = nullptr;
        for (QObject* child : window.children()) {
            dialog = child->inherits("QQuickFolderDialog") ? child : dialog;
        }
        QVERIFY(dialog);
        const auto shownFolder = [&] { return dialog->property("currentFolder").toUrl().toLocalFile(); };
        const auto row = [&](const QString& name) {
            return shownDialogItem(window.contentItem(), [&](QQuickItem* item) {
                return item->objectName().startsWith(QStringLiteral("folderDialogDelegate")) &&
                       item->property("fileName").toString() == name;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(row(QStringLiteral("myproject")), 10000);

        for (const QString& step : steps) {
            const QString name = step.section(QLatin1Char(' '), 1);
            if (step.startsWith(QStringLiteral("enter "))) {
                const QString inside = shownFolder() + QLatin1Char('/') + name;
                QTRY_VERIFY_WITH_TIMEOUT(row(name), 10000);
                doubleClickOn(&window, row(name));
                QTRY_COMPARE_WITH_TIMEOUT(shownFolder(), inside, 10000);
                // The rows of the folder entered are there, one of them selected by the dialog itself.
                QTRY_VERIFY_WITH_TIMEOUT(dialog->property("selectedFolder").toUrl().isValid(), 10000);
            } else if (step.startsWith(QStringLiteral("highlighted"))) {
                // The rows drawn as chosen.
                const auto highlighted = [&] {
                    QStringList names;
                    for (QQuickItem* row : shownDialogItems(window.contentItem(), [](QQuickItem* item) {
                             return item->objectName().startsWith(QStringLiteral("folderDialogDelegate")) &&
                                    item->property("highlighted").toBool();
                         })) {
                        names << row->property("fileName").toString();
                    }
                    return names;
                };
                QTRY_COMPARE_WITH_TIMEOUT(highlighted(), name.isEmpty() ? QStringList() : QStringList{name},
                                          10000);
            } else if (step.startsWith(QStringLiteral("path "))) {
                const QString folder = QString::fromStdString((root / name.toStdString()).string());
                pressKey(&window, QStringLiteral("ctrl+l"));
                typeText(&window, folder);
                pressKey(&window, QStringLiteral("Return"));
                QTRY_COMPARE_WITH_TIMEOUT(shownFolder(), folder, 10000);
            } else if (step.startsWith(QStringLiteral("tab to "))) {
                const QString label = step.section(QLatin1Char(' '), 2);
                const auto focusedText = [&] {
                    QQuickItem* focused = window.activeFocusItem();
                    return focused ? focused->property("text").toString() : QString();
                };
                for (int press = 0; press < 4 && focusedText() != label; ++press) {
                    pressKey(&window, QStringLiteral("Tab"));
                }
                QCOMPARE(focusedText(), label);
            } else if (step.startsWith(QStringLiteral("click "))) {
                QTRY_VERIFY_WITH_TIMEOUT(row(name), 10000);
                clickOn(&window, row(name));
            } else if (step == QStringLiteral("allow")) {
                QQuickItem* allow = shownDialogItem(window.contentItem(), [](QQuickItem* item) {
                    return item->inherits("QQuickAbstractButton") &&
                           item->property("text").toString() == QStringLiteral("Allow Access");
                });
                QVERIFY(allow);
                clickOn(&window, allow);
            } else {
                pressKey(&window, step);
            }
        }

        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1u, 10000);
        const std::filesystem::path expected = granted.isEmpty() ? root.path() : root / granted.toStdString();
        QCOMPARE(answers.front(), std::optional(expected.string()));
    }

    // The shown session's folder moved away, put back or deleted while the session rests is said at
    // once, with no turn: the shown snapshot follows the folder.
    void aFolderMovedWhileTheSessionRestsIsSaidAtOnce() {
        ScriptedSessions app(1);
        QVERIFY(app.show(0));
        const auto missing = [&] {
            const auto& shown = app.app.model->activeSessionSnapshot();
            return shown && shown->workspaceMissing;
        };
        QVERIFY(!missing());
        const std::filesystem::path folder = app.workspace;
        const std::string moved = app.workspace + "-moved";
        const struct {
            std::function<void()> change;
            bool missing;
        } steps[] = {
            {[&] { std::filesystem::rename(folder, moved); }, true},
            {[&] { std::filesystem::rename(moved, folder); }, false},
            {[&] { std::filesystem::remove_all(folder); }, true},
            {[&] { std::filesystem::create_directories(folder); }, false},
        };
        for (const auto& step : steps) {
            step.change();
            QVERIFY2(app.pumpUntil([&] { return missing() == step.missing; }),
                     step.missing ? "gone" : "back");
        }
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
