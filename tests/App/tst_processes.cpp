// The processes panel: how background tasks and subagents become its items and in which order,
// the list model's changes by id, and over a real session manager the refresh, the stop and the
// poll (in virtual time), including a cancelled poll that wakes after the next one started.
#include "App/ProcessItems.hpp"
#include "App/ProcessListModel.hpp"
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"

#include "Support/Text.hpp"
#include "Tools/BuiltInToolSet.hpp"
#include "Tools/Subagents/SubagentHost.hpp"

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// The tests rely on the first eight characters: a task whose output is empty or blank gets
// "01234567…" as its detail.
const std::string taskId = "0123456789ABCDEF";

// Appends whole pieces, so a piece may be several bytes or characters long; a count of zero or
// less gives an empty string.
std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Stands in for the title lookup that fromSubagent takes, for tests that do not check the session
// title.
std::string noTitle(const std::string&) {
    return {};
}

// Fills only what the sorting and the list test need. The kind keeps its default, also for items
// that are sorted as subagents.
ProcessItem item(std::string id, std::string title, std::string status) {
    ProcessItem result;
    result.id = std::move(id);
    result.title = std::move(title);
    result.status = std::move(status);
    return result;
}

// Keeps the items' order, so comparing the result checks the sorting and the content at once.
std::vector<std::string> titles(const std::vector<ProcessItem>& items) {
    std::vector<std::string> out;
    for (const ProcessItem& each : items) {
        out.push_back(each.title);
    }
    return out;
}

// Exposes the refresh, which the views reach only through the live feed and the operations.
class ProcessModel : public AppModel {
  public:
    using AppModel::AppModel;
    using AppModel::refreshProcessItems;
};

// makeModel builds a ProcessModel, which is what makes the static_cast of app.model in the tests
// below valid. Tests that move time by hand pass a VirtualClock and keep their own pointer to it;
// without an argument the setup's clock is null.
AppHarness::Setup processSetup(std::shared_ptr<Clock> clock = nullptr) {
    AppHarness::Setup setup;
    setup.clock = std::move(clock);
    setup.makeModel = [](AppModel::Services services) { return std::make_unique<ProcessModel>(services); };
    return setup;
}

// Gives null when no item has the id. Callers read through the pointer at once and do not keep it,
// since a later refresh may change the list.
const ProcessItem* findItem(ProcessListModel& list, const std::string& id) {
    for (const ProcessItem& each : list.items()) {
        if (each.id == id) {
            return &each;
        }
    }
    return nullptr;
}

// The text for a missing item equals no status a test waits for, so a wait on "killed" goes on
// while the item is not listed yet, and a failed comparison shows that it was missing.
std::string statusOf(ProcessListModel& list, const std::string& id) {
    const ProcessItem* found = findItem(list, id);
    return found ? found->status : "(absent)";
}

} // namespace

