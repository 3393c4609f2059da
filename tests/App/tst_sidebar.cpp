/*
 * Drives the sidebar's list model, with its selection, actions, workspace menus and rename,
 * against a fake app that records what it is asked to do; the footer is checked by itself at the
 * end. A test hands rows to the fake, which passes them on to the model, then reads the list back
 * through its roles and the requests from the fake's call log. For list changes the result alone
 * is not enough: signal counts, Qt's model tester and a mirror fed by signals check how the model
 * got there. The patch tests also compare the list with a second model built from scratch on the
 * same fake. Set-up order matters throughout: rows and view first, then spies and mirrors, so that
 * only the change under test is counted.
 */
#include "AppTestRegistry.hpp"
#include "SidebarFake.hpp"

#include "UI/Shell/SidebarActions.hpp"
#include "UI/Shell/SidebarFooter.hpp"
#include "UI/Shell/SidebarModel.hpp"
#include "UI/Shell/SidebarWorkspaceMenus.hpp"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <array>
#include <random>

using namespace kestrune;
using testkit::SidebarFake;
using enum AgentRuntimeState;

namespace {

// Rows made here share one updatedAt, so rows of equal state tie on age and the app's own order
// places them. Tests that need an order by age set updatedAt afterwards. The title follows from
// the id: "a" gives "Session a", which the rename, menu and search tests rely on.
DashboardRow sidebarRow(std::string id, AgentRuntimeState state = idle, std::string cwd = "/w/app",
                        bool archived = false) {
    // The id is copied here and read again for the title, while cwd is used once and can be moved.
    return DashboardRow{.id = id,
                        .title = "Session " + id,
                        .cwd = std::move(cwd),
                        .state = state,
                        .archived = archived,
                        .updatedAt = dateFromSeconds(1'000'000)};
}

// The model's list as one line per entry: "[key]" for headers, the id for rows.
QStringList lines(const SidebarModel& model) {
    QStringList out;
    // Walks the rows in the order a view would show them, so comparing the result checks sections,
    // order and hidden rows in one go: a collapsed section leaves its "[key]" and nothing under
    // it.
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i);
        out << (model.data(at, SidebarModel::KindRole).toString() == "row"
                    ? model.data(at, SidebarModel::SessionIdRole).toString()
                    : "[" + model.data(at, SidebarModel::KeyRole).toString() + "]");
    }
    return out;
}

// Records the folders it is asked to show.
struct RecordingFolderOpener : LinkOpener {
    // Full paths in the order they were asked for. The other two overrides record nothing, so a
    // menu item that opened a folder instead of revealing it would leave this list short.
    std::vector<std::string> revealed;
    bool open(const URL&) override { return true; }
    void reveal(const std::filesystem::path& path) override { revealed.push_back(path.string()); }
    void openAfterConfirmation(const URL&) override {}
};

// A menu's labels, in order.
QStringList menuLabels(const QVariantList& items) {
    QStringList out;
    for (const QVariant& item : items) {
        out << item.toMap()["label"].toString();
    }
    return out;
}

// The action of the item labelled `label`, -1 when the menu has none.
int menuAction(const QVariantList& items, const QString& label) {
    // Looks the number up by label, so tests name a menu item as the user sees it and don't depend
    // on action values. The first item with that label wins.
    for (const QVariant& item : items) {
        if (item.toMap()["label"] == label) {
            return item.toMap()["action"].toInt();
        }
    }
    return -1;
}

// Builds the sorted set that the selection's ids are compared with, so the order in which a test
// writes the ids makes no difference.
std::set<std::string> ids(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

// Every structural signal of a model, counted.
struct ChangeCounts {
    // Spies record from the moment they are built. Make this after the model has its rows and
    // view, or the signals of the set-up are counted too. Counts add up over a whole test; nothing
    // here clears them between steps.
    explicit ChangeCounts(QAbstractItemModel* model)
        : changed(model, &QAbstractItemModel::dataChanged),
          inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved), moved(model, &QAbstractItemModel::rowsMoved),
          reset(model, &QAbstractItemModel::modelReset), layout(model, &QAbstractItemModel::layoutChanged) {}
    // The constructor initialises the spies in this order, so a new one has to take the same place
    // in both lists.
    QSignalSpy changed, inserted, removed, moved, reset, layout;
};

// Everything a line shows, in one text.
QString shownLine(const QAbstractItemModel& model, int line) {
    // The roles are joined into one string, so two lines are equal only if each listed role reads
    // the same. Age labels are not among them, which keeps these comparisons free of the clock. A
    // role missing here goes unchecked in both the rebuild comparison and the mirror.
    QStringList parts;
    for (const int role :
         {SidebarModel::KindRole, SidebarModel::KeyRole, SidebarModel::TitleRole,
          SidebarModel::ActivityLineRole, SidebarModel::PinnedRole, SidebarModel::StateSymbolRole,
          SidebarModel::ShowWorkspaceRole, SidebarModel::IsRenamingRole, SidebarModel::CountRole,
          SidebarModel::CollapsedRole, SidebarModel::CurrentRole}) {
        parts << model.data(model.index(line, 0), role).toString();
    }
    return parts.join('|');
}

// One text per line, headers included, taken afresh from the model at each call. Both the mirror's
// starting state and the list it is later checked against come from here.
QStringList shownLines(const QAbstractItemModel& model) {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        out << shownLine(model, i);
    }
    return out;
}

// A model's lines kept from its signals alone: equal to the model's own only when every insertion,
// removal, move and change was signalled where it happened.
struct SignalMirror {
    // Starts as a copy of the list as it stands, so the mirror has to be built after the view is
    // set. From then on a line is read again only when a signal names it; a line that changes
    // unannounced stays old here and shows up in the comparison.
    explicit SignalMirror(QAbstractItemModel& model) : lines(shownLines(model)) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context,
                         [this, &model](const QModelIndex&, int first, int last) {
                             // The model already holds the new lines when rowsInserted arrives, so
                             // they can be read at their own positions. Going upwards matters:
                             // each insertion makes room for the next, and line i exists by the
                             // time line i + 1 goes in.
                             for (int i = first; i <= last; ++i) {
                                 lines.insert(i, shownLine(model, i));
                             }
                         });
        // A removal needs no look at the model, only the inclusive range: first 3 and last 5 take
        // out 5 - 3 + 1 = 3 lines.
        QObject::connect(
            &model, &QAbstractItemModel::rowsRemoved, &context,
            [this](const QModelIndex&, int first, int last) { lines.remove(first, last - first + 1); });
        // A move carries the stored texts along without reading them again. A line that moves and
        // also changes therefore needs a dataChanged of its own to be right here.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context,
                         [this](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                             QStringList moved = lines.mid(first, last - first + 1);
                             lines.remove(first, last - first + 1);
                             const int at = to > first ? to - static_cast<int>(moved.size()) : to;
                             for (int i = 0; i < moved.size(); ++i) {
                                 lines.insert(at + i, moved[i]);
                             }
                         });
        // Both ends of the range are inclusive, and each line in it is read again whatever roles
        // the signal names.
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
                         [this, &model](const QModelIndex& first, const QModelIndex& last) {
                             for (int i = first.row(); i <= last.row(); ++i) {
                                 lines[i] = shownLine(model, i);
                             }
                         });
        // A reset is only counted and the lines are left as they were, because a reset is itself a
        // failure for the tests that use the mirror.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context, [this] { resets++; });
    }
    // Receives the signals: they stop with the mirror.
    QObject context;
    // The list as the signals alone describe it; compareWithRebuild holds it against the model's
    // own.
    QStringList lines;
    // Has to stay at zero: compareWithRebuild fails on any reset, even one that leaves the right
    // list.
    int resets = 0;
};

// A patch of the session list: the rows changed in place.
using RowsPatch = std::function<void(std::vector<DashboardRow>&)>;

// Returns a reference into the vector itself, so an assignment through it patches the list. It
// holds only until a row is inserted or erased; the patches use it at once and don't keep it.
DashboardRow& rowOf(std::vector<DashboardRow>& rows, const std::string& id) {
    return *std::find_if(rows.begin(), rows.end(), [&](const DashboardRow& r) { return r.id == id; });
}

// The rows after it close up and keep their order. An id that is not in the list changes nothing.
void dropRow(std::vector<DashboardRow>& rows, const std::string& id) {
    std::erase_if(rows, [&](const DashboardRow& r) { return r.id == id; });
}

} // namespace

// The fixture: one fake for all tests and one model at a time. Qt Test runs the private slots as
// tests, apart from init, which it calls before each of them, and the slot ending in _data, which
// feeds the test of the same name.
class SidebarTest : public QObject {
    Q_OBJECT

