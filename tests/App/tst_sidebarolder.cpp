// Stored sessions beyond the listed rows: a search finds them off the GUI thread and they join their
// sections; with no search the end of the list says how many are left out. Over a recording fake,
// then over a real session manager with a thousand stored sessions.
#include "AppTestRegistry.hpp"
#include "HarnessPump.hpp"
#include "SidebarFake.hpp"

#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "UI/Shell/SidebarModel.hpp"
#include "support/StoredSession.hpp"

#include <QtTest>

using namespace kestrune;
using testkit::SidebarFake;
using enum AgentRuntimeState;

namespace olderSessions {

DashboardRow storedRow(std::string id, std::string title, std::string cwd, int minutesAgo,
                       AgentRuntimeState state = inactive) {
    return DashboardRow{.id = std::move(id),
                        .title = std::move(title),
                        .cwd = std::move(cwd),
                        .state = state,
                        .updatedAt = dateFromSeconds(2'000'000 - 60 * minutesAgo)};
}

// The ids of the list's rows, in order.
QStringList rowIds(const SidebarModel& model) {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i);
        if (model.data(at, SidebarModel::KindRole).toString() == "row") {
            out << model.data(at, SidebarModel::SessionIdRole).toString();
        }
    }
    return out;
}

// Three listed sessions, and the store's two older ones besides them.
struct ListedAndOlder {
    SidebarFake app;
    SidebarModel sidebar;

