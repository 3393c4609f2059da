// The session list: the row rules (demo filter, upsert threshold, order, settled words, the
// selection after a removal) and the list model's changes by id.
#include "App/SessionListModel.hpp"
#include "App/SessionRowRules.hpp"
#include "AppTestRegistry.hpp"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>

// Checks the pure rules that choose, order and update session rows, then the list model that hands
// those rows to a view. Helper functions build rows and snapshots around one fixed time, so each
// case states only the fields it is about. The rule tests compare return values and resulting
// vectors, while the model tests apply whole lists or single placements and count the signals that
// come out. One test ties the two halves together by checking that a single placed row ends where
// a full upsert would put it. The metatype declarations let rows and states travel through Qt
// Test's data columns.
Q_DECLARE_METATYPE(kestrune::DashboardRow)
Q_DECLARE_METATYPE(kestrune::AgentRuntimeState)

using namespace kestrune;
using namespace std::chrono_literals;
namespace Rules = kestrune::SessionRowRules;

namespace {

// A fixed instant instead of the clock, so that offsets such as t0 - 1s order the rows the same
// way on each run.
const Date t0{std::chrono::milliseconds{1767225600000}};

// By default rows differ only in id and title, so they tie on state, pin and time. A case that
// depends on order has to set one of these itself.
DashboardRow row(std::string id, AgentRuntimeState state = AgentRuntimeState::idle, Date updated = t0,
                 std::string cwd = "/w", bool pinned = false) {
    DashboardRow r;
    r.id = std::move(id);
    // Copied from r.id because the parameter id was moved from on the line before.
    r.title = r.id;
    r.cwd = std::move(cwd);
    r.state = state;
    r.updatedAt = updated;
    r.pinned = pinned;
    return r;
}

// Inserted row ranges, first and last.
using Ranges = QList<QPair<int, int>>;

// Reduces rows to their ids in order, so a failed comparison is about membership and order and not
// about the other fields.
std::vector<std::string> ids(const std::vector<DashboardRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        out.push_back(r.id);
    }
    return out;
}

