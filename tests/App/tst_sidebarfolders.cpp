// The sidebar's folder items over the real app model and session manager: "Open workspace…" reads
// the granted folders again before the sheet shows; "Choose folder…" grants the chosen folder and
// names it on the status line, in full, before the new session opens there; a cancel changes
// nothing.
#include "AppTestRegistry.hpp"
#include "ScriptedFolderPicker.hpp"
#include "ScriptedSessions.hpp"

#include "Tools/WorkspaceGrants.hpp"
#include "UI/Shell/SidebarActions.hpp"
#include "UI/Shell/SidebarModel.hpp"

#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

// Each test builds its own ScriptedSessions and then a SidebarModel over its app model. Locals are
// destroyed in reverse order, so the sidebar goes before the app model it was given.
class SidebarFoldersTest : public QObject {
    Q_OBJECT

  private slots:
    void openWorkspaceReadsTheGrantsAgain() {
        ScriptedSessions app(1);
        SidebarModel sidebar;
        sidebar.setApp(app.app.model.get());
        // Granted behind the app model's back, as another window would.
        WorkspaceGrants::addGrant(*app.app.defaults, "/w/granted");
        // Shows that the app model still holds its earlier reading. Without this check the one
        // after openWorkspace() could pass though nothing was read again.
        QVERIFY(!app.app.model->grantedWorkspacePaths().contains("/w/granted"));
        sidebar.actions()->openWorkspace();
        QVERIFY(app.app.model->grantedWorkspacePaths().contains("/w/granted"));
        QVERIFY(app.app.model->showWorkspaceAccessSheet());
    }

    void aChosenFolderIsNamedBeforeItsSessionOpens() {
        ScriptedSessions app(1);
        QVERIFY(app.show(0));
        SidebarModel sidebar;
        sidebar.setApp(app.app.model.get());
        const std::string folder = (app.app.home.root() / "new project").string();
        // The new session has to open with this folder as its cwd, so the folder is made on disk
        // first.
        std::filesystem::create_directories(folder);
        auto picker = std::make_shared<ScriptedFolderPicker>(folder);
        app.app.model->setFolderPicker(picker);

        // Both signals write into one list, so an entry's position tells which came first. They
        // are connected after show(0), so that earlier selection is not taken for the new
        // session's.
        std::vector<std::string> events;
        QObject::connect(app.app.model.get(), &AppModel::statusMessageChanged,
                         [&] { events.push_back("status " + app.app.model->statusMessage().toStdString()); });
        QObject::connect(app.app.model.get(), &AppModel::selectedSessionIdChanged,
                         [&] { events.push_back("selected"); });
        const QString before = app.id(0);
        sidebar.actions()->chooseFolder();
        // The selection may change before the session is bound or has a snapshot, so the wait asks
        // for all of it. The null check on the snapshot stands before the read of its cwd.
        QVERIFY(app.pumpUntil([&] {
            const QString shown = app.app.model->selectedSessionId();
            return !shown.isEmpty() && shown != before && !app.boundId().empty() &&
                   app.app.model->activeSessionSnapshot() &&
                   app.app.model->activeSessionSnapshot()->summary.info.cwd == folder;
        }));
        QCOMPARE(picker->messages,
                 (std::vector<std::string>{"Choose a project folder Kestrune may read and edit"}));
        QVERIFY(app.app.model->grantedWorkspacePaths().contains(QString::fromStdString(folder)));
        // std::ranges::find gives the first match, so the earliest naming of the folder is
        // compared with the earliest change of selection. The whole line must match, hence the
        // full path.
        const auto named = std::ranges::find(events, "status Access allowed · " + folder);
        const auto opened = std::ranges::find(events, std::string("selected"));
        QVERIFY(named != events.end());
        // Iterators into one vector compare by position: with the status at 0 and "selected" at 1,
        // this holds.
        QVERIFY(named < opened);
    }

    void aCancelledChoiceChangesNothing() {
        ScriptedSessions app(1);
        QVERIFY(app.show(0));
        SidebarModel sidebar;
        sidebar.setApp(app.app.model.get());
        // An empty optional is the scripted form of a cancelled dialog.
        app.app.model->setFolderPicker(std::make_shared<ScriptedFolderPicker>(std::nullopt));
        const QString status = app.app.model->statusMessage();
        const QStringList granted = app.app.model->grantedWorkspacePaths();
        const auto rows = app.app.model->rows()->rows().size();
        sidebar.actions()->chooseFolder();
        // Lets queued work run before the comparisons, so a change that arrives late is caught
        // too.
        app.app.pump();
        QCOMPARE(app.app.model->statusMessage(), status);
        QCOMPARE(app.app.model->grantedWorkspacePaths(), granted);
        QCOMPARE(app.app.model->rows()->rows().size(), rows);
        QCOMPARE(app.app.model->selectedSessionId(), app.id(0));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_sidebarfolders, SidebarFoldersTest)
#include "tst_sidebarfolders.moc"
