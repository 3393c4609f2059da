// A new session, archiving, making sessions inactive and renaming, over a real session manager on a
// temporary home: what the list, the selection and the status line show afterwards, and that an
// operation's late bind never replaces a row the user selected meanwhile.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"

#include "Engine/Manager/SessionManager.hpp"

#include <QtTest>

#include <set>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

std::string cwdOf(const std::shared_ptr<SessionActor>& session) {
    return session ? session->snapshot()->summary.info.cwd : "";
}

const DashboardRow* rowOf(AppModel& model, const std::string& id) {
    for (const DashboardRow& row : model.rows()->rows()) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// Runs the GUI thread and the workers in turns until `done`: a flow goes one wait at a time.
bool stepExecutorsUntil(AppHarness& app, const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) {
            return true;
        }
        app.manualWorkers->runPending();
        if (done()) {
            return true;
        }
        app.manualMain->runPending();
    }
    return done();
}

} // namespace

class SessionLifecycleTest : public QObject {
    Q_OBJECT

  private slots:
    // Where a new session starts: the folder given, else the one in view, else the first granted
    // folder; with none of them the workspace sheet asks, and nothing else changes.
    void newSessionStartsInTheFolderItIsGivenOrFinds() {
        struct Case {
            const char* name;
            std::optional<std::string> given; // relative to the home; "" stays empty
            bool sessionInView;
            QStringList granted; // relative to the home
            std::optional<std::string> expected;
        };
        const std::vector<Case> cases{
            {"given folder", "given", true, {"a"}, "given"},
            {"folder in view", std::nullopt, true, {"a"}, "ws"},
            {"empty text is no folder", "", true, {}, "ws"},
            {"first granted folder", std::nullopt, false, {"a", "b"}, "a"},
            {"nothing known", std::nullopt, false, {}, std::nullopt},
            {"empty text, nothing known", "", false, {}, std::nullopt},
        };
        for (const Case& c : cases) {
            ScriptedSessions s(1);
            AppModel& model = *s.app.model;
            const auto at = [&](const std::string& relative) {
                const auto path = s.app.home.root() / relative;
                std::filesystem::create_directories(path);
                return path.string();
            };
            QStringList granted;
            for (const QString& folder : c.granted) {
                granted.append(QString::fromStdString(at(folder.toStdString())));
            }
            model.setGrantedWorkspacePaths(granted);
            if (c.sessionInView) {
                QVERIFY(s.show(0));
            }
            const QString selectedBefore = model.selectedSessionId();
            std::optional<std::string> given = c.given;
            if (given && !given->empty()) {
                given = at(*given);
            }
            model.newSession(given);
            if (!c.expected) {
                QCOMPARE(model.statusMessage(), QStringLiteral("Choose a project folder to continue"));
                QVERIFY2(model.showWorkspaceAccessSheet(), c.name);
                s.app.pump();
                QCOMPARE(model.selectedSessionId(), selectedBefore);
                QCOMPARE(model.rows()->rows().size(), 1u);
                continue;
            }
            const std::string folder = at(*c.expected);
            const QString status = QStringLiteral("New session · ") + QString::fromStdString(folder);
            QCOMPARE(model.sessionDetailLoadingId(), QStringLiteral("new"));
            QCOMPARE(model.statusMessage(), status);
            QVERIFY2(
                s.pumpUntil([&] { return model.boundSession() && model.boundSession()->id() != s.ids[0]; }),
                c.name);
            QCOMPARE(cwdOf(model.boundSession()), folder);
            QCOMPARE(model.selectedSessionId().toStdString(), model.boundSession()->id());
            QVERIFY(model.sessionDetailLoadingId().isEmpty());
            QCOMPARE(model.statusMessage(), status);
            QVERIFY2(s.pumpUntil([&] { return rowOf(model, model.boundSession()->id()); }), c.name);
            QVERIFY(!model.showWorkspaceAccessSheet());
        }
    }

    // Of two new sessions asked for at once only the second is bound; the first is made and shows
    // up in the list, unselected.
    void onlyTheLatestNewSessionIsBound() {
        ScriptedSessions s(0);
        AppModel& model = *s.app.model;
        const auto first = s.app.home.root() / "first";
        const auto second = s.app.home.root() / "second";
        std::filesystem::create_directories(first);
        std::filesystem::create_directories(second);
        QSignalSpy selections(&model, &AppModel::selectedSessionIdChanged);
        model.newSession(first.string());
        model.newSession(second.string());
        QVERIFY(s.pumpUntil([&] { return model.boundSession() != nullptr; }));
        s.app.pump();
        QCOMPARE(cwdOf(model.boundSession()), second.string());
        QCOMPARE(selections.count(), 1);
        QCOMPARE(model.statusMessage(),
                 QStringLiteral("New session · ") + QString::fromStdString(second.string()));
        model.bootstrap(); // the rows from disk
        QVERIFY(s.pumpUntil([&] { return model.rows()->rows().size() == 2; }));
        QCOMPARE(model.selectedSessionId().toStdString(), model.boundSession()->id());
    }