// QtTest runs each private slot as a test, except initTestCase and the slots ending in _data,
// which supply rows to the test of the same name. Because Q_OBJECT is used in a source file, the
// moc output has to be included after the class, at the end.
class ProcessesTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before the first test. The collator in activeItemsComeFirst is built from the
    // default locale, so fixing it here keeps the expected order the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Each row gives a task's description and output, then the kind, title, detail and report that
    // fromTask must make of them. An empty output and one at or next to a length limit have rows
    // of their own.
    void taskItems_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("report");
        const auto q = [](const std::string& text) { return QString::fromStdString(text); };
        QTest::newRow("empty output") << "npm run build"
                                      << ""
                                      << "shell"
                                      << "npm run build"
                                      << "01234567…"
                                      << "";
        // Output of nothing but blanks counts as none: the report is empty and the detail falls
        // back to the start of the id, as in the row before.
        QTest::newRow("blank output") << "make"
                                      << " \n\n \t"
                                      << "shell"
                                      << "make"
                                      << "01234567…"
                                      << "";
        // The longest one-line output that the detail shows whole; one more character and it is
        // cut.
        QTest::newRow("80 characters") << "x" << q(repeated("a", 80)) << "shell"
                                       << "x" << q(repeated("a", 80)) << q(repeated("a", 80));
        // Past 80 characters the detail keeps the first 77 and adds the ellipsis, so a cut detail
        // has 78 characters and not 80. The report is still whole.
        QTest::newRow("81 characters") << "x" << q(repeated("a", 81)) << "shell"
                                       << "x" << q(repeated("a", 77) + "…") << q(repeated("a", 81));
        // These 81 characters take 162 bytes. The cut still comes after 77 of them, which shows
        // that it counts characters; a cut by bytes would keep fewer and could split one in two.
        QTest::newRow("81 characters of two bytes each")
            << "x" << q(repeated("é", 81)) << "shell"
            << "x" << q(repeated("é", 77) + "…") << q(repeated("é", 81));
        // Blanks around the output go from both texts. The line feed inside it becomes a space in
        // the detail, which is one line, but stays in the report.
        QTest::newRow("multi-line output") << "tests"
                                           << "\n\n  line one\nline two\n\n"
                                           << "shell"
                                           << "tests"
                                           << "line one line two"
                                           << "line one\nline two";
        // The kind comes from the description alone: the word "monitor" in it, in any case, makes
        // the task a monitor instead of a shell. The title keeps the description's own capitals.
        QTest::newRow("Monitor in capitals") << "Log MONITOR"
                                             << "ok"
                                             << "monitor"
                                             << "Log MONITOR"
                                             << "ok"
                                             << "ok";
        QTest::newRow("monitor in mixed case") << "tail app.log (MoNiToR)"
                                               << ""
                                               << "monitor"
                                               << "tail app.log (MoNiToR)"
                                               << "01234567…"
                                               << "";
        QTest::newRow("empty description") << ""
                                           << ""
                                           << "shell"
                                           << "Background task"
                                           << "01234567…"
                                           << "";
        // The report keeps the output's newest characters, the detail its start.
        const std::size_t kept = ProcessItems::reportLength - 1;
        // The ellipsis takes one of the report's places, which leaves kept characters of output.
        // The line feed and "last line" are 10 of them, hence kept - 10 of the x's. In the detail
        // "first line " is 11 characters, so 66 x's fill the 77 before the ellipsis.
        QTest::newRow("output longer than the report holds")
            << "x" << q("first line\n" + repeated("x", 500000) + "\nlast line") << "shell"
            << "x" << q("first line " + repeated("x", 66) + "…")
            << q("…" + repeated("x", kept - 10) + "\nlast line");
        // The report's limit counts characters too: kept of them remain, at two bytes each, and
        // the cut does not fall inside one.
        QTest::newRow("long output of two-byte characters")
            << "x" << q(repeated("é", 500000)) << "shell"
            << "x" << q(repeated("é", 77) + "…") << q("…" + repeated("é", kept));
        // At exactly reportLength characters nothing is dropped and the report has no ellipsis.
        QTest::newRow("output as long as the report holds")
            << "x" << q(repeated("c", ProcessItems::reportLength)) << "shell"
            << "x" << q(repeated("c", 77) + "…") << q(repeated("c", ProcessItems::reportLength));
        // The output is reportLength + 1 characters long. Being one too long costs two, since the
        // ellipsis needs a place as well: both "a" and "b" go, and the kept characters are all
        // c's.
        QTest::newRow("output one character longer than the report holds")
            << "x" << q("ab" + repeated("c", ProcessItems::reportLength - 1)) << "shell"
            << "x" << q("ab" + repeated("c", 75) + "…") << q("…" + repeated("c", kept));
    }
    void taskItems() {
        QFETCH(QString, description);
        QFETCH(QString, output);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(QString, report);
        // The fields are given by position, so this list has to follow the order in which
        // BackgroundTaskSnapshot declares them.
        const BackgroundTaskSnapshot task{
            taskId, description.toStdString(), "completed", output.toStdString(), 0, "s1"};
        const ProcessItem made = ProcessItems::fromTask(task);
        QCOMPARE(made.id, taskId);
        QCOMPARE(QString::fromUtf8(rawValue(made.kind)), kind);
        QCOMPARE(QString::fromStdString(made.title), title);
        QCOMPARE(QString::fromStdString(made.detail), detail);
        QCOMPARE(QString::fromStdString(made.report), report);
        QCOMPARE(made.status, std::string("completed"));
        QCOMPARE(made.sessionId, std::string("s1"));
        // fromTask is given no title lookup, so the session title stays empty here even though the
        // session id is known.
        QCOMPARE(made.sessionTitle, std::string());
    }

    // The detail is read from a bounded start of a long output and is the one the whole output
    // gives, also where a line feed turned blank joins the character after it.
    void aLongOutputsDetailIsItsStartsDetail_data() {
        // The pieces are chosen so that replacing a line feed changes how many characters the text
        // has. A detail cut by counting the raw output would then end in the wrong place.
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QString>("detail");
        const auto times = [](const QString& piece, int count) { return piece.repeated(count); };
        // A line feed never joins the mark after it, so the raw piece is two characters; once the
        // feed is a space, space and mark are one. "go " is 3 characters and 74 such pairs make up
        // the 77.
        QTest::newRow("line feeds before combining marks")
            << QStringLiteral("\n\u0301") << "go " + times(QStringLiteral(" \u0301"), 74) + "…";
        // Here the count goes the other way: "\r\n" is one character, but "\r " is two. So 37
        // pieces give 74 characters, and 77 with "go ".
        QTest::newRow("carriage returns and line feeds") << "\r\n"
                                                         << "go " + times("\r ", 37) + "…";
        // The two emoji and the joiner between them count as one character, and the space as
        // another: 3 + 37 × 2 = 77. A cut by code points would stop far earlier.
        QTest::newRow("joined emoji") << "👩\u200d💻 "
                                      << "go " + times("👩\u200d💻 ", 37) + "…";
        // The plain case for comparison: 3 + 14 × 5 = 73 characters, and the four of the last
        // "word" make 77.
        QTest::newRow("plain words") << "word "
                                     << "go " + times("word ", 14) + "word…";
    }
    void aLongOutputsDetailIsItsStartsDetail() {
        QFETCH(QString, piece);
        QFETCH(QString, detail);
        // 200 pieces are more than 77 characters in every row, so the detail comes from them
        // alone. The 500000 characters of "tail " after them only make the output long and must
        // leave no trace in the detail.
        const BackgroundTaskSnapshot task{
            taskId,       "x",
            "running",    "go " + repeated(piece.toStdString(), 200) + repeated("tail ", 100000),
            std::nullopt, "s1"};
        QCOMPARE(QString::fromStdString(ProcessItems::fromTask(task).detail), detail);
    }

    // The detail joins the type, the activity and "bg" with " · " and leaves out a part that has
    // nothing to add: an activity that is empty, is "Done" or repeats the type.
    void subagentItems_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("activity");
        QTest::addColumn<bool>("background");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::newRow("background, done") << "Survey"
                                          << "explore"
                                          << "Done" << true << "Survey"
                                          << "explore · bg";
        QTest::newRow("background, working") << "Survey"
                                             << "explore"
                                             << "Reading files" << true << "Survey"
                                             << "explore · Reading files · bg";
        QTest::newRow("activity trimmed") << "Plan it"
                                          << "plan"
                                          << "  Thinking\n"
                                          << false << "Plan it"
                                          << "plan · Thinking";
        QTest::newRow("activity that repeats the type") << "x"
                                                        << "explore"
                                                        << "explore" << false << "x"
                                                        << "explore";
        QTest::newRow("nothing to say") << "x"
                                        << ""
                                        << "" << false << "x"
                                        << "";
        // Without a description the type becomes the title, and the detail still names it.
        QTest::newRow("no description") << ""
                                        << "explore"
                                        << "Done" << false << "explore"
                                        << "explore";
    }
    void subagentItems() {
        QFETCH(QString, description);
        QFETCH(QString, type);
        QFETCH(QString, activity);
        QFETCH(bool, background);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        SubagentRecord record;
        record.id = "SUB-1";
        record.parentSessionId = "parent";
        record.description = description.toStdString();
        record.type = type.toStdString();
        // The status is the same in all rows, also in the one that is still "Reading files": the
        // detail follows the activity line and does not look at the status.
        record.status = "completed";
        record.result = "the report";
        record.activityLine = activity.toStdString();
        record.isBackground = background;
        const ProcessItem made = ProcessItems::fromSubagent(record, noTitle);
        QCOMPARE(made.kind, ProcessItem::Kind::subagent);
        QCOMPARE(QString::fromStdString(made.title), title);
        QCOMPARE(QString::fromStdString(made.detail), detail);
        QCOMPARE(made.report, std::string("the report"));
        QCOMPARE(made.sessionId, std::string("parent"));
    }

    // Pending and running (in any case) come first whatever their titles; shells by bytes (capitals
    // first), subagents caseless.
    void activeItemsComeFirst() {
        // The lowercase "pending" and the uppercase "RUNNING" both count as active, so "mike" and
        // "zulu" lead. Among the rest "Zeta" comes before "alpha", because the byte of "Z" is
        // smaller than that of "a".
        std::vector<ProcessItem> shells{item("1", "alpha", "completed"), item("2", "zulu", "pending"),
                                        item("3", "Zeta", "killed"), item("4", "mike", "RUNNING"),
                                        item("5", "beta", "failed")};
        ProcessItems::sortShells(shells);
        QCOMPARE(titles(shells), (std::vector<std::string>{"mike", "zulu", "Zeta", "alpha", "beta"}));

        // "Able" and "zed" are active and lead. The others come out as alpha, Beta, gamma, where
        // an order by bytes would put "Beta" before "alpha".
        std::vector<ProcessItem> subagents{item("1", "gamma", "completed"), item("2", "Beta", "completed"),
                                           item("3", "zed", "running"), item("4", "alpha", "completed"),
                                           item("5", "Able", "Pending")};
        // The braces matter: with round brackets this line would declare a function. The caller
        // sets the case rule on the collator, and sortSubagents sorts with what it is given.
        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        ProcessItems::sortSubagents(subagents, collator);
        QCOMPARE(titles(subagents), (std::vector<std::string>{"Able", "zed", "alpha", "Beta", "gamma"}));
    }

    void rowTitlesKeepTheFirstOfARepeatedId() {
        DashboardRow first;
        first.id = "s1";
        first.title = "  First\n";
        // The copy keeps the id "s1", so the two rows differ only in their title and the second
        // must be ignored. The first title also shows that blanks around it are trimmed.
        DashboardRow again = first;
        again.title = "Second";
        DashboardRow other;
        other.id = "s2";
        other.title = "Other";
        const auto found = ProcessItems::rowTitles({first, again, other});
        QCOMPARE(found.size(), std::size_t{2});
        QCOMPARE(found.at("s1"), std::string("First"));
        QCOMPARE(found.at("s2"), std::string("Other"));
    }

    void theListChangesByIdAndNamesItsRoles() {
        ProcessListModel list;
        // The tester listens to the list for the whole test and fails it if the model's signals,
        // row counts and indexes ever disagree, also during the second apply.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ProcessItem watch = item("A", "watch", "running");
        watch.kind = ProcessItem::Kind::monitor;
        watch.detail = "line";
        watch.report = "line";
        watch.sessionId = "s1";
        watch.sessionTitle = "Session one";
        list.apply({watch, item("B", "build", "running")});

        const QHash<int, QByteArray> roles = list.roleNames();
        // Reads a value by the role's name, the way a view binds to it, so the test does not
        // depend on the role numbers.
        const auto value = [&](int row, const char* role) {
            return list.data(list.index(row), roles.key(role)).toString();
        };
        QCOMPARE(value(0, "id"), QStringLiteral("A"));
        QCOMPARE(value(0, "kind"), QStringLiteral("monitor"));
        QCOMPARE(value(0, "title"), QStringLiteral("watch"));
        QCOMPARE(value(0, "status"), QStringLiteral("running"));
        QCOMPARE(value(0, "detail"), QStringLiteral("line"));
        QCOMPARE(value(0, "report"), QStringLiteral("line"));
        QCOMPARE(value(0, "sessionId"), QStringLiteral("s1"));
        QCOMPARE(value(0, "sessionTitle"), QStringLiteral("Session one"));

        // The spies are made after the first apply, so they count only what the second one causes.
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        watch.status = "killed";
        // The two rows change places and "A" gets a new status. With no removal, insertion or
        // reset the order can only change by moving rows, which lets a view keep its delegates.
        // One dataChanged means that the unchanged "B" is not announced.
        list.apply({item("B", "build", "running"), watch});
        QCOMPARE(removed.count() + inserted.count() + reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(value(1, "status"), QStringLiteral("killed"));
    }

    // Every session's items, with the title of their session's row, else (for the refreshed session
    // only) the toolbar's.
    void aRefreshListsTheItemsOfEverySession() {
        ScriptedSessions app(2, processSetup());
        auto& model = static_cast<ProcessModel&>(*app.app.model);
        // The blanks around the new name are there on purpose: the row, and later the items'
        // session title, must show it trimmed.
        app.app.manager->renameSession(app.ids[1], "  Docs pass ");
        model.bootstrap();
        QVERIFY(app.pumpUntil([&] {
            return model.rows()->indexOf(app.id(1)) >= 0 &&
                   model.rows()->rows()[model.rows()->indexOf(app.id(1))].title == "Docs pass";
        }));
        QVERIFY(app.show(0));
        BackgroundTaskRegistry& tasks = *app.app.core->tools().backgroundTasks();
        // Three tasks for three cases: one still running in the session that is refreshed, one
        // ended in the other session, and one ended in a session that has no row.
        const std::string server = tasks.start("sleep 30", app.workspace, "Dev server", app.ids[0]);
        const std::string lint = tasks.start("echo linted", app.workspace, "lint", app.ids[1]);
        const std::string stray = tasks.start("true", app.workspace, "", "elsewhere");
        // Both short tasks must have ended before the refresh; otherwise they could be listed as
        // running, which would change the order, or without the output checked below.
        tasks.wait({lint, stray}, 10000);
        // The reply stays open until finish() at the end of the test, so the subagent is still
        // running when its status is checked.
        const auto reply = app.backend->liveReply();
        const std::string survey = app.app.core->tools().subagents()->spawn({.parentSessionId = app.ids[1],
                                                                             .workspace = app.workspace,
                                                                             .prompt = "look",
                                                                             .description = "Survey",
                                                                             .type = "explore"});

        // Only the first session is named, yet the items of the other two must come as well.
        model.refreshProcessItems(app.ids[0]);
        QVERIFY(app.pumpUntil(
            [&] { return model.processItems()->count() == 3 && model.subagentItems()->count() == 1; }));
        // The running task leads, then the ended ones by bytes: "B" comes before "l". "Background
        // task" is the title given to the task without a description.
        QCOMPARE(titles(model.processItems()->items()),
                 (std::vector<std::string>{"Dev server", "Background task", "lint"}));
        const std::string firstTitle = model.rows()->rows()[model.rows()->indexOf(app.id(0))].title;
        QCOMPARE(findItem(*model.processItems(), server)->sessionTitle, firstTitle);
        QCOMPARE(findItem(*model.processItems(), lint)->sessionTitle, std::string("Docs pass"));
        QCOMPARE(findItem(*model.processItems(), lint)->report, std::string("linted"));
        // The session "elsewhere" has no row and is not the refreshed one, so its task is listed
        // without a session title.
        QCOMPARE(findItem(*model.processItems(), stray)->sessionTitle, std::string());
        const ProcessItem& agent = model.subagentItems()->items().front();
        QCOMPARE(agent.id, survey);
        QCOMPARE(agent.title, std::string("Survey"));
        QCOMPARE(agent.status, std::string("running"));
        QCOMPARE(agent.sessionTitle, std::string("Docs pass"));

        // Without rows, the refreshed session still has the toolbar's title; others have none.
        model.applyRows({});
        model.refreshProcessItems(app.ids[0]);
        // The items from the first refresh stay listed until the new ones arrive, so the wait is
        // for the old title to go and not for a count.
        QVERIFY(app.pumpUntil([&] { return findItem(*model.processItems(), lint)->sessionTitle.empty(); }));
        QCOMPARE(QString::fromStdString(findItem(*model.processItems(), server)->sessionTitle),
                 model.sessionChrome().title.trimmed());
        // Without this the comparison above would also hold if both titles were empty.
        QVERIFY(!model.sessionChrome().title.trimmed().isEmpty());

        tasks.kill(server);
        reply->finish();
    }

    // A hundred commands that printed the most the registry keeps reach the lists as items of
    // bounded text: their outputs are read down off the main thread, never copied onto it.
    void aHundredLongOutputsReachTheListsBounded() {
        ScriptedSessions app(1, processSetup());
        auto& model = static_cast<ProcessModel&>(*app.app.model);
        QVERIFY(app.show(0));
        BackgroundTaskRegistry& tasks = *app.app.core->tools().backgroundTasks();
        std::vector<std::string> ids;
        for (int i = 0; i < 100; ++i) {
            // tr turns 499000 zero bytes into a's, the first echo ends that line and the second
            // prints the task's number, for example "done 7". The doubled backslash is for C++;
            // the shell sees '\0'.
            ids.push_back(
                tasks.start("head -c 499000 /dev/zero | tr '\\0' a; echo; echo done " + std::to_string(i),
                            app.workspace, "bg " + std::to_string(i), app.ids[0]));
        }
        tasks.wait(ids, 600000);

        model.refreshProcessItems(app.ids[0]);
        QVERIFY(app.pumpUntil([&] { return model.processItems()->count() == 100; }));
        for (const ProcessItem& each : model.processItems()->items()) {
            QCOMPARE(each.status, std::string("completed"));
            // The count is exact: ellipsis and kept characters together fill the report.
            QCOMPARE(graphemeCount(each.report), ProcessItems::reportLength);
            QVERIFY(startsWith(each.report, "…"));
            // Dropping the three characters of "bg " leaves the number: "bg 7" must end in "done
            // 7". This ties each report to its own task and shows that the newest output was kept.
            QVERIFY(endsWith(each.report, "\ndone " + each.title.substr(3)));
            QCOMPARE(each.detail, repeated("a", 77) + "…");
        }
    }

    // A registry task is killed by the registry alone; a subagent by the host; an id neither knows
    // changes nothing. The lists follow by id.
    void stopReachesTheRegistryOrTheHost() {
        ScriptedSessions app(1, processSetup());
        auto& model = static_cast<ProcessModel&>(*app.app.model);
        QVERIFY(app.show(0));
        BackgroundTaskRegistry& tasks = *app.app.core->tools().backgroundTasks();
        SubagentHost& host = *app.app.core->tools().subagents();
        const std::string server = tasks.start("sleep 30", app.workspace, "Dev server", app.ids[0]);
        // Left open so that the subagent runs on until it is stopped; a finished one could not
        // show that stopping the task spared it.
        const auto reply = app.backend->liveReply();
        const std::string survey = host.spawn({.parentSessionId = app.ids[0],
                                               .workspace = app.workspace,
                                               .prompt = "look",
                                               .description = "Survey"});
        model.refreshProcessItems(app.ids[0]);
        QVERIFY(app.pumpUntil(
            [&] { return model.processItems()->count() == 1 && model.subagentItems()->count() == 1; }));

        // Set up after the first refresh, so that only the changes made by the stop are counted:
        // the row must change its status in place.
        QSignalSpy removed(model.processItems(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model.processItems(), &QAbstractItemModel::modelReset);
        model.stopProcess(QString::fromStdString(server));
        // The test asks for no refresh after the stop; the new status has to reach the list
        // through stopProcess itself.
        QVERIFY(app.pumpUntil([&] { return statusOf(*model.processItems(), server) == "killed"; }));
        QCOMPARE(host.record(survey)->status, std::string("running"));
        QCOMPARE(statusOf(*model.subagentItems(), survey), std::string("running"));
        QCOMPARE(removed.count() + reset.count(), 0);

        model.stopProcess(QString::fromStdString(survey));
        QVERIFY(app.pumpUntil([&] { return statusOf(*model.subagentItems(), survey) == "killed"; }));
        QCOMPARE(tasks.status(server), std::optional<std::string>("killed"));

        // After the pump both items must still be listed, so an id without an owner neither
        // removes an item nor adds one.
        model.stopProcess(QStringLiteral("NOT-AN-ID"));
        app.app.pump();
        QCOMPARE(model.processItems()->count(), 1);
        QCOMPARE(model.subagentItems()->count(), 1);
        reply->finish();
    }

    // The poll follows an active item every 2.5 s and, once nothing runs, ends and clears its field.
    void thePollStopsByItself() {
        auto clock = std::make_shared<VirtualClock>();
        ScriptedSessions app(1, processSetup(clock));
        auto& model = static_cast<ProcessModel&>(*app.app.model);
        QVERIFY(app.show(0));
        BackgroundTaskRegistry& tasks = *app.app.core->tools().backgroundTasks();
        const std::string server = tasks.start("sleep 30", app.workspace, "Dev server", app.ids[0]);

        model.ensureProcessPoll(app.ids[0]);
        // The clock has not moved yet, so the running status seen next shows that the poll
        // refreshes before its first sleep.
        app.app.pump();
        QVERIFY(model.isPollingProcesses());
        QCOMPARE(statusOf(*model.processItems(), server), std::string("running"));
        // Taken while the poll sleeps, so the count includes its timer. The last check relies on
        // that when it expects one fewer.
        const std::size_t timersBefore = clock->pendingTimerCount();
        // Each step is one whole interval: the poll wakes, finds the task still running and sleeps
        // again. Real time hardly passes, so the 30-second command does not end meanwhile.
        for (int round = 0; round < 3; ++round) {
            clock->advance(2500ms);
            app.app.pump();
            QVERIFY(model.isPollingProcesses());
        }

        tasks.kill(server);
        // The poll learns of the kill only when it wakes, and it may need a further wake to end.
        // The loop allows three and stops as soon as the field is clear.
        for (int round = 0; round < 3 && model.isPollingProcesses(); ++round) {
            clock->advance(2500ms);
            app.app.pump();
        }
        QVERIFY(!model.isPollingProcesses());
        QCOMPARE(statusOf(*model.processItems(), server), std::string("killed"));
        // One more interval gives a poll that was still asleep the chance to show itself before
        // the timers are counted.
        clock->advance(2500ms);
        app.app.pump();
        QCOMPARE(clock->pendingTimerCount(), timersBefore - 1); // the poll's sleep is not renewed
    }

    // A turn that starts and ends while the window is busy reaches it as one full change, already
    // finished: what the turn started is listed all the same.
    void aTurnTheWindowNeverSawRunningStillRefreshesTheLists() {
        auto clock = std::make_shared<VirtualClock>();
        ScriptedSessions app(1, processSetup(clock));
        // The plain AppModel type is enough, since this test never asks for a refresh itself: the
        // list has to fill through the session's own change.
        AppModel& model = *app.app.model;
        QVERIFY(app.show(0));
        app.app.pump();
        std::shared_ptr<SessionActor> session = app.app.manager->liveSession(app.ids[0]);
        // isRunning is false both before the turn starts and after it ends. Only a changed epoch
        // tells the wait below that the turn has really taken place.
        const std::int64_t epochBefore = session->cachedSnapshot()->turnEpoch;
        BackgroundTaskRegistry& tasks = *app.app.core->tools().backgroundTasks();
        app.backend->reply({SampleEvent::textDelta("started the server")});

        session->submit("start the server", {}, SubmitMode::auto_);
        // Started straight through the registry, in the name of the session, in place of a tool
        // call by the turn.
        const std::string server = tasks.start("sleep 30", app.workspace, "Dev server", app.ids[0]);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto stored = session->cachedSnapshot();
                return !stored->isRunning && stored->turnEpoch != epochBefore;
            },
            20000));
        // The turn is over but the list is still empty, so the item that appears next comes from
        // the change that reports the finished turn and not from an earlier refresh.
        QCOMPARE(model.processItems()->count(), 0);
        QVERIFY(app.pumpUntil([&] { return model.processItems()->count() == 1; }));
        QCOMPARE(model.processItems()->items().front().id, server);
        tasks.kill(server);
    }

    // A task started by a turn that ends first is still followed: once it is gone, the panel says so
    // without waiting for another turn.
    void aTaskThatOutlivesItsTurnIsFollowedUntilItEnds() {
        auto clock = std::make_shared<VirtualClock>();
        ScriptedSessions app(1, processSetup(clock));
        auto& model = static_cast<ProcessModel&>(*app.app.model);
        QVERIFY(app.show(0));
        app.app.pump();
        std::shared_ptr<SessionActor> session = app.app.manager->liveSession(app.ids[0]);
        BackgroundTaskRegistry& tasks = *app.app.core->tools().backgroundTasks();
        // Holds the turn open, so that the poll can be seen to start and the task can be started
        // before the turn ends.
        const auto reply = app.backend->liveReply();
        session->submit("start the server", {}, SubmitMode::auto_);
        // Nobody calls ensureProcessPoll here: the running turn has to start the poll by itself.
        QVERIFY(app.pumpUntil([&] { return model.isPollingProcesses(); }));
        const std::string server = tasks.start("sleep 30", app.workspace, "Dev server", app.ids[0]);
        reply->finish();
        // Both conditions are needed: the turn must be over and the task listed before the kill,
        // or the test would not show a task followed beyond its turn.
        QVERIFY(app.pumpUntil(
            [&] { return !session->cachedSnapshot()->isRunning && model.processItems()->count() == 1; }));
        QCOMPARE(statusOf(*model.processItems(), server), std::string("running"));

        tasks.kill(server);
        // No turn runs any more, so only the poll can bring the new status. Up to three intervals
        // are allowed for it.
        for (int round = 0; round < 3 && statusOf(*model.processItems(), server) == "running"; ++round) {
            clock->advance(2500ms);
            app.app.pump();
        }
        QCOMPARE(statusOf(*model.processItems(), server), std::string("killed"));
        // With nothing live the poll ends at its next wake.
        clock->advance(2500ms);
        QVERIFY(app.pumpUntil([&] { return !model.isPollingProcesses(); }));
    }

    // Clearing the detail column and starting a new session empty both lists: no other session's
    // items stay up until the next refresh.
    void clearingTheColumnOrANewSessionEmptiesTheLists() {
        // Both ways of emptying the lists run against a fresh setup, so the second does not profit
        // from what the first cleared.
        for (const char* how : {"clear", "new session"}) {
            ScriptedSessions app(1, processSetup());
            auto& model = static_cast<ProcessModel&>(*app.app.model);
            QVERIFY(app.show(0));
            BackgroundTaskRegistry& tasks = *app.app.core->tools().backgroundTasks();
            const std::string server = tasks.start("sleep 30", app.workspace, "Dev server", app.ids[0]);
            const auto reply = app.backend->liveReply();
            app.app.core->tools().subagents()->spawn({.parentSessionId = app.ids[0],
                                                      .workspace = app.workspace,
                                                      .prompt = "look",
                                                      .description = "Survey"});
            model.refreshProcessItems(app.ids[0]);
            QVERIFY(app.pumpUntil(
                [&] { return model.processItems()->count() == 1 && model.subagentItems()->count() == 1; }));

            // The string_view makes this a comparison of the text; comparing the char pointers
            // would not be reliable.
            if (std::string_view(how) == "clear") {
                model.clearSessionDetail();
            } else {
                model.newSession(app.workspace);
            }
            // There is no pump between the call and the check, so the lists must be empty as soon
            // as the call returns. The message names the case that failed.
            QVERIFY2(model.processItems()->count() == 0, how);
            QVERIFY2(model.subagentItems()->count() == 0, how);
            tasks.kill(server);
            reply->finish();
        }
    }

    // A poll cancelled by a rebinding may wake (from its refresh or its sleep) after the next
    // binding's poll took the field: it ends without clearing it, so the new poll goes on and can
    // still be stopped.
    void aCancelledPollLeavesItsSuccessorInPlace() {
        // The first poll is caught at both places where it waits. Without a pump it has not got
        // past its first refresh when the binding changes; with one it has reached its sleep.
        for (const bool midRefresh : {true, false}) {
            auto clock = std::make_shared<VirtualClock>();
            ScriptedSessions app(2, processSetup(clock));
            auto& model = static_cast<ProcessModel&>(*app.app.model);
            QVERIFY(app.show(0));
            BackgroundTaskRegistry& tasks = *app.app.core->tools().backgroundTasks();
            const std::string server = tasks.start("sleep 30", app.workspace, "Dev server", app.ids[0]);
            // The second session is opened before the poll starts, so that nothing but the
            // rebinding comes between the two polls.
            std::shared_ptr<SessionActor> second = app.app.manager->openSession(app.ids[1]);

            model.ensureProcessPoll(app.ids[0]);
            if (!midRefresh) {
                app.app.pump();
            }
            model.bindSession(second, false, true);
            // The new poll must take the field before anything is pumped. That way the cancelled
            // one can wake only when its successor is already in place.
            model.ensureProcessPoll(app.ids[1]);
            QVERIFY(model.isPollingProcesses());
            app.app.pump();
            // Moves past the sleep of either poll, so a cancelled one that slept has its wake
            // behind it when the field is checked. The task of the first session still runs, which
            // gives the new poll a reason to go on.
            clock->advance(2500ms);
            app.app.pump();
            QVERIFY2(model.isPollingProcesses(), midRefresh ? "mid-refresh" : "mid-sleep");

            // Checked without a pump: unbinding has to find the new poll in the field and clear it
            // at once. Had the old poll cleared the field, there would be nothing left to stop the
            // new one by.
            model.unbindSession();
            QVERIFY(!model.isPollingProcesses());
            tasks.kill(server);
        }
    }
};

KESTRUNE_APP_TEST_MAIN(tst_processes, ProcessesTest)
#include "tst_processes.moc"