    ListedAndOlder() {
        const std::vector<DashboardRow> listed{storedRow("new-1", "Fix the upload test", "/w/app", 1),
                                               storedRow("new-2", "Write release notes", "/w/app", 2),
                                               storedRow("new-3", "Review the prompts", "/w/site", 3)};
        app.rows.apply(listed);
        app.stored = listed;
        app.stored.push_back(storedRow("old-a", "Tune the zebra exporter", "/w/app", 9'000));
        app.stored.push_back(storedRow("old-b", "Draft the guide", "/w/ancient-folder", 9'500));
        app.storedCount = app.stored.size();
        sidebar.setOps(&app);
    }
};

} // namespace olderSessions

using namespace olderSessions;

class SidebarOlderTest : public QObject {
    Q_OBJECT

  private slots:
    void aSearchFindsStoredSessionsTheListLeavesOut() {
        struct Case {
            const char* query;
            QStringList rows;
        };
        const std::vector<Case> cases{
            {"zebra", {"old-a"}},                 // by title, beyond the list
            {"ancient-folder", {"old-b"}},        // by its folder's name
            {"FIX", {"new-1"}},                   // caseless, a listed row alone
            {"app", {"new-1", "new-2", "old-a"}}, // listed and older rows in one section
            {"nothing like it", {}},
        };
        for (const Case& c : cases) {
            ListedAndOlder s;
            s.sidebar.setFilter(QString::fromUtf8(c.query));
            QCOMPARE(rowIds(s.sidebar), c.rows);
        }
    }

    void anOlderMatchOpensAndLeavesWithTheSearch() {
        ListedAndOlder s;
        s.sidebar.setFilter("zebra");
        const int line = s.sidebar.rowOf("old-a");
        QVERIFY(line >= 0);
        QCOMPARE(s.sidebar.data(s.sidebar.index(line), SidebarModel::TitleRole).toString(),
                 QStringLiteral("Tune the zebra exporter"));
        s.sidebar.selection()->click("old-a", SidebarSelection::Replace);
        QCOMPARE(s.app.calls.back(), std::string("select old-a"));
        s.sidebar.setFilter({});
        QCOMPARE(rowIds(s.sidebar), (QStringList{"new-1", "new-2", "new-3"}));
    }

    // An answer to a query the user has typed past never lands, whether it comes before or after
    // the newer key's.
    void aLateAnswerOfAnEarlierQueryIsDropped() {
        ListedAndOlder s;
        s.app.holdSearches = true;
        s.sidebar.setFilter("zebra");
        s.sidebar.setFilter("ancient");
        s.app.runHeldSearches();
        QCOMPARE(rowIds(s.sidebar), QStringList{"old-b"});
        for (const bool newerFirst : {true, false}) {
            s.sidebar.setFilter("a");
            s.sidebar.setFilter("zebra exp");
            QCOMPARE(s.app.heldSearches.size(), 2u);
            auto earlier = std::move(s.app.heldSearches[0]);
            auto newer = std::move(s.app.heldSearches[1]);
            s.app.heldSearches.clear();
            if (newerFirst) {
                newer();
                earlier();
            } else {
                earlier();
                QCOMPARE(rowIds(s.sidebar), QStringList{"old-b"}); // still the last answer shown
                newer();
            }
            QCOMPARE(rowIds(s.sidebar), QStringList{"old-a"});
            s.sidebar.setFilter("ancient");
            s.app.runHeldSearches();
        }
        // Cleared before its answer came: the answer is dropped too.
        s.sidebar.setFilter("zebra");
        s.sidebar.setFilter({});
        s.app.runHeldSearches();
        QCOMPARE(rowIds(s.sidebar), (QStringList{"new-1", "new-2", "new-3"}));
    }

    // A search waits on its matches among the stored sessions until the answer to its last key
    // comes; an emptied search waits on none.
    void aSearchAwaitsItsOlderMatchesUntilTheyCome() {
        ListedAndOlder s;
        s.app.holdSearches = true;
        QVERIFY(!s.sidebar.awaitingOlderMatches());
        s.sidebar.setFilter("nothing like it");
        QVERIFY(s.sidebar.awaitingOlderMatches());
        s.app.runHeldSearches();
        QVERIFY(!s.sidebar.awaitingOlderMatches());
        QCOMPARE(rowIds(s.sidebar), QStringList{});
        s.sidebar.setFilter("zebra");
        s.sidebar.setFilter("zebra exp");
        QCOMPARE(s.app.heldSearches.size(), 2u);
        auto earlier = std::move(s.app.heldSearches[0]);
        auto newer = std::move(s.app.heldSearches[1]);
        s.app.heldSearches.clear();
        earlier();
        QVERIFY(s.sidebar.awaitingOlderMatches());
        newer();
        QVERIFY(!s.sidebar.awaitingOlderMatches());
        s.sidebar.setFilter("ancient");
        QVERIFY(s.sidebar.awaitingOlderMatches());
        s.sidebar.setFilter({});
        QVERIFY(!s.sidebar.awaitingOlderMatches());
    }

    // The stored sessions are read into memory once, ahead of the first search, and kept from search
    // to search: every key is matched there. Keys typed while an answer is on its way are skipped but
    // the last. A listing that counted more sessions has the store read again when the next search
    // begins: the rows held answer at once, and the fresh ones when they are read.
    void theStoredRowsAreReadOnceAndKept() {
        for (const bool held : {false, true}) {
            ListedAndOlder s;
            QCOMPARE(s.app.storeReadings, 1);
            s.app.holdSearches = held;
            for (const char* key : {"z", "ze", "zeb", "zebr", "zebra"}) {
                s.sidebar.setFilter(QString::fromUtf8(key));
            }
            QCOMPARE(s.app.heldSearches.size(), held ? 5u : 0u);
            s.app.runHeldSearches();
            QCOMPARE(rowIds(s.sidebar), QStringList{"old-a"});
            // Narrowed and widened again, and searched anew, from memory.
            s.sidebar.setFilter("a");
            s.app.runHeldSearches();
            QCOMPARE(rowIds(s.sidebar), (QStringList{"new-1", "new-2", "old-a", "old-b"}));
            s.sidebar.setFilter({});
            s.sidebar.setFilter("ancient");
            s.app.runHeldSearches();
            QCOMPARE(rowIds(s.sidebar), QStringList{"old-b"});
            QCOMPARE(s.app.storeReadings, 1);
            // A session stored since, counted by a listing.
            s.sidebar.setFilter({});
            s.app.stored.push_back(storedRow("old-c", "Zebra crossing", "/w/app", 9'900));
            s.app.storedCount = s.app.stored.size();
            s.app.rows.apply(s.app.rows.rows());
            s.sidebar.setFilter("zebra");
            s.app.runHeldSearches();
            QCOMPARE(rowIds(s.sidebar), (QStringList{"old-a", "old-c"}));
            QCOMPARE(s.app.storeReadings, 2);
        }
    }

    // With no stored session beyond the listed ones, a key filters the list at once.
    void aListHoldingEveryStoredSessionFiltersAtOnce() {
        ListedAndOlder s;
        s.app.storedCount = 3;
        s.app.rows.apply(s.app.rows.rows());
        s.app.holdSearches = true;
        s.sidebar.setFilter("release");
        QCOMPARE(rowIds(s.sidebar), QStringList{"new-2"});
        QVERIFY(s.app.heldSearches.empty());
    }

    // A stored session that leaves the store while the search shows it (deleted) leaves the list.
    void aMatchGoneFromTheStoreLeavesTheList() {
        ListedAndOlder s;
        s.sidebar.setFilter("zebra");
        QCOMPARE(rowIds(s.sidebar), QStringList{"old-a"});
        std::erase_if(s.app.stored, [](const DashboardRow& row) { return row.id == "old-a"; });
        s.app.storedCount = s.app.stored.size();
        s.app.rows.apply(s.app.rows.rows()); // the refresh after a delete counts them again
        QCOMPARE(rowIds(s.sidebar), QStringList{});
    }

    // Once the app lists an older session (opened, working), its live row is the one shown; when
    // the list lets it go again, the stored copy stands in while the search lasts.
    void theListsOwnRowWinsOverTheStoredCopy() {
        ListedAndOlder s;
        s.sidebar.setFilter("zebra");
        auto listed = s.app.rows.rows();
        listed.insert(listed.begin(), storedRow("old-a", "Tune the zebra exporter", "/w/app", 0, working));
        s.app.rows.apply(listed);
        QCOMPARE(rowIds(s.sidebar), QStringList{"old-a"});
        QVERIFY(s.sidebar.shownRow("old-a")->state == working);
        listed.erase(listed.begin());
        s.app.rows.apply(listed);
        QCOMPARE(rowIds(s.sidebar), QStringList{"old-a"});
        QVERIFY(s.sidebar.shownRow("old-a")->state == inactive);
    }

    void theEndOfTheListSaysHowManySessionsItLeavesOut() {
        ListedAndOlder s;
        s.app.storedCount = 1000;
        s.app.rows.apply(s.app.rows.rows()); // a refresh counts them again
        const QString note = QStringLiteral("Showing %1 of %2 sessions — search to find the others")
                                 .arg(QLocale().toString(3), QLocale().toString(1000));
        QCOMPARE(s.sidebar.olderSessionsNote(), note);
        s.sidebar.setFilter("zebra");
        QCOMPARE(s.sidebar.olderSessionsNote(), QString());
        s.sidebar.setFilter({});
        QCOMPARE(s.sidebar.olderSessionsNote(), note);
        s.app.storedCount = 3;
        s.app.rows.apply(s.app.rows.rows());
        QCOMPARE(s.sidebar.olderSessionsNote(), QString());
    }

    // Demo mode lists the showcase alone: the store is not searched.
    void demoModeSearchesOnlyItsShowcase() {
        ListedAndOlder s;
        s.app.demo = true;
        emit s.app.isDemoModeChanged();
        s.sidebar.setFilter("zebra");
        QCOMPARE(rowIds(s.sidebar), QStringList{});
        QCOMPARE(s.sidebar.olderSessionsNote(), QString());
    }

    void theOldestOfAThousandStoredSessionsIsFoundAndOpens() {
        std::string oldestId;
        testkit::AppHarness::Setup setup;
        setup.services = [&](CoreServices& core) {
            SessionStore& store = core.sessions();
            const auto home = core.paths().home().parent_path();
            const Date now = currentDate();
            const auto dated = [&](SessionSummary summary, int minutesAgo) {
                summary.updatedAt = now - std::chrono::minutes(minutesAgo);
                summary.lastActiveAt = summary.updatedAt;
                store.saveSummary(summary);
            };
            for (int i = 0; i < 999; ++i) {
                const auto cwd = home / ("project-" + std::to_string(i % 20));
                std::filesystem::create_directories(cwd);
                SessionSummary summary = store.createSession(cwd.string(), "zori-4");
                summary.generatedTitle = "Routine work " + std::to_string(i);
                dated(summary, i);
            }
            oldestId = testkit::writeStoredSession(store, (home / "ancient-folder").string(),
                                                   "Tune the zebra exporter", 1, "The exporter is tuned.");
            dated(store.loadSummary(oldestId, (home / "ancient-folder").string()), 100'000);
        };
        testkit::AppHarness app(setup);
        AppModel& model = *app.model;
        bool started = false;
        connect(&model, &AppModel::bootstrapFinished, this, [&started] { started = true; });
        model.bootstrap();
        QVERIFY(testkit::pumpUntil(app, [&] { return started && model.rows()->rows().size() == 200; }));
        SidebarModel sidebar;
        sidebar.setApp(&model);
        QVERIFY(sidebar.rowOf(QString::fromStdString(oldestId)) < 0);
        QCOMPARE(sidebar.olderSessionsNote(),
                 QStringLiteral("Showing %1 of %2 sessions — search to find the others")
                     .arg(QLocale().toString(200), QLocale().toString(1000)));

        for (const QString& query : {QStringLiteral("zebra exporter"), QStringLiteral("ancient-folder")}) {
            sidebar.setFilter(query);
            QVERIFY2(
                testkit::pumpUntil(app, [&] { return sidebar.rowOf(QString::fromStdString(oldestId)) >= 0; }),
                qPrintable(query));
            QCOMPARE(rowIds(sidebar), QStringList{QString::fromStdString(oldestId)});
            sidebar.setFilter({});
        }

        sidebar.setFilter("zebra");
        QVERIFY(
            testkit::pumpUntil(app, [&] { return sidebar.rowOf(QString::fromStdString(oldestId)) >= 0; }));
        sidebar.selection()->click(QString::fromStdString(oldestId), SidebarSelection::Replace);
        QVERIFY(testkit::pumpUntil(app, [&] {
            const auto& shown = model.activeSession()->snapshot();
            if (!shown || model.selectedSessionId().toStdString() != oldestId) {
                return false;
            }
            for (const Scrollback::Card& card : shown->scrollback) {
                if (card->body.find("The exporter is tuned.") != std::string::npos) {
                    return true;
                }
            }
            return false;
        }));
        // Open, it keeps its row once the search is cleared.
        sidebar.setFilter({});
        QVERIFY(
            testkit::pumpUntil(app, [&] { return sidebar.rowOf(QString::fromStdString(oldestId)) >= 0; }));
    }

    // The note counts the rows the list holds against the sessions stored now: an older session
    // opened joins the count, a deleted one leaves both, a restored one comes back to both.
    void theNoteCountsWhatIsListedAfterOpensAndDeletes() {
        std::vector<std::string> ids;
        testkit::AppHarness::Setup setup;
        setup.services = [&](CoreServices& core) {
            SessionStore& store = core.sessions();
            const auto cwd = core.paths().home().parent_path() / "project";
            std::filesystem::create_directories(cwd);
            const Date now = currentDate();
            for (int i = 0; i < 202; ++i) {
                SessionSummary summary = store.createSession(cwd.string(), "zori-4");
                summary.generatedTitle = "Routine work " + std::to_string(i);
                summary.updatedAt = now - std::chrono::minutes(i);
                summary.lastActiveAt = summary.updatedAt;
                store.saveSummary(summary);
                ids.push_back(summary.info.id);
            }
        };
        testkit::AppHarness app(setup);
        AppModel& model = *app.model;
        bool started = false;
        connect(&model, &AppModel::bootstrapFinished, this, [&started] { started = true; });
        model.bootstrap();
        QVERIFY(testkit::pumpUntil(app, [&] { return started && model.rows()->rows().size() == 200; }));
        SidebarModel sidebar;
        sidebar.setApp(&model);
        const auto note = [](int listed, int stored) {
            return QStringLiteral("Showing %1 of %2 sessions — search to find the others")
                .arg(QLocale().toString(listed), QLocale().toString(stored));
        };
        QCOMPARE(sidebar.olderSessionsNote(), note(200, 202));

        const QString oldest = QString::fromStdString(ids.back());
        model.selectSession(oldest);
        QVERIFY(testkit::pumpUntil(app, [&] { return sidebar.rowOf(oldest) >= 0; }));
        QCOMPARE(sidebar.olderSessionsNote(), note(201, 202));

        const QString newest = QString::fromStdString(ids.front());
        model.deleteSessions({newest});
        QVERIFY(testkit::pumpUntil(app, [&] { return sidebar.rowOf(newest) < 0; }));
        QCOMPARE(sidebar.olderSessionsNote(), note(200, 201));
        model.undoDeleteSessions();
        QVERIFY(testkit::pumpUntil(app, [&] { return sidebar.rowOf(newest) >= 0; }));
        QCOMPARE(sidebar.olderSessionsNote(), note(201, 202));
    }

    // Two sessions, one deleted: the one left is all there is, and no note says otherwise.
    void deletingOneOfTwoLeavesNoNote() {
        std::vector<std::string> ids;
        testkit::AppHarness::Setup setup;
        setup.services = [&](CoreServices& core) {
            const auto cwd = core.paths().home().parent_path() / "project";
            for (const char* title : {"Fix the upload test", "Write release notes"})
                ids.push_back(testkit::writeStoredSession(core.sessions(), cwd.string(), title, 1, "Done."));
        };
        testkit::AppHarness app(setup);
        AppModel& model = *app.model;
        bool started = false;
        connect(&model, &AppModel::bootstrapFinished, this, [&started] { started = true; });
        model.bootstrap();
        QVERIFY(testkit::pumpUntil(app, [&] { return started && model.rows()->rows().size() == 2; }));
        SidebarModel sidebar;
        sidebar.setApp(&model);
        QCOMPARE(sidebar.olderSessionsNote(), QString());
        const QString deleted = QString::fromStdString(ids.front());
        model.deleteSessions({deleted});
        QVERIFY(testkit::pumpUntil(app, [&] { return sidebar.rowOf(deleted) < 0; }));
        QCOMPARE(sidebar.olderSessionsNote(), QString());
    }
};

KESTRUNE_APP_TEST_MAIN(tst_sidebarolder, SidebarOlderTest)
#include "tst_sidebarolder.moc"