// Takes the three inputs that decide the row's settled state and words, and fixes the rest.
SessionSnapshot snapshot(AgentRuntimeState state, std::string line, bool running) {
    SessionSnapshot s;
    s.summary.info.id = "s1";
    s.summary.info.cwd = "/w";
    s.summary.updatedAt = t0;
    s.state = state;
    s.activityLine = std::move(line);
    s.isRunning = running;
    // Negative on purpose: the row made from this snapshot must show 0 tokens, not -3.
    s.contextTokensEstimate = -3;
    return s;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named with a _data suffix fills the table
// for the slot of the same name. A test moved out of this section would simply not run.
class SessionRowsTest : public QObject {
    Q_OBJECT

  private slots:
    void demoModeKeepsOnlyTheDemoRowsInOrder() {
        // "demo-x" shows that the id must match more than "demo-", and the 2 before the 1 shows
        // that the filter keeps the input order and does not sort.
        const std::vector<DashboardRow> rows{row("a"), row("demo-show-2"), row("demo-x"), row("demo-show-1")};
        QCOMPARE(ids(Rules::rowsForDisplay(rows, true)),
                 (std::vector<std::string>{"demo-show-2", "demo-show-1"}));
        QCOMPARE(ids(Rules::rowsForDisplay(rows, false)).size(), 4u);

        std::vector<DashboardRow> shown{row("demo-show-1")};
        // In demo mode an ordinary row is refused: the call reports no change and the list keeps
        // its one row.
        QVERIFY(!Rules::upsertRow(shown, row("a"), true));
        QCOMPARE(shown.size(), 1u);

        // A session of the demo's workspace (a fork of a showcase session) is a demo row; one whose
        // folder only begins the same is not.
        const AgentRuntimeState idle = AgentRuntimeState::idle;
        const std::vector<DashboardRow> withFork{row("a"), row("demo-show-1", idle, t0, "/demo"),
                                                 row("f", idle, t0, "/demo"), row("g", idle, t0, "/demo2")};
        QCOMPARE(ids(Rules::rowsForDisplay(withFork, true, "/demo")),
                 (std::vector<std::string>{"demo-show-1", "f"}));
        // This call does add "f", so the calls below work on a list of two rows.
        QVERIFY(Rules::upsertRow(shown, row("f", idle, t0, "/demo"), true, "/demo"));
        QVERIFY(!Rules::upsertRow(shown, row("g", idle, t0, "/demo2"), true, "/demo"));
        QVERIFY(Rules::upsertPlacement(shown, row("h", idle, t0, "/demo"), true, "/demo"));
        // The same row as above, but without the demo folder argument only the id can qualify it,
        // and "h" doesn't.
        QVERIFY(!Rules::upsertPlacement(shown, row("h", idle, t0, "/demo"), true));
    }

    // The time limit works in both directions and includes its edge: 400 ms either way is dropped,
    // 500 ms is taken. A change of state, activity, tokens, title or model counts at no time
    // difference at all, while folder, pin and archive changes alone do not.
    void upsertThreshold_data() {
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("changes");
        QTest::newRow("0.4 s later") << 400 << "" << false;
        QTest::newRow("0.4 s earlier") << -400 << "" << false;
        QTest::newRow("0.5 s later") << 500 << "" << true;
        QTest::newRow("state") << 0 << "state" << true;
        QTest::newRow("activity") << 0 << "activityLine" << true;
        QTest::newRow("tokens") << 0 << "contextTokensUsed" << true;
        QTest::newRow("title") << 0 << "title" << true;
        QTest::newRow("model") << 0 << "modelId" << true;
        QTest::newRow("cwd only") << 0 << "cwd" << false;
        QTest::newRow("pinned only") << 0 << "pinned" << false;
        QTest::newRow("archived only") << 0 << "archived" << false;
    }

    void upsertThreshold() {
        QFETCH(int, laterMs);
        QFETCH(QString, field);
        QFETCH(bool, changes);
        // The second row is a full second older, so "a" stays first even when it arrives 0.4 s
        // earlier, and an accepted change shows in the row itself.
        std::vector<DashboardRow> rows{row("a"), row("b", AgentRuntimeState::idle, t0 - 1s)};
        // Starting from a copy of the listed row keeps the id, so the upsert meets an existing row
        // and not a new one.
        DashboardRow incoming = rows[0];
        incoming.updatedAt = t0 + std::chrono::milliseconds(laterMs);
        if (field == "state") {
            incoming.state = AgentRuntimeState::working;
        } else if (field == "activityLine") {
            incoming.activityLine = "Thinking…";
        } else if (field == "contextTokensUsed") {
            incoming.contextTokensUsed = 9;
        } else if (field == "title") {
            incoming.title = "renamed";
        } else if (field == "modelId") {
            incoming.modelId = "m2";
        } else if (field == "cwd") {
            incoming.cwd = "/elsewhere";
        } else if (field == "pinned") {
            incoming.pinned = true;
        } else if (field == "archived") {
            incoming.archived = true;
        }
        // Compared as whole rows: a refused upsert must leave even the old time in place, so with
        // 400 ms the row still reads t0, and an accepted one must leave some difference.
        const auto before = rows;
        QCOMPARE(Rules::upsertRow(rows, incoming, false), changes);
        QCOMPARE(rows == before, !changes);
    }

    // One row put in place in a list in order ends as the whole list sorted again would: the
    // placement against `upsertRow` as the oracle, and the list model taking it with its signals.
    void upsertPlacementMatchesTheFullSort() {
        using enum AgentRuntimeState;
        // This list has to be in row order already, since a placement is only worked out for an
        // ordered list: the pinned row first despite having failed, then needs input, working, and
        // idle with the newest first. The three working rows tie on purpose, to show what happens
        // among equals.
        const std::vector<DashboardRow> list{row("p", failed, t0, "/w", true), row("n", needsInput, t0 - 5s),
                                             row("w1", working, t0 - 1s),      row("w2", working, t0 - 1s),
                                             row("w3", working, t0 - 1s),      row("i1", idle, t0 - 2s),
                                             row("i2", idle, t0 - 9s)};
        // Copies the listed row with this id and lets the case alter the copy, leaving the list
        // untouched for the next case. The id must be in the list, because the search result is
        // dereferenced directly.
        const auto changed = [&](const std::string& id, auto change) {
            DashboardRow incoming =
                *std::find_if(list.begin(), list.end(), [&](const DashboardRow& r) { return r.id == id; });
            change(incoming);
            return incoming;
        };
        // The names are string literals, which QVERIFY2 can print as they are. "New, first" means
        // first of the unpinned rows: the pinned "p" stays above it. The last case moves the time
        // by only 100 ms, under the 500 ms limit, so it expects no placement.
        const std::vector<std::pair<const char*, DashboardRow>> cases{
            {"newest to the top of its state", changed("i2", [](auto& r) { r.updatedAt = t0 + 1s; })},
            {"into another state's run", changed("i1", [](auto& r) { r.state = working; })},
            {"among equals: keeps its place ahead",
             changed("w1", [](auto& r) { r.activityLine = "Thinking…"; })},
            {"among equals: keeps its place behind", changed("w3", [](auto& r) { r.title = "renamed"; })},
            {"joins equals from below", changed("i1",
                                                [](auto& r) {
                                                    r.state = working;
                                                    r.updatedAt = t0 - 1s;
                                                })},
            {"pinned stays first", changed("p", [](auto& r) { r.state = idle; })},
            {"last of the list", changed("n", [](auto& r) { r.state = failed; })},
            {"new, among equals", row("w4", working, t0 - 1s)},
            {"new, first", row("new", needsInput, t0 + 5s)},
            {"new, last", row("old", failed, t0 - 60s)},
            {"same live fields", changed("w2", [](auto& r) { r.updatedAt += 100ms; })},
        };
        for (const auto& [name, incoming] : cases) {
            // A fresh copy for each case, as upsertRow changes its list in place while the
            // placement below reads the original.
            std::vector<DashboardRow> sorted = list;
            const bool changes = Rules::upsertRow(sorted, incoming, false);
            const auto placement = Rules::upsertPlacement(list, incoming, false);
            // Both ways must agree on whether anything changes, not only on where the row goes.
            QVERIFY2(placement.has_value() == changes, name);
            if (!placement) {
                continue;
            }
            SessionListModel model;
            model.apply(list);
            // Attached after the first list is in, so it watches the single put and reports a
            // wrong signal order or index through Qt Test.
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            // Created after apply, so the count of one further down belongs to put alone.
            QSignalSpy applied(&model, &SessionListModel::applied);
            model.put(incoming, placement->from, placement->to);
            QVERIFY2(ids(model.rows()) == ids(sorted), name);
            // Stronger than the ids: the row's new contents must have arrived too, as in the cases
            // where the place stays the same and only the title or activity differs.
            QVERIFY2(model.rows() == sorted, name);
            QCOMPARE(applied.count(), 1);
        }
        // The demo filter also holds for placements: an ordinary id gets none in demo mode.
        QVERIFY(!Rules::upsertPlacement(list, row("a"), true));
    }

    // Both rows are unknown to the list, so they are added and then ordered. The failed row ends
    // on top because the pin outweighs its state, although failed ranks lowest among unpinned
    // rows.
    void upsertAppendsAndSorts() {
        std::vector<DashboardRow> rows{row("idle", AgentRuntimeState::idle)};
        QVERIFY(Rules::upsertRow(rows, row("needs", AgentRuntimeState::needsInput), false));
        QVERIFY(
            Rules::upsertRow(rows, row("pinnedFailed", AgentRuntimeState::failed, t0, "/w", true), false));
        QCOMPARE(ids(rows), (std::vector<std::string>{"pinnedFailed", "needs", "idle"}));
    }

    // The pin is compared first, then the rank of the state, then the time with the newest first.
    void rowOrder_data() {
        QTest::addColumn<DashboardRow>("a");
        QTest::addColumn<DashboardRow>("b");
        QTest::addColumn<bool>("precedes");
        using S = AgentRuntimeState;
        QTest::newRow("pinned failed over unpinned needs input")
            << row("a", S::failed, t0, "/w", true) << row("b", S::needsInput) << true;
        QTest::newRow("rank: needs input over working")
            << row("a", S::needsInput) << row("b", S::working) << true;
        QTest::newRow("rank: completed over blocked")
            << row("a", S::completed) << row("b", S::blocked) << true;
        QTest::newRow("rank: idle over inactive") << row("a", S::idle) << row("b", S::inactive) << true;
        QTest::newRow("rank: inactive over failed") << row("a", S::inactive) << row("b", S::failed) << true;
        QTest::newRow("equal rank: newest first") << row("a", S::idle, t0 + 1s) << row("b", S::idle) << true;
        QTest::newRow("equal rank: older after") << row("a", S::idle) << row("b", S::idle, t0 + 1s) << false;
        // Rows that tie on all three precede neither way, and the differing ids don't break the
        // tie. A sort needs this strictness, and it leaves the order of equals to the caller.
        QTest::newRow("equal: neither") << row("a") << row("b") << false;
    }

    void rowOrder() {
        QFETCH(DashboardRow, a);
        QFETCH(DashboardRow, b);
        QFETCH(bool, precedes);
        QCOMPARE(Rules::rowPrecedes(a, b), precedes);
    }

    // When the turn is not running, in-turn words must not linger: idle and completed turn them
    // into "Done", inactive and failed have fixed words of their own, and needs input keeps its
    // line. A running session becomes working whatever state it gave, and one that says working
    // without running becomes completed.
    void rowsFromSnapshots_data() {
        QTest::addColumn<AgentRuntimeState>("state");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("running");
        QTest::addColumn<AgentRuntimeState>("rowState");
        QTest::addColumn<QString>("rowLine");
        using S = AgentRuntimeState;
        QTest::newRow("finished idle thinking") << S::idle << "Thinking…" << false << S::idle << "Done";
        QTest::newRow("inactive") << S::inactive << "Responding…" << false << S::inactive
                                  << "Viewing history";
        QTest::newRow("failed") << S::failed << "Calling grep…" << false << S::failed << "Failed";
        QTest::newRow("completed") << S::completed << "Running tools…" << false << S::completed << "Done";
        QTest::newRow("working not running") << S::working << "Done" << false << S::completed << "Done";
        QTest::newRow("needs input keeps")
            << S::needsInput << "Thinking…" << false << S::needsInput << "Thinking…";
        // Only in-turn lines are replaced, so a final word such as "Cancelled" survives, and so
        // does an empty line.
        QTest::newRow("settled line kept") << S::idle << "Cancelled" << false << S::idle << "Cancelled";
        QTest::newRow("empty stays empty") << S::idle << "" << false << S::idle << "";
        QTest::newRow("interjection is in-turn")
            << S::idle << "Interjection queued…" << false << S::idle << "Done";
        QTest::newRow("demo reply is in-turn") << S::idle << "Demo reply…" << false << S::idle << "Done";
        QTest::newRow("running") << S::idle << "Thinking…" << true << S::working << "Thinking…";
    }

    void rowsFromSnapshots() {
        QFETCH(AgentRuntimeState, state);
        QFETCH(QString, line);
        QFETCH(bool, running);
        QFETCH(AgentRuntimeState, rowState);
        QFETCH(QString, rowLine);
        const DashboardRow r = Rules::rowFromSnapshot(snapshot(state, line.toStdString(), running));
        QCOMPARE(r.state, rowState);
        QCOMPARE(QString::fromStdString(r.activityLine), rowLine);
        // The snapshot carries -3, so this holds only if the estimate is cut off at zero.
        QCOMPARE(r.contextTokensUsed, 0);
        QCOMPARE(r.id, std::string("s1"));
    }

    // Surrounding white space is ignored, but letter case counts, and a blank line is not
    // transient. The "Calling" form matches with a tool's name in the middle.
    void transientLines() {
        QVERIFY(Rules::isTransientActivityLine("  Thinking…\n"));
        QVERIFY(Rules::isTransientActivityLine("Calling read_file…"));
        QVERIFY(!Rules::isTransientActivityLine("thinking…"));
        QVERIFY(!Rules::isTransientActivityLine("   "));
        QVERIFY(!Rules::isTransientActivityLine("Done"));
    }

    // The choice goes through steps: keep a selection that was not removed, else the next kept row
    // below in the same folder, else the nearest above in it, else the next below in any folder,
    // else the nearest above. Removing a1 gives a2, although b1 is closer, because the folder
    // comes before distance.
    void selectionAfterRemoving_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("expected");
        // Rows: a1 (/a), b1 (/b), a2 (/a), b2 (/b), a3 (/a)
        QTest::newRow("not removed stays") << "a1" << QStringList{"b1"} << "a1";
        QTest::newRow("next below in folder") << "a1" << QStringList{"a1"} << "a2";
        QTest::newRow("last of folder: nearest above in folder") << "a3" << QStringList{"a3"} << "a2";
        QTest::newRow("folder gone: next below of any folder") << "b1" << QStringList{"b1", "b2"} << "a2";
        // With all of /a gone and a3 last, nothing is left below, so the search turns upwards and
        // passes the removed a2 to reach b2.
        QTest::newRow("folder gone at the end: nearest above")
            << "a3" << QStringList{"a1", "a2", "a3"} << "b2";
        QTest::newRow("every row") << "a1" << QStringList{"a1", "b1", "a2", "b2", "a3"} << "";
        // An id that isn't listed has no position to search from, so the first row that is kept is
        // taken: a1 is removed, which leaves b1.
        QTest::newRow("selection not listed: first kept") << "zz" << QStringList{"zz", "a1"} << "b1";
        // Removing rows must not create a selection where there was none.
        QTest::newRow("no selection") << "" << QStringList{"a1"} << "";
    }

    void selectionAfterRemoving() {
        QFETCH(QString, selected);
        QFETCH(QStringList, removed);
        QFETCH(QString, expected);
        const std::vector<DashboardRow> rows{
            row("a1", AgentRuntimeState::idle, t0, "/a"), row("b1", AgentRuntimeState::idle, t0, "/b"),
            row("a2", AgentRuntimeState::idle, t0, "/a"), row("b2", AgentRuntimeState::idle, t0, "/b"),
            row("a3", AgentRuntimeState::idle, t0, "/a")};
        std::set<std::string> gone;
        for (const auto& id : removed) {
            gone.insert(id.toStdString());
        }
        // An empty cell in the table means no selection. The result is folded back the same way
        // below, so an expected empty string means that nothing is selected.
        const auto current = selected.isEmpty() ? std::nullopt : std::optional(selected.toStdString());
        const auto next = Rules::selectionAfterRemoving(rows, current, gone);
        QCOMPARE(QString::fromStdString(next.value_or("")), expected);
    }

    // A re-sorting upsert reaches the view as one move; nothing is ever reset.
    void theListChangesByIdWithTheFewestMoves() {
        SessionListModel model;
        // Lives through the whole test and checks each change of the model for consistent signals
        // and indexes.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies are never cleared, so the counts below are totals since the start of the test,
        // not per step.
        QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        std::vector<DashboardRow> rows;
        for (int i = 0; i < 8; ++i) {
            // Each row is a second older than the one before, so r0 to r7 are already in row order
            // and the first upsert moves only the row it changes.
            rows.push_back(
                row("r" + std::to_string(i), AgentRuntimeState::idle, t0 - std::chrono::seconds(i)));
        }
        model.apply(rows);
        QCOMPARE(model.rowCount(), 8);
        QCOMPARE(inserts.count(), 1); // a first list is one insertion of all its rows

        // The last row starts working: it moves to the top, once.
        DashboardRow working = rows[7];
        working.state = AgentRuntimeState::working;
        working.activityLine = "Thinking…";
        QVERIFY(Rules::upsertRow(rows, working, false));
        model.apply(rows);
        QCOMPARE(moves.count(), 1);
        // Only the changed row reports new data; the seven rows that shift down are covered by the
        // move.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(model.data(model.index(0), SessionListModel::IdRole).toString(), QStringLiteral("r7"));
        QCOMPARE(model.data(model.index(0), SessionListModel::ActivityLineRole).toString(),
                 QStringLiteral("Thinking…"));

        // The top row settles and sinks to the bottom: one move again.
        DashboardRow done = rows[0];
        done.state = AgentRuntimeState::failed;
        QVERIFY(Rules::upsertRow(rows, done, false));
        model.apply(rows);
        QCOMPARE(moves.count(), 2);

        // A takeover that removes two, inserts one and reverses nothing else.
        std::vector<DashboardRow> next{rows[1], rows[3], row("new"), rows[4], rows[5], rows[6], rows[7]};
        model.apply(next);
        QCOMPARE(model.rowCount(), 7);
        QCOMPARE(removes.count(), 2); // r0 and r2, apart
        // One for the first list and one for "new".
        QCOMPARE(inserts.count(), 2);
        for (int i = 0; i < model.rowCount(); ++i) {
            // Checked row by row, since the right number of signals alone would not prove the
            // right order.
            QCOMPARE(model.data(model.index(i), SessionListModel::IdRole).toString(),
                     QString::fromStdString(next[static_cast<std::size_t>(i)].id));
        }

        // A full reversal still arrives without a reset.
        std::reverse(next.begin(), next.end());
        model.apply(next);
        for (int i = 0; i < model.rowCount(); ++i) {
            QCOMPARE(model.data(model.index(i), SessionListModel::IdRole).toString(),
                     QString::fromStdString(next[static_cast<std::size_t>(i)].id));
        }
        // Covers each step above. A reset would make a view drop its selection and scroll
        // position.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.indexOf("new"), 4);
        QCOMPARE(model.indexOf("gone"), -1);
    }

    // New rows that follow each other are one insertion at their place; apart, one each.
    void adjacentNewRowsAreOneInsertion_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<Ranges>("ranges");
        QTest::newRow("into an empty list")
            << QStringList{} << QStringList{"a", "b", "c", "d"} << Ranges{{0, 3}};
        QTest::newRow("at the top") << QStringList{"c", "d"} << QStringList{"a", "b", "c", "d"}
                                    << Ranges{{0, 1}};
        QTest::newRow("at the end") << QStringList{"a", "b"} << QStringList{"a", "b", "c", "d"}
                                    << Ranges{{2, 3}};
        QTest::newRow("apart") << QStringList{"b", "d"} << QStringList{"a", "b", "c", "d", "e"}
                               << Ranges{{0, 0}, {2, 2}, {4, 4}};
        // Here c and a also swap places, and the move must not split x and y into two insertions.
        QTest::newRow("beside a moved row")
            << QStringList{"c", "a"} << QStringList{"a", "x", "y", "c"} << Ranges{{1, 2}};
    }
    void adjacentNewRowsAreOneInsertion() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(Ranges, ranges);
        // The rows differ only in id and title, so the order comes from the names alone.
        const auto rowsOf = [](const QStringList& names) {
            std::vector<DashboardRow> list;
            for (const QString& name : names) {
                list.push_back(row(name.toStdString()));
            }
            return list;
        };
        SessionListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.apply(rowsOf(before));
        // Set up after the first apply, so that the insertion of the starting rows is not counted.
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        model.apply(rowsOf(after));
        Ranges inserted;
        for (const auto& signal : inserts) {
            // Argument 0 of rowsInserted is the parent index; the first and last row follow it.
            inserted.append({signal.at(1).toInt(), signal.at(2).toInt()});
        }
        QCOMPARE(inserted, ranges);
        QCOMPARE(model.rowCount(), after.size());
        for (int i = 0; i < after.size(); ++i) {
            QCOMPARE(model.data(model.index(i), SessionListModel::IdRole).toString(), after[i]);
        }
    }

    // Views look roles up by name, so a renamed role would fail there without a compile error. The
    // test asks only that these names exist, and extra roles would pass.
    void rolesCarryTheRecordFieldNames() {
        SessionListModel model;
        const auto names = model.roleNames().values();
        for (const char* field : {"id", "title", "cwd", "state", "activityLine", "modelId", "pinned",
                                  "archived", "updatedAt", "contextTokensUsed"}) {
            QVERIFY2(names.contains(field), field);
        }
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a source
// file; without it the class's meta-object code would be missing at link time.
KESTRUNE_APP_TEST_MAIN(tst_sessionrows, SessionRowsTest)
#include "tst_sessionrows.moc"