    SidebarFake fake;
    // Declared after the fake it points to, so it is destroyed before it. It outlives the end of a
    // test and is replaced by the next makeModel, which means init still changes the fake with the
    // last test's model attached.
    std::unique_ptr<SidebarModel> model;

    // The fake gets the rows before the model is connected to it, so a new model starts with them
    // in place and no later spy sees them arrive. The home folder is what lets paths below it be
    // shown with "~". The rows are taken by value, so a caller can go on patching its own vector
    // and apply it again.
    void makeModel(std::vector<DashboardRow> rows) {
        fake.rows.apply(rows);
        model = std::make_unique<SidebarModel>();
        model->setHome("/home/ana");
        model->setOps(&fake);
    }

    // The model against one built on the same rows in the same view, and its signals against itself.
    void compareWithRebuild(const std::function<void(SidebarModel&)>& view, const SignalMirror& mirror,
                            const QByteArray& where) {
        // Built anew at each call on the same fake, so it sees the same rows, shown session and
        // grouping. The view function runs on it just as it ran on the model under test; it must
        // therefore give the same view each time it is applied to a new model.
        SidebarModel fresh;
        fresh.setHome("/home/ana");
        fresh.setOps(&fake);
        view(fresh);
        // The list is checked before the signals, so a message tells a wrong list from a right one
        // that was wrongly announced. QVERIFY2 returns from this helper only: a caller that loops
        // has to ask currentTestFailed itself to stop at the first failure.
        QVERIFY2(shownLines(*model) == shownLines(fresh),
                 where + ":\n" + shownLines(*model).join('\n').toUtf8() + "\nwanted\n" +
                     shownLines(fresh).join('\n').toUtf8());
        QVERIFY2(mirror.lines == shownLines(*model), where + ": the signals disagree with the list");
        QVERIFY2(mirror.resets == 0, where);
    }

  private slots:
    // Undoes what an earlier test left in the shared fake. The onCall hook, the status text and a
    // pending folder pick are not reset here, so a test that installs a hook has to remove it.
    // activatingAWorkspace also calls this by hand between its cases.
    void init() {
        fake.calls.clear();
        fake.shown.clear();
        fake.grouped = false;
        fake.selectShows = true;
        fake.rows.apply({});
    }

    void aOneRowPatchChangesThatRowAlone() {
        std::vector<DashboardRow> rows;
        for (int i = 0; i < 200; ++i) {
            rows.push_back(sidebarRow("s" + std::to_string(i), i % 3 == 0 ? working : idle));
        }
        makeModel(rows);
        // Checks the model's answers and signals for consistency whenever it changes, and reports
        // a problem as a failure of the running test. It needs no call of its own; it only has to
        // live as long as the changes do.
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        ChangeCounts counts(model.get());
        // Activity is only shown and doesn't place a row, so nothing but this line has a reason to
        // change. The whole list of 200 is applied again all the same: finding the difference is
        // the model's work.
        rows[42].activityLine = "Reading files…";
        fake.rows.apply(rows);
        QCOMPARE(counts.changed.count(), 1);
        // The first and last index of the signal are the same row, so the announced range is one
        // line and not merely one that contains it.
        QCOMPARE(counts.changed.first().at(0).toModelIndex().row(), model->rowOf("s42"));
        QCOMPARE(counts.changed.first().at(1).toModelIndex().row(), model->rowOf("s42"));
        QCOMPARE(counts.inserted.count() + counts.removed.count() + counts.moved.count() +
                     counts.reset.count() + counts.layout.count(),
                 0);
        QCOMPARE(model->data(model->index(model->rowOf("s42")), SidebarModel::ActivityLineRole).toString(),
                 QStringLiteral("Reading files…"));
    }

    void aRowChangingSectionMovesAndRecountsItsHeaders() {
        std::vector<DashboardRow> rows{sidebarRow("a", working), sidebarRow("b", idle),
                                       sidebarRow("c", idle)};
        makeModel(rows);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        ChangeCounts counts(model.get());
        rows[2].state = working;
        fake.rows.apply(rows);
        QCOMPARE(lines(*model), (QStringList{"[state:Working]", "a", "c", "[state:Idle]", "b"}));
        QCOMPARE(counts.reset.count(), 0);
        QCOMPARE(counts.moved.count(), 1);
        QCOMPARE(model->data(model->index(0), SidebarModel::CountRole).toInt(), 2);
    }

    void searchAndGroupingApplyRangesNeverAReset() {
        std::vector<DashboardRow> rows;
        for (int i = 0; i < 60; ++i) {
            // Even rows are completed and odd ones idle, so each section holds 30 rows. Four
            // folders, p0 to p3, serve the grouping at the end. Multiples of 5 match the search:
            // 12 rows, six in each section.
            DashboardRow r =
                sidebarRow("s" + std::to_string(i), i % 2 ? idle : completed, "/w/p" + std::to_string(i % 4));
            r.title = i % 5 == 0 ? "needle " + std::to_string(i) : "hay";
            rows.push_back(r);
        }
        makeModel(rows);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        ChangeCounts counts(model.get());
        model->setFilter("needle");
        // The 12 matches sit in two sections: the removed rows are a handful of ranges, not 48.
        QCOMPARE(model->rowCount(), 12 + 2);
        // Among the completed rows a match comes first and four others follow each match: 6
        // ranges. Among the idle ones two rows come before the first match, four between matches
        // and two after the last: 7 ranges. Together that is 13 ranges for the 48 lines.
        QVERIFY(counts.removed.count() <= 13);
        // A shorter text that matches the same 12 rows: the list stays as it is, and nothing may
        // leave and come back.
        model->setFilter("needl");
        QCOMPARE(counts.inserted.count(), 0);
        model->setFilter("");
        QCOMPARE(model->rowCount(), 60 + 2);
        // The same gaps fill up again, so the bound is the one for the removals.
        QVERIFY(counts.inserted.count() <= 13);
        // Four folders give four headers in place of the two for states. The choice is also handed
        // to the app, which the check of fake.grouped shows.
        model->toggleGrouping();
        QCOMPARE(lines(*model).first(), QStringLiteral("[workspace:/w/p0]"));
        QCOMPARE(model->rowCount(), 60 + 4);
        QVERIFY(fake.grouped);
        // The counts run from the first search on, so this covers the searches as well as the
        // regrouping.
        QCOMPARE(counts.reset.count() + counts.layout.count(), 0);
    }

    // A search that keeps every other line would tell a view of a range per line: past its first 64
    // lines (reached range by range, their delegates kept) the changed span is replaced in one
    // removal and one insertion instead, and the list ends as one built for that search.
    void aSearchChangingLinesAllOverReplacesTheirSpanAtOnce() {
        std::vector<DashboardRow> rows;
        for (int i = 0; i < 400; ++i) {
            DashboardRow r = sidebarRow("s" + std::to_string(i), idle);
            // Every other row matches, so each line that stays has one before it that goes: the
            // worst case for a list told of its changes range by range.
            r.title = i % 2 ? "needle " + std::to_string(i) : "hay";
            rows.push_back(r);
        }
        makeModel(rows);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        SignalMirror mirror(*model);
        ChangeCounts counts(model.get());
        // Makes a view function from a search text, so that compareWithRebuild can set the same
        // search on its new model. It keeps the pointer only, which is fine for the string
        // literals used here.
        const auto search = [](const char* text) { return [text](SidebarModel& m) { m.setFilter(text); }; };
        model->setFilter("needle");
        QCOMPARE(model->rowCount(), 200 + 1);
        // The header and the first 63 matches are the 64 lines. Each of those matches has one row
        // before it to drop, s0, s2 and on to s124, which makes 63 removals; one more takes out
        // the rest of the span, and one insertion puts its 137 remaining matches back.
        QCOMPARE(counts.removed.count(), 63 + 1);
        QCOMPARE(counts.inserted.count(), 1);
        compareWithRebuild(search("needle"), mirror, "narrowed");
        model->setFilter("");
        QCOMPARE(model->rowCount(), 400 + 1);
        // The spy still holds the one insertion from narrowing. Clearing may add up to 64 for the
        // first lines and one for the span.
        QVERIFY(counts.inserted.count() <= 1 + 64 + 1);
        compareWithRebuild(search(""), mirror, "cleared");
    }

