// Deleting sessions into the trash and undoing it over a real session manager and real folders on a
// temporary home; Ctrl+Z in the window, offscreen and (under Xvfb) as a real key.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"

#include "Engine/Manager/SessionManager.hpp"
#include "Storage/SessionDeleteTrash.hpp"

#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace kestrune;
using namespace kestrune::testkit;
namespace fs = std::filesystem;

namespace {

bool hasRow(AppModel& model, const std::string& id) {
    return std::ranges::any_of(model.rows()->rows(), [&](const DashboardRow& row) { return row.id == id; });
}

fs::path folderOf(ScriptedSessions& s, const std::string& id) {
    return s.app.core->paths().sessionDirectory(s.workspace, id);
}

std::size_t trashGroups(ScriptedSessions& s) {
    const fs::path trash = SessionDeleteTrash::trashFolder(s.app.core->paths());
    if (!fs::exists(trash)) {
        return 0;
    }
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(trash), fs::directory_iterator()));
}

// A session folder that cannot be moved: read-only for other users, immutable for root.
class FrozenFolder {
  public:
    explicit FrozenFolder(fs::path folder) : folder_(std::move(folder)) {
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        setImmutable(true);
    }
    ~FrozenFolder() {
        setImmutable(false);
        fs::permissions(folder_, fs::perms::owner_all);
    }
    // Whether a move out of its parent is refused here.
    bool holds() const {
        const fs::path probe = folder_.parent_path().parent_path() / "probe-move";
        std::error_code error;
        fs::rename(folder_, probe, error);
        if (!error) {
            fs::rename(probe, folder_);
        }
        return bool(error);
    }

  private:
    void setImmutable(bool on) const {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            return;
        }
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }

    fs::path folder_;
};

// Runs the GUI thread and the workers in turns until `done`: a flow goes one wait at a time.
bool stepUntil(AppHarness& app, const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        app.manualWorkers->runPending();
        if (!done()) {
            app.manualMain->runPending();
        }
    }
    return done();
}

QStringList idsOf(ScriptedSessions& s, std::initializer_list<int> rows) {
    QStringList ids;
    for (int row : rows) {
        ids.append(s.id(row));
    }
    return ids;
}

} // namespace

class SessionDeleteTest : public QObject {
    Q_OBJECT

  private slots:
    // The deleted folders move into one trash group at once; the shown session makes way for its
    // neighbour in the same folder.
    void deletingTheShownSessionShowsItsNeighbour() {
        ScriptedSessions s(3);
        AppModel& model = *s.app.model;
        QVERIFY(s.show(1));
        const QString before = model.statusMessage();
        model.deleteSessions({QString(), QString()});
        s.app.pump();
        QCOMPARE(model.statusMessage(), before);
        QVERIFY(!model.canUndoDelete());

        model.deleteSessions({s.id(1), QString(), s.id(1)});
        QVERIFY(!hasRow(model, s.ids[1]));
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Session deleted"); }));
        QCOMPARE(model.selectedSessionId(), s.id(2));
        QCOMPARE(s.boundId(), s.ids[2]);
        QVERIFY(model.sessionDetailLoadingId().isEmpty());
        QVERIFY(model.canUndoDelete());
        QVERIFY(!fs::exists(folderOf(s, s.ids[1])));
        QCOMPARE(trashGroups(s), 1u);
        QVERIFY(!s.app.manager->liveSession(s.ids[1]));

        // A session not shown: the selection stays.
        model.deleteSessions({s.id(0)});
        QVERIFY(s.pumpUntil([&] { return !hasRow(model, s.ids[0]) && trashGroups(s) == 2; }));
        s.app.pump();
        QCOMPARE(model.selectedSessionId(), s.id(2));
        QCOMPARE(s.boundId(), s.ids[2]);

        // The last one: nothing left to show.
        model.deleteSessions({s.id(2)});
        s.app.pump();
        QVERIFY(model.selectedSessionId().isEmpty());
        QVERIFY(!model.boundSession());
        QVERIFY(!model.activeSessionSnapshot());
    }

    // A row clicked while the deleted session's neighbour is being opened stays the one shown.
    void aRowSelectedDuringTheDeleteStaysSelected() {
        ScriptedSessions s(3);
        AppModel& model = *s.app.model;
        QVERIFY(s.show(1));
        model.deleteSessions({s.id(1)});
        QVERIFY(stepUntil(s.app, [&] { return model.selectedSessionId() == s.id(2); }));
        model.selectSession(s.id(0));
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Session deleted"); }));
        s.app.pump();
        QCOMPARE(model.selectedSessionId(), s.id(0));
        QCOMPARE(s.boundId(), s.ids[0]);
        QVERIFY(model.sessionDetailLoadingId().isEmpty());
    }