    // A new session nobody wrote in is the new session asked for again in its folder (Ctrl+N twice):
    // no row is left behind that nobody wrote in. For another folder, or once written in, a new
    // session is made.
    void aNewSessionNobodyWroteInIsTheOneAskedForAgain() {
        ScriptedSessions s(0);
        AppModel& model = *s.app.model;
        const std::string other = (s.app.home.root() / "other").string();
        std::filesystem::create_directories(other);
        const QString status = QStringLiteral("New session · ") + QString::fromStdString(s.workspace);
        const auto shownId = [&] {
            const auto& shown = model.activeSessionSnapshot();
            return shown ? shown->summary.info.id : std::string();
        };
        const auto newSessionShown = [&](const std::string& before) {
            return s.pumpUntil([&] {
                return model.boundSession() && model.boundSession()->id() != before &&
                       shownId() == model.boundSession()->id();
            });
        };
        model.newSession(s.workspace);
        QVERIFY(newSessionShown(""));
        const std::string made = model.boundSession()->id();
        for (int press = 0; press < 2; ++press) {
            model.newSession(std::nullopt);
            QCOMPARE(model.statusMessage(), status);
            s.app.pump();
            QCOMPARE(model.boundSession()->id(), made);
            QCOMPARE(model.selectedSessionId().toStdString(), made);
            QVERIFY(model.sessionDetailLoadingId().isEmpty());
        }
        model.bootstrap(); // the rows from disk
        QVERIFY(s.pumpUntil([&] { return model.rows()->rows().size() == 1; }));

        model.newSession(other);
        QVERIFY(newSessionShown(made));
        const std::string inOther = model.boundSession()->id();
        s.backend->reply({SampleEvent::textDelta("noted")});
        QVERIFY(model.send(QString::fromStdString(inOther), QStringLiteral("note this")));
        QVERIFY(s.settled(inOther));
        QVERIFY(s.pumpUntil([&] { return !model.activeSessionSnapshot()->scrollback.empty(); }));
        model.newSession(std::nullopt);
        QVERIFY(newSessionShown(inOther));
        QCOMPARE(model.activeSessionSnapshot()->summary.info.cwd, other);
        model.bootstrap();
        QVERIFY(s.pumpUntil([&] { return model.rows()->rows().size() == 3; }));
    }

    // A new session left for another before anything was written in it goes, from the list and from
    // the disk, rather than stay as an empty row; one written in stays.
    void aNewSessionLeftUnwrittenForAnotherGoes() {
        ScriptedSessions s(1);
        AppModel& model = *s.app.model;
        const auto rowIds = [&] {
            std::set<std::string> ids;
            for (const DashboardRow& row : model.rows()->rows())
                ids.insert(row.id);
            return ids;
        };
        const auto madeNew = [&] {
            model.newSession(s.workspace);
            return s.pumpUntil([&] { return model.boundSession() && model.boundSession()->id() != s.ids[0]; })
                       ? model.boundSession()->id()
                       : std::string();
        };
        const std::string unwritten = madeNew();
        QVERIFY(!unwritten.empty());
        QVERIFY(s.pumpUntil([&] { return rowIds().size() == 2; }));
        QVERIFY(s.show(0));
        QVERIFY(s.pumpUntil([&] { return rowIds() == std::set<std::string>{s.ids[0]}; }));
        model.bootstrap(); // the rows from disk
        QVERIFY(s.pumpUntil([&] { return rowIds() == std::set<std::string>{s.ids[0]}; }));

        const std::string written = madeNew();
        QVERIFY(!written.empty());
        s.backend->reply({SampleEvent::textDelta("noted")});
        QVERIFY(model.send(QString::fromStdString(written), QStringLiteral("note this")));
        QVERIFY(s.settled(written));
        QVERIFY(s.show(0));
        model.bootstrap();
        QVERIFY(s.pumpUntil([&] { return rowIds() == std::set<std::string>{s.ids[0], written}; }));
    }