    // A regrouping puts most lines elsewhere: they leave and come back in ranges, not one move a
    // line, and the list ends as a model built in that grouping would show it.
    void aRegroupingMovesLinesInRanges() {
        std::vector<DashboardRow> rows;
        for (int i = 0; i < 400; ++i) {
            // Two sections by state against twenty by folder: i % 3 and i % 20 have no common
            // rhythm, so neighbours in one grouping are mostly apart in the other.
            rows.push_back(
                sidebarRow("s" + std::to_string(i), i % 3 ? idle : working, "/w/p" + std::to_string(i % 20)));
        }
        makeModel(rows);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        ChangeCounts counts(model.get());
        model->toggleGrouping();
        // With 400 rows, one move a line would mean hundreds of signals. The bound on the next
        // line leaves room for the ranges while ruling that out.
        QCOMPARE(counts.moved.count(), 0);
        QVERIFY(counts.removed.count() + counts.inserted.count() < 100);
        QCOMPARE(counts.reset.count() + counts.layout.count(), 0);
        // Takes the grouping from the shared fake, where the toggle has just put it, so no call
        // sets it here.
        SidebarModel fresh;
        fresh.setHome("/home/ana");
        fresh.setOps(&fake);
        QCOMPARE(lines(*model), lines(fresh));
        model->toggleGrouping();
        // The new model has already read its grouping, so the change made through the other model
        // has to be repeated on this one.
        fresh.setGroupByWorkspace(false);
        QCOMPARE(lines(*model), lines(fresh));
    }