    // One of three folders refuses to move: two go, the status names the failure, the third's row
    // comes back, and one undo brings back both.
    void aFailedMoveIsReportedAndTheRestUndoneTogether() {
        ScriptedSessions s(4);
        AppModel& model = *s.app.model;
        std::optional<FrozenFolder> frozen(std::in_place, folderOf(s, s.ids[1]));
        if (!frozen->holds()) {
            QSKIP("this file system lets the folder move");
        }
        model.deleteSessions(idsOf(s, {0, 1, 2}));
        QVERIFY(s.pumpUntil(
            [&] { return model.statusMessage().startsWith(QStringLiteral("2 sessions deleted · ")); }));
        QVERIFY(model.statusMessage().size() > QStringLiteral("2 sessions deleted · ").size());
        s.app.pump();
        QVERIFY(hasRow(model, s.ids[1]));
        QVERIFY(!hasRow(model, s.ids[0]) && !hasRow(model, s.ids[2]));
        QVERIFY(fs::exists(folderOf(s, s.ids[1])));
        frozen.reset();

        model.undoDeleteSessions();
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("2 sessions restored"); }));
        QVERIFY(hasRow(model, s.ids[0]) && hasRow(model, s.ids[2]));
        QVERIFY(fs::exists(folderOf(s, s.ids[0])) && fs::exists(folderOf(s, s.ids[2])));
        QVERIFY(!model.canUndoDelete());
        s.app.pump();
        QCOMPARE(trashGroups(s), 0u);
        const QString before = model.statusMessage();
        model.undoDeleteSessions();
        s.app.pump();
        QCOMPARE(model.statusMessage(), before);
    }

    // Of two, one refused: the one moved is reported alone.
    void oneMovedOfTwoSaysSessionDeleted() {
        ScriptedSessions s(2);
        AppModel& model = *s.app.model;
        FrozenFolder frozen(folderOf(s, s.ids[1]));
        if (!frozen.holds()) {
            QSKIP("this file system lets the folder move");
        }
        model.deleteSessions(idsOf(s, {0, 1}));
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Session deleted"); }));
    }

    // Twenty deletes stay undoable; the twenty-first drops the oldest group with its folder.
    void theTwentyFirstDeleteDropsTheOldest() {
        ScriptedSessions s(21);
        AppModel& model = *s.app.model;
        for (int i = 0; i < 21; ++i) {
            model.deleteSessions({s.id(i)});
            QVERIFY(s.pumpUntil([&] { return !hasRow(model, s.ids[static_cast<std::size_t>(i)]); }));
            s.app.pump();
        }
        QCOMPARE(trashGroups(s), 20u);
        for (int i = 20; i >= 1; --i) {
            QVERIFY(model.canUndoDelete());
            model.undoDeleteSessions();
            QVERIFY(s.pumpUntil([&] { return hasRow(model, s.ids[static_cast<std::size_t>(i)]); }));
            s.app.pump();
        }
        QVERIFY(!model.canUndoDelete());
        model.undoDeleteSessions();
        s.app.pump();
        QVERIFY(!hasRow(model, s.ids[0]));
        QVERIFY(!fs::exists(folderOf(s, s.ids[0])));
        QCOMPARE(trashGroups(s), 0u);
        QCOMPARE(model.rows()->rows().size(), 20u);
    }

    // Undo brings the session that was shown back into view; a session that had no row comes back
    // with the placeholder row.
    void undoShowsTheSessionSelectedBefore() {
        ScriptedSessions s(4);
        AppModel& model = *s.app.model;
        QVERIFY(s.show(1));
        model.deleteSessions(idsOf(s, {0, 1}));
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("2 sessions deleted"); }));
        QCOMPARE(model.selectedSessionId(), s.id(2));
        model.undoDeleteSessions();
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("2 sessions restored"); }));
        QVERIFY(s.pumpUntil([&] { return s.boundId() == s.ids[1]; }));
        QCOMPARE(model.selectedSessionId(), s.id(1));

        // The list no longer shows row 3: deleted by id, it comes back as a placeholder.
        std::vector<DashboardRow> rows = model.rows()->rows();
        std::erase_if(rows, [&](const DashboardRow& row) { return row.id == s.ids[3]; });
        model.rows()->apply(rows);
        model.deleteSessions({s.id(3)});
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Session deleted"); }));
        QVERIFY(!fs::exists(folderOf(s, s.ids[3])));
        model.undoDeleteSessions();
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Session restored"); }));
        const auto restored = std::ranges::find(model.rows()->rows(), s.ids[3], &DashboardRow::id);
        QVERIFY(restored != model.rows()->rows().end());
        QCOMPARE(restored->title, "Untitled session");
        QCOMPARE(restored->activityLine, "Viewing history");
        QVERIFY(fs::exists(folderOf(s, s.ids[3])));
    }

    // Undo puts each session back in the section it left: one that had answered (Completed) is live
    // and completed again, one never used stays a stored, inactive one.
    void undoPutsEachSessionBackInTheSectionItLeft() {
        ScriptedSessions s(3);
        AppModel& model = *s.app.model;
        const auto stateOf = [&](const std::string& id) {
            const auto row = std::ranges::find(model.rows()->rows(), id, &DashboardRow::id);
            return row == model.rows()->rows().end() ? std::optional<AgentRuntimeState>()
                                                     : std::optional(row->state);
        };
        s.backend->reply({SampleEvent::textDelta("fixed")});
        model.send(s.id(0), QStringLiteral("fix the build"));
        QVERIFY(s.settled(s.ids[0]));
        QVERIFY(s.pumpUntil([&] { return stateOf(s.ids[0]) == AgentRuntimeState::completed; }));
        QCOMPARE(stateOf(s.ids[2]), AgentRuntimeState::inactive);
        QVERIFY(s.show(1));

        model.deleteSessions(idsOf(s, {0, 2}));
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("2 sessions deleted"); }));
        QVERIFY(!s.app.manager->liveSession(s.ids[0]));
        model.undoDeleteSessions();
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("2 sessions restored"); }));
        s.app.pump();
        QCOMPARE(stateOf(s.ids[0]), AgentRuntimeState::completed);
        QCOMPARE(stateOf(s.ids[2]), AgentRuntimeState::inactive);
        QVERIFY(s.app.manager->liveSession(s.ids[0]));
        // The list's own refresh keeps them there.
        model.rows()->apply(s.app.manager->refreshRows());
        QCOMPARE(stateOf(s.ids[0]), AgentRuntimeState::completed);
        QCOMPARE(stateOf(s.ids[2]), AgentRuntimeState::inactive);
    }

    // "/delete" answered after the user clicked another row deletes the session it was sent to.
    void slashDeleteDeletesTheSessionSentTo() {
        ScriptedSessions s(3);
        AppModel& model = *s.app.model;
        QVERIFY(s.show(0));
        model.send(s.id(0), QStringLiteral("/delete"));
        model.selectSession(s.id(2));
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Session deleted"); }));
        s.app.pump();
        QVERIFY(!hasRow(model, s.ids[0]));
        QVERIFY(!fs::exists(folderOf(s, s.ids[0])));
        QCOMPARE(model.selectedSessionId(), s.id(2));
        QCOMPARE(s.boundId(), s.ids[2]);
    }

    // Ctrl+Z in a focused field undoes its text while it has some to undo, then the delete.
    void ctrlZUndoesTextFirstThenTheDelete() {
        ScriptedSessions s(2);
        AppModel& model = *s.app.model;
        model.deleteSessions({s.id(1)});
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Session deleted"); }));
        model.deleteSessions({s.id(0)});
        QVERIFY(s.pumpUntil([&] { return !hasRow(model, s.ids[0]) && trashGroups(s) == 2; }));
        s.app.pump();

        QQmlApplicationEngine engine;
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Kestrune.App
            ApplicationWindow {
                id: window
                width: 320; height: 120; visible: true
                TextField { objectName: "field"; width: 300; focus: true }
                Item { objectName: "plain"; y: 60; width: 10; height: 10; activeFocusOnTab: true }
                Shortcut { objectName: "rival"; sequence: "Ctrl+Z"; property int fired: 0; onActivated: fired++ }
                UndoKeyFilter { window: window; onUndoRequested: AppModel.undoDeleteSessions() }
            })");
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
        auto* field = window->findChild<QQuickItem*>("field");
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        field->forceActiveFocus();
        for (char key : std::string("abc")) {
            QTest::keyClick(window, key);
        }
        QCOMPARE(field->property("text").toString(), QStringLiteral("abc"));

        const auto pressUndo = [&] {
            if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                QCOMPARE(QProcess::execute("xdotool", {"key", "--clearmodifiers", "ctrl+z"}), 0);
                QTest::qWait(200);
            } else {
                QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
            }
        };
        pressUndo();
        QTRY_VERIFY(field->property("text").toString() != QStringLiteral("abc"));
        s.app.pump();
        QVERIFY(model.canUndoDelete());
        QVERIFY(!hasRow(model, s.ids[0]));
        for (int i = 0; i < 3 && field->property("canUndo").toBool(); ++i) {
            pressUndo();
            s.app.pump();
        }
        QTRY_VERIFY(!field->property("canUndo").toBool());
        QVERIFY(!hasRow(model, s.ids[0]));

        // Nothing left to undo in the field: the delete is undone.
        pressUndo();
        QVERIFY(s.pumpUntil([&] { return hasRow(model, s.ids[0]); }));
        QVERIFY(!hasRow(model, s.ids[1]));

        // Focus outside any text: the older delete, and no other Ctrl+Z shortcut ever fires.
        window->findChild<QQuickItem*>("plain")->forceActiveFocus();
        pressUndo();
        QVERIFY(s.pumpUntil([&] { return hasRow(model, s.ids[1]); }));
        QVERIFY(!model.canUndoDelete());
        QCOMPARE(window->findChild<QObject*>("rival")->property("fired").toInt(), 0);
        QCOMPARE(field->property("text").toString(), QString());
    }
};

KESTRUNE_APP_TEST_MAIN(tst_sessiondelete, SessionDeleteTest)
#include "tst_sessiondelete.moc"