    void newSessionCreationErrorGoesToTheStatusLine() {
        AppHarness app; // not started: the manager refuses
        AppModel& model = *app.model;
        model.newSession(app.home.root().string());
        QCOMPARE(model.sessionDetailLoadingId(), QStringLiteral("new"));
        app.pump();
        QVERIFY(!model.boundSession());
        QVERIFY(model.sessionDetailLoadingId().isEmpty());
        QCOMPARE(model.statusMessage(), QStringLiteral("Session manager not ready"));
    }

    // The list shows the change at once; the status counts the distinct ids asked for, or the
    // failures, after which the rows from disk undo what was shown for the failed ones.
    void archiveStatusCountsSessionsOrFailures() {
        const std::string missing = "00000000-0000-4000-8000-000000000000";
        struct Case {
            std::vector<int> rows; // -1: a session that does not exist
            bool archived;
            QString status; // empty: none set
        };
        const std::vector<Case> cases{
            {{0}, true, "Archived"},
            {{0, 0}, true, "Archived"},
            {{0, 1, 2}, true, "Archived 3 sessions"},
            {{0}, false, "Unarchived"},
            {{0, 1, 2}, false, "Unarchived 3 sessions"},
            {{-1}, true, "Could not archive 1 session"},
            {{0, -1}, false, "Could not unarchive 1 session"},
            {{}, true, ""},
        };
        for (const Case& c : cases) {
            ScriptedSessions s(3);
            AppModel& model = *s.app.model;
            std::vector<std::string> ids{""};
            for (int row : c.rows) {
                ids.push_back(row < 0 ? missing : s.ids[static_cast<std::size_t>(row)]);
            }
            if (!c.archived) {
                for (const std::string& id : s.ids) {
                    s.app.manager->setArchived(id, true);
                }
                model.bootstrap();
                s.app.pump();
            }
            model.setArchived(ids, c.archived);
            for (int row : c.rows) {
                if (row >= 0) {
                    QCOMPARE(rowOf(model, s.ids[static_cast<std::size_t>(row)])->archived, c.archived);
                }
            }
            const QString before = model.statusMessage();
            s.app.pump();
            QCOMPARE(model.statusMessage(), c.status.isEmpty() ? before : c.status);
            for (int row : c.rows) {
                if (row >= 0) {
                    QCOMPARE(rowOf(model, s.ids[static_cast<std::size_t>(row)])->archived, c.archived);
                }
            }
            QVERIFY(!rowOf(model, missing));
        }
    }

    // Deactivating the session in view shows it again from a freshly loaded session, its turn and
    // caches dropped.
    void deactivationReopensTheSelectedSession() {
        ScriptedSessions s(3);
        AppModel& model = *s.app.model;
        QVERIFY(s.show(1));
        const std::shared_ptr<SessionActor> before = model.boundSession();
        model.deactivateSessions({s.ids[0], s.ids[1], s.ids[2], s.ids[1], ""});
        QVERIFY(s.pumpUntil([&] {
            return model.statusMessage() == QStringLiteral("Made 3 sessions inactive") &&
                   model.boundSession();
        }));
        QVERIFY(model.boundSession() != before);
        QCOMPARE(model.boundSession()->id(), s.ids[1]);
        QCOMPARE(model.selectedSessionId(), s.id(1));
        QVERIFY(model.activeSessionSnapshot());
        QVERIFY(model.sessionDetailLoadingId().isEmpty());
        QVERIFY(!s.app.manager->liveSession(s.ids[0]));
        QVERIFY(!model.warmSessions().contains(s.ids[0]));

        const std::shared_ptr<SessionActor> reopened = model.boundSession();
        model.deactivateSession(s.id(1));
        QVERIFY(s.pumpUntil([&] { return model.boundSession() && model.boundSession() != reopened; }));
        s.app.pump();
        QCOMPARE(model.statusMessage(), QStringLiteral("Session inactive"));
        QCOMPARE(model.boundSession()->id(), s.ids[1]);

        model.deactivateSessions({s.ids[2]});
        s.app.pump();
        QCOMPARE(model.statusMessage(), QStringLiteral("Session inactive"));
        QCOMPARE(model.selectedSessionId(), s.id(1));
    }