    // A few changed rows move and update their own lines only: the list ends as a model built on
    // the patched rows shows it, and its signals say so line by line.
    void patchesLeaveTheListAsARebuildWould() {
        // Seconds before or after the common base time, so a patch says where a row's age lies
        // relative to the others.
        const auto at = [](int seconds) { return dateFromSeconds(1'000'000 + seconds); };
        // Makes the starting rows anew for each case, as patches change them for good. Needs input
        // and failed have one row each, which lets a patch empty a section; z1 and z2 are
        // archived, and three folders cut across the states.
        const auto base = [&] {
            std::vector<DashboardRow> rows{sidebarRow("w1", working, "/w/app"),
                                           sidebarRow("w2", working, "/w/tool"),
                                           sidebarRow("i1", idle, "/w/app"),
                                           sidebarRow("i2", idle, "/w/tool"),
                                           sidebarRow("i3", idle, "/w/docs"),
                                           sidebarRow("n1", needsInput, "/w/app"),
                                           sidebarRow("f1", failed, "/w/docs"),
                                           sidebarRow("z1", idle, "/w/app", true),
                                           sidebarRow("z2", completed, "/w/tool", true)};
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // Each row is a minute older than the one before: w1 at 0, w2 at -60, i1 at -120.
                // The list then has a definite order by age, apart from the ties set up below.
                rows[i].updatedAt = at(-60 * static_cast<int>(i));
            }
            // The only title with "build" in it, so a search for that word starts with this row
            // and the patches add or take away matches.
            rows[3].title = "Tidy the build";
            // Three rows alike in every key: the app's order decides.
            rows[3].updatedAt = rows[2].updatedAt;
            rows[4].updatedAt = rows[2].updatedAt;
            return rows;
        };
        // 600 is later than every time in the starting rows, so i2 leaves its tie with i1 and i3.
        const RowsPatch toTop = [&](auto& rows) { rowOf(rows, "i2").updatedAt = at(600); };
        // Changes a text only, none of the values that place the row, so it has to update where it
        // stands.
        const RowsPatch activity = [&](auto& rows) { rowOf(rows, "w1").activityLine = "Reading files…"; };
        // State and age change together: the row leaves one section and has to find its place in
        // another within a single patch.
        const RowsPatch completes = [&](auto& rows) {
            rowOf(rows, "w1").state = completed;
            rowOf(rows, "w1").updatedAt = at(700);
        };
        // Into a section of its own above its old one.
        const RowsPatch blocks = [&](auto& rows) { rowOf(rows, "i2").state = blocked; };
        const RowsPatch resumes = [&](auto& rows) { rowOf(rows, "w1").state = working; };
        // f1 is the only failed row, so its old section loses its last row, and its header with
        // it, while Idle gains one.
        const RowsPatch failsLast = [&](auto& rows) { rowOf(rows, "f1").state = idle; };
        const RowsPatch pin = [&](auto& rows) { rowOf(rows, "i3").pinned = true; };
        const RowsPatch unpin = [&](auto& rows) { rowOf(rows, "i3").pinned = false; };
        // No starting row is blocked or in /w/new, so the new row needs a new header in either
        // grouping. It goes in at index 2 of the app's list, not at the end, which shifts the
        // position of every row after it.
        const RowsPatch insert = [&](auto& rows) {
            DashboardRow added = sidebarRow("b1", blocked, "/w/new");
            added.updatedAt = at(30);
            added.title = "Build the docs";
            rows.insert(rows.begin() + 2, added);
        };
        const RowsPatch remove = [&](auto& rows) { dropRow(rows, "i1"); };
        // n1 is the only row that needs input: its header has to go with it.
        const RowsPatch removeLastOfSection = [&](auto& rows) { dropRow(rows, "n1"); };
        // Moves a row out of its state or folder section into Archived, which starts collapsed, so
        // in a plain view the line disappears while the header's count grows.
        const RowsPatch archive = [&](auto& rows) { rowOf(rows, "i2").archived = true; };
        const RowsPatch unarchive = [&](auto& rows) { rowOf(rows, "z1").archived = false; };
        // The row itself stays where it is in the app's list; only the search decides whether it
        // is shown. matchesNoMore is the opposite, for a row that was in the results.
        const RowsPatch matchesNow = [&](auto& rows) { rowOf(rows, "w2").title = "Fix the build"; };
        const RowsPatch matchesNoMore = [&](auto& rows) { rowOf(rows, "i2").title = "Tidy"; };
        // Matters when grouped by workspace, where it moves the row from one section to another;
        // i2 starts in /w/tool.
        const RowsPatch otherFolder = [&](auto& rows) { rowOf(rows, "i2").cwd = "/w/app"; };
        const RowsPatch tiesReordered = [&](auto& rows) {
            // Swaps the two rows' places in the app's list and leaves their contents alone. The
            // tied rows read i1, i2, i3 before and i3, i2, i1 after, and a second run turns them
            // back.
            std::iter_swap(&rowOf(rows, "i1"), &rowOf(rows, "i3"));
        };
        const RowsPatch tiedRowLast = [&](auto& rows) {
            // A copy and not a reference, as dropRow erases the original before it is added again.
            const DashboardRow moved = rowOf(rows, "i1");
            dropRow(rows, "i1");
            // After tiesReordered, i1 is already last of the three tied rows, so going to the end
            // of the app's list leaves their shown order as it was: i3, i2, i1.
            rows.push_back(moved);
        };
        const RowsPatch tiedRowChanges = [&](auto& rows) { rowOf(rows, "i3").activityLine = "Thinking…"; };
        // Several rows change in one patch, across sections and within them. 900 and 950 are later
        // than the times the single patches above set.
        const RowsPatch several = [&](auto& rows) {
            rowOf(rows, "w2").state = needsInput;
            rowOf(rows, "i1").updatedAt = at(900);
            rowOf(rows, "i3").activityLine = "Done";
            rowOf(rows, "f1").updatedAt = at(950);
        };
        // The plain view: nothing is set, and the comparison runs on the model as it starts.
        const auto none = [](SidebarModel&) {};
        // One view and the patches run on it in turn. Patches build on each other: each changes
        // the rows the one before it left, and the list is compared after each.
        struct Case {
            const char* name;
            // Runs once on the model under test and again on each new model, so it has to start
            // from a model's initial state and set the same view every time.
            std::function<void(SidebarModel&)> view;
            // The id of the shown session, set in the fake before the model is built; empty means
            // that no session is shown.
            QString shown;
            std::vector<RowsPatch> patches;
        };
        const std::vector<Case> cases{
            {"updates within sections", none, {}, {toTop, activity, failsLast, several}},
            {"rows across sections, new and emptied ones",
             none,
             {},
             {completes, resumes, blocks, completes, removeLastOfSection}},
            {"pin and unpin", none, {}, {pin, toTop, unpin}},
            {"insert and delete", none, {}, {insert, remove, removeLastOfSection}},
            {"archive and unarchive", none, {}, {archive, unarchive}},
            {"ties follow the app's order",
             none,
             {},
             {tiesReordered, tiedRowLast, tiedRowChanges, tiesReordered}},
            {"while searching",
             [](SidebarModel& m) { m.setFilter("build"); },
             {},
             {matchesNow, matchesNoMore, insert, archive, toTop, several}},
            {"into and out of collapsed sections",
             [](SidebarModel& m) { m.toggleSection("state:Idle"); },
             {},
             {failsLast, completes, resumes, archive, unarchive, several}},
            {"the shown row across collapsed sections",
             [](SidebarModel& m) {
                 // Completed is flagged as collapsed before it has a row to show, since z2 is
                 // archived. w1 holds Working open although that is flagged too. When w1
                 // completes, Working closes over w2, and Completed has to open around w1.
                 m.toggleSection("state:Completed");
                 m.toggleSection("state:Working");
             },
             "w1",
             {completes, activity, resumes, archive}},
            {"the shown row across open sections", none, "w1", {completes, resumes}},
            {"a row being renamed", [](SidebarModel& m) { m.beginRename("i2"); }, {}, {toTop, archive}},
            {"by workspace",
             [](SidebarModel& m) { m.setGroupByWorkspace(true); },
             "i2",
             {toTop, activity, otherFolder, insert, archive, remove, several}},
            {"by workspace, searching",
             [](SidebarModel& m) {
                 // Set and not toggled: the view runs again on new models while the fake keeps one
                 // grouping for all of them, so a toggle could turn it off again.
                 m.setGroupByWorkspace(true);
                 m.setFilter("build");
             },
             {},
             {matchesNow, archive, unarchive, matchesNoMore}},
        };
        for (const Case& test : cases) {
            std::vector<DashboardRow> rows = base();
            // The shown session and the grouping go into the fake before the model is built on it.
            // The previous case may have left the rows grouped, hence the reset.
            fake.shown = test.shown;
            fake.grouped = false;
            makeModel(rows);
            test.view(*model);
            // Built after the view is set, so it starts from the list as that view shows it and
            // follows the patches only.
            SignalMirror mirror(*model);
            for (std::size_t step = 0; step < test.patches.size(); ++step) {
                test.patches[step](rows);
                fake.rows.apply(rows);
                compareWithRebuild(test.view, mirror,
                                   QByteArray(test.name) + ", patch " + QByteArray::number(step));
                // A failed check in the helper returns from the helper alone. Without this the
                // remaining patches would run on and bury the first difference.
                if (QTest::currentTestFailed()) {
                    return;
                }
            }
        }
    }

    // Seeded random patches of one to three rows each, under each view: the list ends as a rebuild
    // would leave it.
    void randomPatchesLeaveTheListAsARebuildWould() {
        // Each view is a pair of the name used in failure messages and the function that sets it
        // up. Only the title "bravo" contains the "b" that is searched for.
        const std::vector<std::pair<QByteArray, std::function<void(SidebarModel&)>>> views{
            {"plain", [](SidebarModel&) {}},
            {"searching", [](SidebarModel& m) { m.setFilter("b"); }},
            {"collapsed",
             [](SidebarModel& m) {
                 m.toggleSection("state:Idle");
                 m.toggleSection("state:Working");
                 // Archived starts collapsed, so this toggle opens it while the two above close
                 // theirs.
                 m.toggleSection("archived");
             }},
            {"by workspace",
             [](SidebarModel& m) {
                 m.setGroupByWorkspace(true);
                 m.toggleSection("workspace:/w/b");
             }},
            {"by workspace, searching",
             [](SidebarModel& m) {
                 m.setGroupByWorkspace(true);
                 m.setFilter("b");
             }},
        };
        // Seven states against three folders: by index the starting rows meet them in many
        // combinations, and later picks draw from the same lists.
        const std::array states{needsInput, working, completed, blocked, idle, inactive, failed};
        // Two folders end in the same name, so a section has to be told apart by its full path and
        // not by its last part.
        const std::array folders{"/w/a", "/w/b", "/x/a"};
        // The seed is fixed, so a failing step comes up again on the next run. The generator is
        // not seeded anew for each view: a change to one view's steps also changes those of the
        // views after it.
        std::mt19937 random(7);
        // An index from 0 to n - 1. n must not be zero, which the callers ensure by keeping at
        // least two rows.
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        // Whole minutes from a handful of values, so that rows often tie on age and the app's
        // order has to decide.
        const auto minute = [](std::size_t n) {
            return dateFromSeconds(1'000'000 + 60 * static_cast<double>(n));
        };
        for (const auto& [name, view] : views) {
            std::vector<DashboardRow> rows;
            for (std::size_t i = 0; i < 12; ++i) {
                // i % 5 == 4 makes r4 and r9 archived from the start, so Archived has rows before
                // the first patch.
                DashboardRow r = sidebarRow("r" + std::to_string(i), states[i % states.size()],
                                            folders[i % folders.size()], i % 5 == 4);
                r.updatedAt = minute(i % 4);
                r.title = i % 2 ? "bravo" : "alpha";
                rows.push_back(r);
            }
            fake.shown = "r3";
            fake.grouped = false;
            makeModel(rows);
            view(*model);
            SignalMirror mirror(*model);
            // Numbers the inserted rows, so an id is not used twice within a view even after rows
            // have been deleted.
            int added = 0;
            for (int step = 0; step < 80; ++step) {
                // Between one and three changes go into a single patch, so the model has to sort
                // out effects that overlap, such as a row that moves next to one just deleted.
                for (std::size_t changes = 1 + pick(3); changes > 0; --changes) {
                    const std::size_t at = pick(rows.size());
                    // Taken anew for each change. An insertion or erasure makes it invalid, and
                    // those cases leave the switch without using it again.
                    DashboardRow& r = rows[at];
                    switch (pick(9)) {
                    case 0:
                        r.state = states[pick(states.size())];
                        break;
                    case 1:
                        r.updatedAt = minute(pick(5));
                        break;
                    case 2:
                        r.pinned = !r.pinned;
                        break;
                    case 3:
                        r.archived = !r.archived;
                        break;
                    case 4:
                        r.title = pick(2) ? "bravo" : "alpha";
                        break;
                    case 5:
                        r.cwd = folders[pick(folders.size())];
                        break;
                    case 6: {
                        DashboardRow fresh =
                            sidebarRow("n" + std::to_string(added++), states[pick(states.size())],
                                       folders[pick(folders.size())]);
                        fresh.updatedAt = minute(pick(5));
                        // The size plus one lets the new row also land after the last one.
                        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(pick(rows.size() + 1)), fresh);
                        break;
                    }
                    case 7:
                        // r3 is the shown session and is kept throughout, so some row holds a
                        // section open in every step. The size check leaves at least two rows for
                        // the next pick.
                        if (r.id != "r3" && rows.size() > 2) {
                            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
                        }
                        break;
                    default:
                        // Trades the places of two rows in the app's list without changing either.
                        // The shown list differs only where the two tie on all that sorts them;
                        // both picks may be the same row, which changes nothing.
                        std::swap(r, rows[pick(rows.size())]);
                        break;
                    }
                }
                // All changes of the step reach the model as one patch; the states in between are
                // never applied.
                fake.rows.apply(rows);
                compareWithRebuild(view, mirror, name + ", step " + QByteArray::number(step));
                if (QTest::currentTestFailed()) {
                    return;
                }
            }
        }
    }

    void sectionsCollapseExceptTheOneHoldingTheShownSession() {
        makeModel({sidebarRow("a", working), sidebarRow("b", idle), sidebarRow("c", idle),
                   sidebarRow("z", idle, "/w/app", true)});
        // Archived starts collapsed.
        QCOMPARE(lines(*model),
                 (QStringList{"[state:Working]", "a", "[state:Idle]", "b", "c", "[archived]"}));
        // The header stays when its rows are hidden, so there is still something to click to open
        // the section again.
        model->toggleSection("state:Working");
        QCOMPARE(lines(*model), (QStringList{"[state:Working]", "[state:Idle]", "b", "c", "[archived]"}));
        QVERIFY(model->data(model->index(0), SidebarModel::CollapsedRole).toBool());
        // The shown session holds its section open, which reads as expanded though its flag is set.
        fake.show("b");
        // Sets the collapsed flag, but b is shown and keeps Idle open, so the list does not
        // change.
        model->toggleSection("state:Idle");
        QCOMPARE(lines(*model), (QStringList{"[state:Working]", "[state:Idle]", "b", "c", "[archived]"}));
        QCOMPARE(model->data(model->index(1), SidebarModel::HeaderHelpRole).toString(),
                 QStringLiteral("Collapse Idle"));
        // A click on it clears the flag, so it stays open once the shown session moves on.
        model->toggleSection("state:Idle");
        fake.shown = "a";
        model->toggleSection("state:Working");
        model->toggleSection("state:Working");
        QCOMPARE(lines(*model), (QStringList{"[state:Working]", "[state:Idle]", "b", "c", "[archived]"}));
        // Showing an archived session opens Archived only.
        fake.show("z");
        QCOMPARE(lines(*model),
                 (QStringList{"[state:Working]", "[state:Idle]", "b", "c", "[archived]", "z"}));
        // While searching every section is open; header clicks do nothing.
        model->setFilter("session");
        // "session" finds "Session a" and the others, so case is ignored. Once the search is
        // cleared, Working is collapsed as before and Archived is open only because z is still
        // shown, so this click has left no flag behind.
        model->toggleSection("archived");
        QCOMPARE(lines(*model),
                 (QStringList{"[state:Working]", "a", "[state:Idle]", "b", "c", "[archived]", "z"}));
        model->setFilter("");
        QCOMPARE(lines(*model),
                 (QStringList{"[state:Working]", "[state:Idle]", "b", "c", "[archived]", "z"}));
    }

    void selectingRowsOpensOneOfThem() {
        makeModel({sidebarRow("a"), sidebarRow("b"), sidebarRow("c"), sidebarRow("d")});
        SidebarSelection& selection = *model->selection();
        selection.click("a", SidebarSelection::Replace);
        // By default a select request makes the fake show that session, which is why the next
        // click finds a shown.
        QCOMPARE(fake.calls, (std::vector<std::string>{"select a"}));
        QCOMPARE(selection.ids(), ids({"a"}));
        // Extending with the shown session among the rows opens nothing.
        selection.click("b", SidebarSelection::Toggle);
        QCOMPARE(selection.ids(), ids({"a", "b"}));
        QCOMPARE(fake.calls.size(), 1u);
        QCOMPARE(fake.shown, QStringLiteral("a"));
        // The range runs from b, the row clicked last, to d and replaces the earlier selection: a
        // is no longer in it.
        selection.click("d", SidebarSelection::Extend);
        QCOMPARE(selection.ids(), ids({"b", "c", "d"}));
        // Neither of several rows shown: the last clicked one opens.
        fake.selectShows = false;
        fake.shown = "x";
        selection.click("a", SidebarSelection::Toggle);
        QCOMPARE(selection.ids(), ids({"a", "b", "c", "d"}));
        QCOMPARE(fake.calls.back(), std::string("select a"));
        // d was selected, so this takes it out, and the last request is still the one for a: a
        // click that removes a row doesn't open it. The next click puts d back and opens it.
        selection.click("d", SidebarSelection::Toggle);
        QCOMPARE(fake.calls.back(), std::string("select a"));
        selection.click("d", SidebarSelection::Toggle);
        QCOMPARE(fake.calls.back(), std::string("select d"));
    }

    // Up and Down in the list: the row above or below the shown session's opens alone; at either end
    // nothing moves; with no session shown, Down takes the first row and Up the last.
    void stepsOpenTheRowAboveOrBelow_data() {
        // An empty "opened" stands for a step that must not open anything.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("opened");
        QTest::newRow("down") << "b" << 1 << "c";
        QTest::newRow("up") << "b" << -1 << "a";
        QTest::newRow("down at the end") << "c" << 1 << "";
        QTest::newRow("up at the top") << "a" << -1 << "";
        QTest::newRow("down with none shown") << "" << 1 << "a";
        QTest::newRow("up with none shown") << "" << -1 << "c";
    }
    void stepsOpenTheRowAboveOrBelow() {
        QFETCH(QString, shown);
        QFETCH(int, offset);
        QFETCH(QString, opened);
        makeModel({sidebarRow("a"), sidebarRow("b"), sidebarRow("c")});
        fake.show(shown);
        // Showing the session is part of the set-up; only what the step itself asks for should be
        // compared.
        fake.calls.clear();
        model->selection()->step(offset);
        const std::vector<std::string> wanted =
            opened.isEmpty() ? std::vector<std::string>{}
                             : std::vector<std::string>{"select " + opened.toStdString()};
        QCOMPARE(fake.calls, wanted);
    }

    void theShownSessionSelectsItsRowUnlessSeveralAreSelected() {
        makeModel({sidebarRow("a"), sidebarRow("b"), sidebarRow("c")});
        SidebarSelection& selection = *model->selection();
        fake.show("b");
        QCOMPARE(selection.ids(), ids({"b"}));
        // Following the shown session changes the selection without asking the app to select it
        // again, which would send the request round in a circle.
        QVERIFY(fake.calls.empty());
        selection.click("c", SidebarSelection::Toggle);
        // The shown session changes while two rows are selected: the user's selection of several
        // rows is left alone.
        fake.show("a");
        QCOMPARE(selection.ids(), ids({"b", "c"}));
        selection.click("a", SidebarSelection::Replace);
        // With a single row selected the list follows again, here down to nothing, as no session
        // is shown.
        fake.show("");
        QVERIFY(selection.ids().empty());
    }

    void anEmptiedSelectionFollowsTheShownSessionLater() {
        makeModel({sidebarRow("a"), sidebarRow("b")});
        SidebarSelection& selection = *model->selection();
        fake.show("a");
        // The selection is empty right after the call. The shown row returns only when the event
        // loop runs, so code that empties the selection can finish its work first.
        selection.setIds({});
        QVERIFY(selection.ids().empty());
        QCoreApplication::processEvents();
        QCOMPARE(selection.ids(), ids({"a"}));
        // The row comes back as a selection only; a is already open and is not opened again.
        QCOMPARE(fake.calls.size(), 0u);
    }

    void rowsThatVanishLeaveTheSelection() {
        makeModel({sidebarRow("a"), sidebarRow("b"), sidebarRow("c")});
        SidebarSelection& selection = *model->selection();
        fake.show("a");
        selection.click("b", SidebarSelection::Toggle);
        selection.click("c", SidebarSelection::Toggle);
        // b and c leave the list while selected. What is left of the selection is a, and no new
        // row takes their place.
        fake.rows.apply({sidebarRow("a")});
        QCOMPARE(selection.ids(), ids({"a"}));
        // b is shown while it has no row. The patch after this brings the row back, and the
        // selection is then set to a by hand, so that a's removal empties it.
        fake.show("b");
        fake.rows.apply({sidebarRow("a"), sidebarRow("b")});
        selection.applyIds(ids({"a"}));
        fake.rows.apply({sidebarRow("b")});
        // Emptied while a session is shown: its row at once.
        QCOMPARE(selection.ids(), ids({"b"}));
    }

    void groupingAndAppearingReselectTheShownRow() {
        makeModel({sidebarRow("a", idle, "/w/one"), sidebarRow("b", idle, "/w/two")});
        // Assigned and not sent through show, so the model's first look at the shown session is
        // the one it takes on appearing.
        fake.shown = "b";
        model->seedSelectionOnAppear();
        QCOMPARE(model->selection()->ids(), ids({"b"}));
        model->selection()->applyIds({});
        // Regrouping with an empty selection brings the shown row back too, but later, through the
        // event loop, as the two checks around processEvents show.
        model->setGroupByWorkspace(true);
        QVERIFY(model->selection()->ids().empty());
        QCoreApplication::processEvents();
        QCOMPARE(model->selection()->ids(), ids({"b"}));
        QVERIFY(fake.calls.empty());
    }

    // Each item of a workspace header's menu and of the strip's menu, through the view model: the
    // path copied is the short one with "~", the one shown in the file manager the full one.
    void workspaceMenusActOnTheirFolder() {
        makeModel({sidebarRow("a", idle, "/home/ana/one"), sidebarRow("b", working, "/home/ana/one"),
                   sidebarRow("c", idle, "/w/two")});
        // Section menus belong to workspace headers, so the list has to be grouped by workspace
        // first. With the home folder set by makeModel, "/home/ana/one" is "~/one" in short.
        model->setGroupByWorkspace(true);
        RecordingFolderOpener opener;
        SidebarWorkspaceMenus& menus = *model->workspaceMenus();
        // Takes the place of the system's file manager, so the test can read which folders would
        // have been shown.
        menus.setOpener(&opener);
        const QString one = QStringLiteral("/home/ana/one");
        QCOMPARE(menuLabels(menus.sectionMenu(one)),
                 (QStringList{"New session here", "Open Workspace", "Copy Path", "Show in File Manager",
                              "Collapse"}));
        QCOMPARE(menuLabels(menus.currentWorkspaceMenu()),
                 (QStringList{"New session here", "Open in File Manager", "Copy Path"}));

        // A known text on the clipboard first, so that a copy that did nothing would be noticed.
        QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
        menus.trigger(one, menuAction(menus.sectionMenu(one), "Copy Path"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("~/one"));
        // The strip's menu acts on the path passed to trigger. A folder outside the home folder
        // has no short form and is copied as it is.
        menus.trigger(QStringLiteral("/w/two"), menuAction(menus.currentWorkspaceMenu(), "Copy Path"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/w/two"));

        menus.trigger(one, menuAction(menus.sectionMenu(one), "Show in File Manager"));
        menus.trigger(QStringLiteral("/w/two"),
                      menuAction(menus.currentWorkspaceMenu(), "Open in File Manager"));
        QCOMPARE(opener.revealed, (std::vector<std::string>{"/home/ana/one", "/w/two"}));

        menus.trigger(one, menuAction(menus.sectionMenu(one), "New session here"));
        QCOMPARE(fake.calls.back(), std::string("new /home/ana/one"));

        // Collapsing hides the rows and turns the item into "Expand"; opening the workspace expands
        // it again and shows its working session before the idle one.
        menus.trigger(one, menuAction(menus.sectionMenu(one), "Collapse"));
        // -1 is the answer for a row that the list does not show at present, here one hidden in a
        // collapsed section.
        QCOMPARE(model->rowOf("a"), -1);
        QCOMPARE(menuLabels(menus.sectionMenu(one)).last(), QStringLiteral("Expand"));
        // a and b share the folder and b is working, so b is the one to open. The fake then shows
        // b, which the next steps build on.
        menus.trigger(one, menuAction(menus.sectionMenu(one), "Open Workspace"));
        QCOMPARE(fake.calls.back(), std::string("select b"));
        QVERIFY(model->rowOf("a") >= 0);

        // A collapsed section held open by the shown session offers "Collapse", which clears its flag.
        model->toggleSection("workspace:" + one);
        QVERIFY(model->rowOf("a") >= 0);
        QCOMPARE(menuLabels(menus.sectionMenu(one)).last(), QStringLiteral("Collapse"));
        menus.trigger(one, menuAction(menus.sectionMenu(one), "Collapse"));
        // The shown session moves to the other folder and no longer holds this section open. The
        // rows remain only if the menu item really cleared the flag.
        fake.show("c");
        QVERIFY(model->rowOf("a") >= 0);

        // While searching there is nothing to collapse.
        model->setFilter("Session");
        // menuAction gives -1 for an item that is missing, so both checks say that the entry is
        // not offered at all.
        QCOMPARE(menuAction(menus.sectionMenu(one), "Collapse"), -1);
        QCOMPARE(menuAction(menus.sectionMenu(one), "Expand"), -1);
    }

    // The chosen folder is named on the status line, in full, before a session starts there; a
    // cancelled choice changes nothing.
    void choosingAFolderStartsASessionInIt() {
        makeModel({sidebarRow("a")});
        SidebarActions& actions = *model->actions();
        actions.chooseFolder();
        QCOMPARE(fake.calls,
                 (std::vector<std::string>{"pick Choose a project folder Kestrune may read and edit"}));
        // The fake keeps the callback and answers nothing by itself; the test plays the user by
        // calling it with a folder or with none.
        QVERIFY(fake.pendingPick);
        fake.calls.clear();
        fake.pendingPick(std::string("/home/ana/new project"));
        QCOMPARE(fake.calls, (std::vector<std::string>{"status Access allowed · /home/ana/new project",
                                                       "new /home/ana/new project"}));
        fake.calls.clear();
        // A known status, to notice a cancelled choice that writes over it.
        fake.status = "Ready";
        actions.chooseFolder();
        // nullopt is a cancelled choice: no new session, and no call besides the question itself.
        fake.pendingPick(std::nullopt);
        QCOMPARE(fake.calls,
                 (std::vector<std::string>{"pick Choose a project folder Kestrune may read and edit"}));
        QCOMPARE(fake.status, std::string("Ready"));
    }

    // The open-workspace button's menu, with and without a current workspace; its first item keeps
    // the folder that was current when the menu was built.
    void theNewSessionMenuKeepsTheFolderItWasBuiltWith() {
        makeModel({sidebarRow("a", idle, "/home/ana/one"), sidebarRow("c", idle, "/w/two")});
        SidebarActions& actions = *model->actions();
        QCOMPARE(menuLabels(actions.newSessionMenu()),
                 (QStringList{"New session in current workspace", "Open workspace…", "Choose folder…"}));
        // The divider sits above "Open workspace…", between starting a session and choosing where.
        // Without a current workspace that is the second item.
        QVERIFY(actions.newSessionMenu()[1].toMap()["dividerBefore"].toBool());

        fake.show("a");
        const QVariantList built = actions.newSessionMenu();
        QCOMPARE(menuLabels(built), (QStringList{"New session in one", "New session in current workspace",
                                                 "Open workspace…", "Choose folder…"}));
        // The current workspace changes after the menu was built. The item named after "one" must
        // still start its session there and not in /w/two.
        fake.show("c");
        // Hands back the action and the path stored in the item, as the menu would on a click. The
        // path in the item is what ties it to the folder it was built with.
        const auto trigger = [&](const QVariantList& menu, const QString& label) {
            for (const QVariant& item : menu) {
                if (item.toMap()["label"] == label) {
                    actions.triggerNewSessionItem(item.toMap()["action"].toInt(),
                                                  item.toMap()["path"].toString());
                }
            }
        };
        fake.calls.clear();
        // The named item sends its folder with the request. The one for the current workspace
        // sends none, recorded as "new (any)", and leaves the choice to the app.
        trigger(built, "New session in one");
        trigger(built, "New session in current workspace");
        trigger(built, "Open workspace…");
        trigger(built, "Choose folder…");
        QCOMPARE(fake.calls,
                 (std::vector<std::string>{"new /home/ana/one", "new (any)", "workspace sheet",
                                           "pick Choose a project folder Kestrune may read and edit"}));
        actions.openWorkspace();
        actions.openSettings();
        QCOMPARE(fake.calls.back(), std::string("settings"));
        QCOMPARE(fake.calls[fake.calls.size() - 2], std::string("workspace sheet"));
    }

    // Each header action runs later, on the selection as it is then; delete lets the ids go before
    // it asks the app, archive after, make inactive never.
    void selectionActionsActOnTheSelectionWhenTheyRun() {
        makeModel({sidebarRow("a"), sidebarRow("b"), sidebarRow("c"), sidebarRow("d")});
        // The session the selection falls back to: once the ids are cleared, d is what the list
        // should select again.
        fake.show("d");
        SidebarActions& actions = *model->actions();
        std::set<std::string> atCall;
        // Keeps the selection as it is at the moment the app is called. This is how the test tells
        // ids cleared before the call from ids cleared after it.
        fake.onCall = [&] { atCall = model->selection()->ids(); };

        model->selection()->applyIds(ids({"a", "b"}));
        fake.calls.clear();
        actions.triggerSelectionAction(SidebarActions::Delete);
        QVERIFY(fake.calls.empty()); // not yet: the task runs later
        // Changed between the click and the task: the request must name a, b and c, the selection
        // at the time it runs, and not the two that were selected at the click.
        model->selection()->applyIds(ids({"a", "b", "c"}));
        QTRY_COMPARE(fake.calls, (std::vector<std::string>{"delete a,b,c"}));
        // Delete has already let go of the ids when the app is asked.
        QVERIFY(atCall.empty());

        model->selection()->applyIds(ids({"a", "b"}));
        fake.calls.clear();
        actions.triggerSelectionAction(SidebarActions::MakeInactive);
        QTRY_COMPARE(fake.calls, (std::vector<std::string>{"deactivate a,b"}));
        // Make inactive keeps the ids during the call and after it, so another action can follow
        // on the same rows.
        QCOMPARE(atCall, ids({"a", "b"}));
        QCOMPARE(model->selection()->ids(), ids({"a", "b"}));

        // Archive clears its ids once the app has them; the list then returns to the open session.
        fake.calls.clear();
        actions.triggerSelectionAction(SidebarActions::Archive);
        QTRY_COMPARE(fake.calls, (std::vector<std::string>{"archive a,b"}));
        QCOMPARE(atCall, ids({"a", "b"}));
        // Waits, since the open session's row comes back through the event loop after the ids are
        // cleared.
        QTRY_COMPARE(model->selection()->ids(), ids({"d"}));
        model->selection()->applyIds(ids({"a", "b"}));
        fake.calls.clear();
        actions.triggerSelectionAction(SidebarActions::Unarchive);
        QTRY_COMPARE(fake.calls, (std::vector<std::string>{"unarchive a,b"}));
        QTRY_COMPARE(model->selection()->ids(), ids({"d"}));

        // A selection emptied before the task runs does nothing.
        model->selection()->applyIds(ids({"a", "b"}));
        fake.calls.clear();
        actions.triggerSelectionAction(SidebarActions::Delete);
        model->selection()->applyIds({});
        // Nothing is expected to happen, so there is nothing to wait for; this gives the posted
        // task time to run before the call log is searched.
        QTest::qWait(20);
        QVERIFY(std::ranges::find(fake.calls, std::string("delete a,b")) == fake.calls.end());
        // The hook refers to a local of this test, and init does not reset it, so it has to go
        // before the test ends.
        fake.onCall = nullptr;
    }

    // The header's buttons follow the selection and the rows as they change, not only the number
    // of rows selected: a selection made inactive loses its pause button, an archived one offers
    // "Unarchive".
    void selectionButtonsFollowTheRows() {
        makeModel({sidebarRow("a", working), sidebarRow("b", working), sidebarRow("c")});
        SidebarActions& actions = *model->actions();
        // Attached before the first selection, so it counts each announcement up to the end of the
        // test.
        QSignalSpy announced(&actions, &SidebarActions::selectionButtonsChanged);
        const auto symbols = [&] {
            QStringList out;
            for (const QVariant& button : actions.selectionButtons()) {
                out << button.toMap().value("symbol").toString();
            }
            return out;
        };
        QCOMPARE(symbols(), QStringList{});
        model->selection()->applyIds(ids({"a", "b"}));
        QCOMPARE(symbols(), (QStringList{"pause.circle", "archivebox", "trash"}));
        // The same two ids stay selected and only their state changes, so the buttons have to be
        // worked out again from the rows.
        fake.rows.apply({sidebarRow("a", inactive), sidebarRow("b", inactive), sidebarRow("c")});
        QTRY_COMPARE(symbols(), (QStringList{"archivebox", "trash"}));
        fake.rows.apply({sidebarRow("a", inactive, "/w/app", true), sidebarRow("b", inactive, "/w/app", true),
                         sidebarRow("c")});
        QTRY_COMPARE(symbols(), (QStringList{"tray.and.arrow.up", "trash"}));
        // One selected row has no header buttons; its actions are in the row's menu.
        model->selection()->applyIds(ids({"a"}));
        QCOMPARE(symbols(), QStringList{});
        // One announcement for each of the four changes: two rows selected, made inactive,
        // archived, and down to a single row.
        QCOMPARE(announced.count(), 4);
    }

    // Switching to a workspace: its section expands, and the session that opens is the first by
    // state and age, pins aside, unless the open session already belongs to it.
    void activatingAWorkspace() {
        // Takes plain seconds, so the ages in the cases read directly: 3000 is newer than 1000.
        const auto at = [](std::string id, AgentRuntimeState state, std::string cwd, int seconds,
                           bool pinned = false, bool archived = false) {
            DashboardRow r = sidebarRow(std::move(id), state, std::move(cwd), archived);
            r.pinned = pinned;
            r.updatedAt = dateFromSeconds(seconds);
            return r;
        };
        const struct {
            const char* shown;
            // Whether the workspace is flagged as collapsed before it is activated.
            bool collapsed;
            const char* path;
            std::vector<std::string> calls;
        } cases[] = {
            // The flag is cleared; working before a newer, pinned idle row.
            {"d", true, "/w/one", {"select b"}},
            // The open session is one of its rows: nothing opens.
            {"a", false, "/w/one", {}},
            {"a", true, "/w/one", {}},
            // The open session is archived, so not among the section's rows: the best one opens.
            {"c", false, "/w/one", {"select b"}},
            // An unpinned waiting row before a pinned idle one.
            {"a", false, "/w/three", {"select e"}},
            {"a", false, "/w/two", {"select d"}},
        };
        for (const auto& c : cases) {
            // Qt Test runs init once for the whole function, so each case in the loop asks for a
            // clean fake itself.
            init();
            makeModel({at("a", idle, "/w/one", 2000, true), at("b", working, "/w/one", 1000),
                       at("c", idle, "/w/one", 3000, false, true), at("d", idle, "/w/two", 1000),
                       at("e", needsInput, "/w/three", 1000), at("f", idle, "/w/three", 3000, true)});
            // Grouping comes first, as the sections toggled below have keys that start with
            // "workspace:".
            model->setGroupByWorkspace(true);
            fake.show(c.shown);
            if (c.collapsed) {
                model->toggleSection(QStringLiteral("workspace:") + c.path);
            }
            // Drops the requests made during the set-up, so that an empty list really means that
            // nothing was opened.
            fake.calls.clear();
            model->actions()->activateWorkspace(c.path);
            QCOMPARE(fake.calls, c.calls);
            // Checks the flag itself and not the visible rows, because the shown session can hold
            // a section open while its flag is still set.
            QVERIFY2(!model->viewState().collapsedWorkspaces.contains(c.path), c.path);
            if (!c.calls.empty()) {
                // The call reads "select b"; dropping the seven characters of "select " leaves the
                // id that should now be the whole selection.
                QCOMPARE(model->selection()->ids(), ids({c.calls.front().substr(7).c_str()}));
            }
        }
    }

    // "Copy Path" in a section's menu and in the strip's: the "~" form alone on the clipboard.
    void copyPathPutsTheShortFormOnTheClipboard() {
        makeModel({sidebarRow("a", idle, "/home/ana/src/app"), sidebarRow("h", idle, "/home/ana")});
        model->setGroupByWorkspace(true);
        fake.show("a");
        SidebarWorkspaceMenus& menus = *model->workspaceMenus();
        bool richLeft = false;
        const auto copy = [&](const QVariantList& menu, const QString& path) {
            // Rich text goes on the clipboard first. If only the plain text were replaced, the
            // HTML would stay beside it and could be what another program pastes. The clipboard
            // takes ownership of the object.
            auto* rich = new QMimeData;
            rich->setHtml(QStringLiteral("<b>earlier</b>"));
            QGuiApplication::clipboard()->setMimeData(rich);
            menus.trigger(path, menuAction(menu, "Copy Path"));
            // Gathers the answer over all copies, so that one copy that left HTML behind is enough
            // to fail the check at the end.
            richLeft = richLeft || QGuiApplication::clipboard()->mimeData()->hasHtml();
            return QGuiApplication::clipboard()->text();
        };
        QCOMPARE(copy(menus.sectionMenu("/home/ana/src/app"), "/home/ana/src/app"),
                 QStringLiteral("~/src/app"));
        QCOMPARE(copy(menus.currentWorkspaceMenu(), model->currentWorkspacePath()),
                 QStringLiteral("~/src/app"));
        // The home folder itself becomes "~" alone, without a slash.
        QCOMPARE(copy(menus.sectionMenu("/home/ana"), "/home/ana"), QStringLiteral("~"));
        QVERIFY(!richLeft);
    }

    void rowActionsActOnTheSelectionTheRowBelongsTo() {
        makeModel({sidebarRow("a"), sidebarRow("b"), sidebarRow("c"), sidebarRow("d"),
                   sidebarRow("z", idle, "/w/app", true)});
        SidebarActions& actions = *model->actions();
        model->selection()->applyIds(ids({"a", "b", "c"}));
        // b is part of the selection, so an action on it means all three. d, used next, is outside
        // and stands for itself only.
        QCOMPARE(actions.actionTargetIds("b"), (QStringList{"a", "b", "c"}));
        actions.swipeDelete("d");
        QCOMPARE(fake.calls.back(), std::string("delete d"));
        QCOMPARE(model->selection()->ids(), ids({"a", "b", "c"}));
        // A swipe on a selected row archives the whole selection but leaves it selected, unlike
        // the menu's archive further down.
        actions.swipeArchive("b");
        QCOMPARE(fake.calls.back(), std::string("archive a,b,c"));
        QCOMPARE(model->selection()->ids(), ids({"a", "b", "c"}));
        // The menu's multiple archive lets the acted-on ids go.
        actions.triggerRowAction("a", SidebarActions::Archive);
        QCOMPARE(fake.calls.back(), std::string("archive a,b,c"));
        // No session is shown in this test, so no row is selected in place of the ids that were
        // let go.
        QVERIFY(model->selection()->ids().empty());
        // Swiping an archived row in a selection unarchives them all.
        model->selection()->applyIds(ids({"a", "z"}));
        actions.swipeArchive("z");
        QCOMPARE(fake.calls.back(), std::string("unarchive a,z"));
        // The unarchive by swipe has left a and z selected, so this delete covers both, and unlike
        // the archive swipe it clears them.
        actions.swipeDelete("a");
        QCOMPARE(fake.calls.back(), std::string("delete a,z"));
        QVERIFY(model->selection()->ids().empty());
    }

    void theMenuForksTheClickedRowWithoutOpeningItFirst() {
        makeModel({sidebarRow("a"), sidebarRow("b")});
        fake.show("a");
        model->actions()->triggerRowAction("b", SidebarActions::Fork);
        // The whole call log is compared: a "select b" before the fork would fail here, and so
        // would a selection that moved to b.
        QCOMPARE(fake.calls, (std::vector<std::string>{"fork b"}));
        QCOMPARE(model->selection()->ids(), ids({"a"}));
    }

    void theMenuListsItsItemsForOneRowOrSeveral() {
        makeModel({sidebarRow("a"), sidebarRow("b"), sidebarRow("c", inactive)});
        const auto labels = [&](const QString& id) {
            QStringList out;
            for (const QVariant& item : model->actions()->rowMenu(id)) {
                out << item.toMap().value("label").toString();
            }
            return out;
        };
        // c is inactive already, so its menu has no item to make it so.
        QCOMPARE(labels("c"), (QStringList{"Open", "Rename…", "Archive", "Fork session", "Delete…"}));
        // With several rows the items carry their number, and "Open" names the clicked row, as
        // only that one opens. The count is 3 although c is inactive already.
        model->selection()->applyIds(ids({"a", "b", "c"}));
        QCOMPARE(labels("a"), (QStringList{"Open Session a", "Make 3 Inactive", "Archive 3 Sessions",
                                           "Delete 3 Sessions…"}));
        // A row gone from the list still gets a menu on its id.
        fake.rows.apply({sidebarRow("a"), sidebarRow("b")});
        QCOMPARE(labels("c"), (QStringList{"Open", "Rename…", "Archive", "Fork session", "Delete…"}));
    }

    void renameInPlace() {
        makeModel({sidebarRow("a"), sidebarRow("b")});
        ChangeCounts counts(model.get());
        model->beginRename("a");
        QCOMPARE(model->renameDraft(), QStringLiteral("Session a"));
        // Starting a rename changes one line, the one that turns into an edit field.
        QCOMPARE(counts.changed.count(), 1);
        QVERIFY(model->data(model->index(model->rowOf("a")), SidebarModel::IsRenamingRole).toBool());
        // Unchanged is still sent.
        model->commitRename();
        QCOMPARE(fake.calls.back(), std::string("rename a Session a"));
        QVERIFY(!model->data(model->index(model->rowOf("a")), SidebarModel::IsRenamingRole).toBool());
        model->beginRename("b");
        // Spaces and line breaks around the title are trimmed for the request, while the draft
        // keeps what was typed.
        model->setRenameDraft("  \n New title \t");
        model->commitRename();
        QCOMPARE(fake.calls.back(), std::string("rename b New title"));
        QCOMPARE(model->renameDraft(), QStringLiteral("  \n New title \t"));
        model->beginRename("b");
        // Nothing is left after trimming, so the commit sends no request and the session keeps its
        // title.
        model->setRenameDraft(" \n ");
        const auto before = fake.calls.size();
        model->commitRename();
        QCOMPARE(fake.calls.size(), before);
        model->beginRename("b");
        model->cancelRename();
        // Cancelling empties the draft and the renamed id, whereas the commit above left its draft
        // in place.
        QCOMPARE(model->renameDraft(), QString());
        QCOMPARE(model->renamingSessionId(), QString());
        QCOMPARE(fake.calls.size(), before);
    }

    void deleteTakesTheRowsOutOfTheSelectionFirst() {
        makeModel({sidebarRow("a"), sidebarRow("b"), sidebarRow("c")});
        // With nothing selected there is nothing to delete, and the app is not asked.
        model->actions()->deleteSelection();
        QVERIFY(fake.calls.empty());
        model->selection()->applyIds(ids({"a", "c"}));
        model->actions()->deleteSelection();
        QCOMPARE(fake.calls.back(), std::string("delete a,c"));
        QVERIFY(model->selection()->ids().empty());
    }

    void agesRenewOnTheirOwnRole() {
        Date now = dateFromSeconds(1'000'000 + 30);
        makeModel({sidebarRow("a"), sidebarRow("b")});
        // The function reads the local by reference, so moving now forward below moves the model's
        // clock as well.
        model->setNow([&] { return now; });
        std::vector<DashboardRow> rows{sidebarRow("a"), sidebarRow("b")};
        // One hour older than a: its label has the same wording at both times, which makes b the
        // row that must not be announced.
        rows[1].updatedAt = dateFromSeconds(1'000'000 - 3600);
        fake.rows.apply(rows);
        QCOMPARE(model->data(model->index(model->rowOf("a")), SidebarModel::AgeLabelRole).toString(),
                 QStringLiteral("just now"));
        ChangeCounts counts(model.get());
        // a goes from 30 to 60 seconds old and so from "just now" to "1m ago". b goes from 3630 to
        // 3660 seconds, still the same hour, so a's change is the only one.
        now = dateFromSeconds(1'000'000 + 60);
        model->renewAges();
        QCOMPARE(counts.changed.count(), 1);
        QCOMPARE(counts.changed.first().at(0).toModelIndex().row(), model->rowOf("a"));
        // Only the age role is named, so a view doesn't have to renew the rest of the line every
        // minute.
        QCOMPARE(counts.changed.first().at(2).value<QList<int>>(), QList<int>{SidebarModel::AgeLabelRole});
        QCOMPARE(model->data(model->index(model->rowOf("a")), SidebarModel::AgeLabelRole).toString(),
                 QStringLiteral("1m ago"));
    }

    // The minute timer runs on the injected clock and renews on the GUI thread; it keeps going after
    // each renewal, and a model taken down before its posted renewal runs is left alone.
    void agesRenewEachMinuteOfTheInjectedClock() {
        using namespace std::chrono_literals;
        // Time passes only through advance, and posted work runs only through runPending, so each
        // step of the timer can be looked at by itself without waiting.
        auto clock = std::make_shared<VirtualClock>(dateFromSeconds(1'000'000));
        auto main = std::make_shared<ManualExecutor>();
        makeModel({sidebarRow("a")});
        model->setTimeSource(clock, main);
        const auto age = [&] {
            return model->data(model->index(model->rowOf("a")), SidebarModel::AgeLabelRole).toString();
        };
        QCOMPARE(age(), QStringLiteral("just now"));
        // One second short of the minute: even with the GUI thread's work run, nothing is renewed
        // yet.
        clock->advance(59s);
        main->runPending();
        QCOMPARE(age(), QStringLiteral("just now"));
        clock->advance(1s);
        QCOMPARE(age(), QStringLiteral("just now")); // not until the GUI thread runs it
        main->runPending();
        QCOMPARE(age(), QStringLiteral("1m ago"));
        clock->advance(60s);
        main->runPending();
        QCOMPARE(age(), QStringLiteral("2m ago"));
        // The timer was set again after each renewal, and exactly one is pending, so renewals
        // don't pile up.
        QCOMPARE(clock->pendingTimerCount(), 1u);

        // The timer fires and posts its renewal, then the model goes before the renewal runs.
        // Running it now must neither touch the model nor set another timer.
        clock->advance(60s);
        model.reset();
        main->runPending();
        QCOMPARE(clock->pendingTimerCount(), 0u);
    }

    void pinnedRowsAndTheMeter() {
        std::vector<DashboardRow> rows{sidebarRow("a"), sidebarRow("b")};
        rows[1].pinned = true;
        rows[1].contextTokensUsed = 400'000;
        rows[1].modelId = "zori-4.6";
        makeModel(rows);
        // Both rows are idle and equally old, and a comes first in the app's list. Being pinned is
        // what puts b above it.
        QCOMPARE(lines(*model), (QStringList{"[state:Idle]", "b", "a"}));
        const QModelIndex pinned = model->index(1);
        QVERIFY(model->data(pinned, SidebarModel::PinnedRole).toBool());
        // 400,000 of 500,000 tokens is 80%, and at that level the meter is red.
        QCOMPARE(model->data(pinned, SidebarModel::MeterColourRole).toString(), QStringLiteral("red"));
        QCOMPARE(model->data(pinned, SidebarModel::MeterTooltipRole).toString(),
                 QStringLiteral("Context ~400k / 500k (80%)"));
        QCOMPARE(model->data(model->index(2), SidebarModel::MeterWidthRole).toDouble(), 0.0);
    }

    void footerOpensTheBillingPageThroughItsOpener() {
        SidebarFooter footer;
        QList<QUrl> opened;
        // Collects the address in place of opening a browser, and answers true as an opener that
        // succeeded.
        footer.setOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        footer.openBilling();
        QCOMPARE(opened, (QList<QUrl>{QUrl("https://vez.ai/account/usage")}));
        footer.setUsageVisible(true);
        footer.setStatusMessage("Ready");
        // Usage is switched on but there is no balance yet, so the status message is shown. Once a
        // balance arrives it takes the place of the status, and a selection count of 2 takes the
        // place of both.
        QCOMPARE(footer.item(), QStringLiteral("status"));
        footer.setCreditBalance(CreditBalance{.usagePct = 85}, std::nullopt);
        QCOMPARE(footer.item(), QStringLiteral("creditUsage"));
        QCOMPARE(footer.creditColour(), QStringLiteral("orange"));
        footer.setSelectionCount(2);
        QCOMPARE(footer.item(), QStringLiteral("selectionCount"));
    }
};

// The class with Q_OBJECT is declared in a source file, so the moc code has to be included here,
// after the class. Qt Test finds the slots to run through that code.
KESTRUNE_APP_TEST_MAIN(tst_sidebar, SidebarTest)
#include "tst_sidebar.moc"