    // Closed sessions read "Viewing history", whatever their last turn left, the one in view that is
    // opened again at once included, until a prompt uses it again.
    void closedSessionsReadViewingHistoryUntilUsedAgain() {
        ScriptedSessions s(2);
        AppModel& model = *s.app.model;
        QVERIFY(s.show(0));
        s.backend->reply({SampleEvent::textDelta("Looked.")});
        QVERIFY(model.send(s.id(0), QStringLiteral("Look at the parser")));
        QVERIFY(s.pumpUntil([&] { return rowOf(model, s.ids[0])->activityLine == "Done"; }));

        const std::shared_ptr<SessionActor> used = model.boundSession();
        model.deactivateSessions({s.ids[0], s.ids[1]});
        QVERIFY(s.pumpUntil([&] {
            return model.statusMessage() == QStringLiteral("Made 2 sessions inactive") &&
                   model.boundSession() && model.boundSession() != used;
        }));
        s.app.pump();
        for (const std::string& id : s.ids) {
            QCOMPARE(rowOf(model, id)->activityLine, std::string("Viewing history"));
            QCOMPARE(rowOf(model, id)->state, AgentRuntimeState::inactive);
        }
        QCOMPARE(model.activeSessionSnapshot()->activityLine, std::string("Viewing history"));
        QVERIFY(!model.sessionChrome().isRunning);

        s.backend->reply({SampleEvent::textDelta("Looked again.")});
        QVERIFY(model.send(s.id(0), QStringLiteral("Once more")));
        QVERIFY(s.pumpUntil([&] { return rowOf(model, s.ids[0])->activityLine == "Done"; }));
        QCOMPARE(rowOf(model, s.ids[1])->activityLine, std::string("Viewing history"));
    }

    // A row clicked while the deactivated session is being reopened stays the one shown.
    void aRowSelectedDuringTheReopenStaysSelected() {
        ScriptedSessions s(2);
        AppModel& model = *s.app.model;
        QVERIFY(s.show(0));
        model.deactivateSession(s.id(0));
        QVERIFY(stepExecutorsUntil(s.app, [&] { return model.sessionDetailLoadingId() == s.id(0); }));
        model.selectSession(s.id(1));
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Session inactive"); }));
        s.app.pump();
        QCOMPARE(model.selectedSessionId(), s.id(1));
        QCOMPARE(s.boundId(), s.ids[1]);
    }

    void renameReportsAndShowsTheNewTitle() {
        ScriptedSessions s(2);
        AppModel& model = *s.app.model;
        QVERIFY(s.show(0));
        const std::vector<DashboardRow> rowsBefore = model.rows()->rows();
        model.renameSession(s.id(0), QStringLiteral("  \n "));
        s.app.pump();
        QCOMPARE(model.statusMessage(), QStringLiteral("Session title cannot be empty"));
        QVERIFY(model.rows()->rows() == rowsBefore);

        QSignalSpy chrome(&model, &AppModel::sessionChromeChanged);
        model.renameSession(s.id(0), QStringLiteral("Parser rewrite"));
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Renamed"); }));
        QCOMPARE(model.sessionChrome().title, QStringLiteral("Parser rewrite"));
        QVERIFY(chrome.count() >= 1);
        QCOMPARE(rowOf(model, s.ids[0])->title, "Parser rewrite");

        // Not in view: only its row changes.
        model.renameSession(s.id(1), QStringLiteral("Other"));
        QVERIFY(s.pumpUntil([&] { return rowOf(model, s.ids[1])->title == "Other"; }));
        QCOMPARE(model.sessionChrome().title, QStringLiteral("Parser rewrite"));

        model.renameSession(QStringLiteral("00000000-0000-4000-8000-000000000000"), QStringLiteral("X"));
        s.app.pump();
        QCOMPARE(model.statusMessage(), QStringLiteral("Session not found"));
    }

    // The selected session's own open and the rename's open race; a row clicked before the rename's
    // open returns stays the one shown.
    void renameBindsOnlyWhileItsSelectionHolds() {
        ScriptedSessions s(2);
        AppModel& model = *s.app.model;
        model.renameSession(s.id(0), QStringLiteral("Renamed title"));
        model.selectSession(s.id(0));
        s.app.manualWorkers->runPending();
        s.app.manualMain->runPending();
        model.selectSession(s.id(1));
        QVERIFY(s.pumpUntil([&] { return model.statusMessage() == QStringLiteral("Renamed"); }));
        s.app.pump();
        QCOMPARE(model.selectedSessionId(), s.id(1));
        QCOMPARE(s.boundId(), s.ids[1]);
        QCOMPARE(rowOf(model, s.ids[0])->title, "Renamed title");
    }
};

KESTRUNE_APP_TEST_MAIN(tst_sessionlifecycle, SessionLifecycleTest)
#include "tst_sessionlifecycle.moc"
