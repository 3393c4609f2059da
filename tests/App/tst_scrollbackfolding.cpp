// Folding the shown session's scrollback into display items: the signature, where a fold runs (in
// place or on the workers), tail patches, stale background results, and the list model that shows
// the items by id with the cards' fold state.
#include "AppTestRegistry.hpp"
#include "ScreenTestSupport.hpp"

#include "Support/Executor.hpp"
#include "UI/Session/Screen/FoldedScrollbackModel.hpp"
#include "UI/Session/Screen/ScrollbackFolder.hpp"
#include "UI/Session/Screen/TrackedFold.hpp"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// A folder over entries the test changes, on two executors the test runs.
struct FolderFixture {
    // The folder's callback reads this member and the entries afresh on each call, so a test
    // changes the session by assigning to them and then asking for a fold. Nothing folds by
    // assignment alone.
    std::string sessionId = "s1";
    std::vector<SharedEntry> entries;
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> workers = std::make_shared<ManualExecutor>();
    // Raised by the folder's first callback, while the second adds one list of rows to the
    // patches. Keeping the two apart lets a test tell that a change was handled by a tail patch
    // and not by a fold.
    int folds = 0;
    std::vector<std::vector<std::size_t>> patches;
    // Declared last because members are initialized in order: the folder is handed both executors,
    // and its callbacks write to the counters above. The lambdas hold this fixture's address, so a
    // fixture has to stay where it was built and must not be copied.
    ScrollbackFolder folder{
        [this] {
            return ScrollbackFolder::Source{sessionId, entries};
        },
        main,
        workers,
        {[this](const auto&) { ++folds; }, [this](const auto& rows) { patches.push_back(rows); }}};

    // Drains both queues until one pass runs nothing on either. A single pass is not enough, since
    // a result that lands on the main executor can start another fold on the workers. Both calls
    // are made in each pass because + does not short-circuit.
    void runBackground() {
        while (workers->runPending() + main->runPending() > 0) {
        }
    }
};

// The model over the same kind of source.
struct ModelFixture {
    std::vector<SharedEntry> entries;
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> workers = std::make_shared<ManualExecutor>();
    // The tester below watches this model and turns a broken model rule, such as a row count that
    // disagrees with the announced inserts, into a test failure. It has to come after the model so
    // that it is destroyed first.
    FoldedScrollbackModel model{[this] { return ScrollbackFolder::Source{"s1", entries}; }, main, workers};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    void runBackground() {
        while (workers->runPending() + main->runPending() > 0) {
        }
    }
    // Looks the role up by its name, the reverse of how the hash is keyed. A name the model lacks
    // gives key 0, which is Qt::DisplayRole, so a misspelt name reads the display text and raises
    // no error.
    QVariant roleOf(int row, const char* name) {
        return model.data(model.index(row), model.roleNames().key(name));
    }
};

// Entries are shared and const, so a change is made on a copy that takes the old one's place in
// the list. The id stays, which is what lets a fold see the same card with new content.
SharedEntry withBody(const SharedEntry& entry, std::string body, bool streaming) {
    auto copy = *entry;
    copy.body = std::move(body);
    copy.isStreaming = streaming;
    return std::make_shared<const ScrollbackEntry>(std::move(copy));
}

} // namespace

// Each test builds its own fixture, so no fold, queued task or open card carries over from one
// slot to the next. A slot whose name ends in _data supplies the rows for the slot named before
// the suffix.
class ScrollbackFoldingTest : public QObject {
    Q_OBJECT

  private slots:
    // The expected strings pin the order of the fields. In the last row, 3 is the number of
    // entries and c2 the id of the last one, while c1 appears only in the two closing lists. Its 9
    // is the length of the body "streaming". With no entries the text stops after the count.
    void signatures_data() {
        QTest::addColumn<int>("cards");
        QTest::addColumn<QString>("joined");
        QTest::newRow("no entries") << 0 << "s1|0";
        QTest::newRow("one entry: no live lists") << 1 << "s1|1|c0|4||false|||";
        QTest::newRow("a streaming entry before the last") << 3 << "s1|3|c2|4||false||c1:1:0:-1:;|c1:9;";
    }
    void signatures() {
        QFETCH(int, cards);
        QFETCH(QString, joined);
        std::vector<SharedEntry> entries = answers(cards);
        // The middle entry is the one made live, because the last entry has fields of its own and
        // would not show up in the lists of earlier live entries.
        if (cards == 3) {
            entries[1] = withBody(entries[1], "streaming", true);
        }
        QCOMPARE(QString::fromStdString(FoldSignature::of("s1", entries).joined()), joined);
    }

    // A "|" inside a title is text: the fields stay apart, so a change of an earlier live entry
    // still calls for a full fold (the joined text would have matched the shifted fields).
    void aTitleWithABarNeverHidesALiveChange() {
        // The streaming reasoning is the earlier live entry and the tool call is the last one.
        // Between the two signatures only the reasoning changes, so a tail patch, which would
        // touch just the last item, would leave the reasoning shown as still running.
        const SharedEntry thinking =
            cardOf({.id = "t1", .kind = ScrollbackEntryKind::thinking, .streaming = true});
        const SharedEntry grep = cardOf({.id = "g1",
                                         .kind = ScrollbackEntryKind::tool,
                                         .title = "grep x | wc -l",
                                         .status = "running",
                                         .toolName = "run_terminal_command"});
        SharedEntry finished = cardOf({.id = "t1", .kind = ScrollbackEntryKind::thinking, .collapsed = true});
        const FoldSignature before = FoldSignature::of("s1", {thinking, grep});
        const FoldSignature after = FoldSignature::of("s1", {finished, grep});
        QVERIFY(before != after);
        const auto items = ScrollbackDisplayItem::build({thinking, grep});
        QVERIFY(!canPatchFoldTail(before, after, *grep, items));
        // The shifted text fields compare equal where the live states sit.
        const QStringList beforeFields = QString::fromStdString(before.joined()).split('|');
        // With a plain title the live states are field 7, as in the row
        // "s1|3|c2|4||false||c1:1:0:-1:;|c1:9;". The bar in the title adds one field, so field 7
        // now holds text from before them, which is the same in both signatures. A comparison on
        // the split text would miss the change.
        const QStringList afterFields = QString::fromStdString(after.joined()).split('|');
        QCOMPARE(beforeFields.value(7), afterFields.value(7));
    }

    // The rows sit on both sides of each limit. A forced fold runs in place up to 80 cards and a
    // reset up to 40, so 81 and 41 are the first sizes that go to the workers.
    void whereAFoldRuns_data() {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<int>("cards");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("forced 80") << false << 80 << true;
        QTest::newRow("forced 81") << false << 81 << false;
        QTest::newRow("reset 40") << true << 40 << true;
        QTest::newRow("reset 41") << true << 41 << false;
    }
    void whereAFoldRuns() {
        QFETCH(bool, reset);
        QFETCH(int, cards);
        QFETCH(bool, inPlace);
        FolderFixture f;
        f.entries = answers(cards);
        if (reset) {
            f.folder.resetAndFold();
        } else {
            f.folder.refold(true);
        }
        // For a fold on the workers nothing is shown yet: "forced 81" has 0 items and 1 fold in
        // flight here, and 81 items once the queues are drained. In place, the items are there
        // when the call returns.
        QCOMPARE(f.folder.items().size(), inPlace ? std::size_t(cards) : 0u);
        QCOMPARE(f.folder.foldsInFlight(), inPlace ? 0 : 1);
        f.runBackground();
        QCOMPARE(f.folder.items().size(), std::size_t(cards));
        QCOMPARE(f.folder.foldedForSessionId(), std::string("s1"));
    }

    // Forcing does not override the check on the signature. The entries are unchanged between the
    // two calls, so the second one ends before it folds and the count stays at 1.
    void aForcedRefoldOfTheSameSignatureDoesNothing() {
        FolderFixture f;
        f.entries = answers(3);
        f.folder.refold(true);
        f.folder.refold(true);
        QCOMPARE(f.folds, 1);
    }

    void streamingIsPatchedAndANewEntryFoldsInPlace() {
        ModelFixture f;
        f.entries = answers(3);
        f.entries.push_back(answer("live", "a", true));
        f.model.folder().refold(true);
        // The spies are created after the first fold, so its own signals are not counted and the
        // numbers below belong to the later changes alone.
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
        f.entries.back() = withBody(f.entries.back(), "ab", true);
        f.model.folder().refold(false);
        // The longer body of the last card is handled as a patch: one change on row 3, the fourth
        // card, with the row count still 4 and no fold started.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 3);
        QCOMPARE(f.model.rowCount(), 4);
        QCOMPARE(f.roleOf(3, "body").toString(), QStringLiteral("ab"));
        QCOMPARE(f.model.folder().foldsInFlight(), 0);

        // The new card is added as one inserted row. Draining the queues afterwards must change
        // nothing, which shows that no late background fold was waiting to replace the five rows.
        f.entries.push_back(answer("next"));
        f.model.folder().refold(false);
        QCOMPARE(f.model.folder().foldsInFlight(), 0); // only the items the change reaches fold again
        QCOMPARE(f.model.rowCount(), 5);
        f.runBackground();
        QCOMPARE(f.model.rowCount(), 5);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(resets.count(), 0);
    }

    // A fold that keeps none of the rows (another session, the window moved to far cards) replaces
    // them in one reset, so a list starts afresh at its first row; one that keeps a row is applied by
    // id, so the rows in view stay.
    void aFoldThatKeepsNoRowReplacesThem_data() {
        QTest::addColumn<bool>("keepsOne");
        QTest::newRow("none kept") << false;
        QTest::newRow("one kept") << true;
    }

    void aFoldThatKeepsNoRowReplacesThem() {
        QFETCH(bool, keepsOne);
        ModelFixture f;
        f.entries = answers(3, "newest");
        f.model.folder().refold(true);
        QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&f.model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
        QSignalSpy counted(&f.model, &KeyedListModel::countChanged);
        // The prefix gives every card a new id, so none of the three old rows survives. With one
        // kept, the old front card is put after the five new ones: two old rows are removed, five
        // are inserted, and that card's row stays, which makes six.
        std::vector<SharedEntry> first = answers(5, "first");
        if (keepsOne)
            first.push_back(f.entries.front());
        f.entries = first;
        f.model.folder().refold(false);
        f.runBackground();
        QCOMPARE(resets.count(), keepsOne ? 0 : 1);
        QCOMPARE(removed.isEmpty(), !keepsOne);
        QCOMPARE(inserted.isEmpty(), !keepsOne);
        // The count is announced once in both cases, even where the new rows arrive as separate
        // removals and insertions. Bindings on the count then see one change from 3 to 5 or 6 and
        // no value in between.
        QCOMPARE(counted.count(), 1);
        QCOMPARE(f.model.rowCount(), int(first.size()));
        for (int row = 0; row < f.model.rowCount(); ++row)
            QCOMPARE(f.roleOf(row, "itemId").toString(), QString::fromStdString("e:" + first[row]->id));
    }

    // A patch names the roles that changed: every binding of a card reads its roles again on a change
    // that names none, and a streaming answer changes on every delta.
    void aPatchAnnouncesOnlyTheRolesThatChanged() {
        // The id and title are fixed, so two calls give two states of the same card. A difference
        // between them can only come from the status, streaming or collapsed arguments.
        const auto tool = [](const char* status, bool running, bool collapsed) {
            return cardOf({.id = "r2",
                           .kind = ScrollbackEntryKind::tool,
                           .title = "read_file",
                           .status = status,
                           .streaming = running,
                           .collapsed = collapsed,
                           .toolName = "read_file"});
        };
        const auto reasoning = [](bool streaming) {
            return cardOf({.id = "t1",
                           .kind = ScrollbackEntryKind::thinking,
                           .body = "hmm",
                           .streaming = streaming,
                           .collapsed = !streaming});
        };
        // The last entry of the before list is replaced by the one in last, and announced holds
        // the role names the change may report. An empty list means that no role at all is
        // reported.
        struct Case {
            const char* name;
            std::vector<SharedEntry> before;
            SharedEntry last;
            QStringList announced;
        };
        // Ending reasoning also reports "expanded", since streaming reasoning is open and finished
        // reasoning closed. An ending tool call does not, because it was closed while it ran. In
        // the last case the read already belongs to the group, its status being done while it
        // still streams, so the one thing that changes on the group's row is whether it runs.
        const std::vector<Case> cases = {
            {"a delta of an answer",
             {prompt("u1"), answer("a1", "one", true)},
             answer("a1", "one two", true),
             {"body", "display"}},
            {"the answer ends",
             {prompt("u1"), answer("a1", "one", true)},
             answer("a1", "one", false),
             {"isStreaming"}},
            {"the same answer again",
             {prompt("u1"), answer("a1", "one", true)},
             answer("a1", "one", true),
             {}},
            {"reasoning ends and folds",
             {prompt("u1"), reasoning(true)},
             reasoning(false),
             {"isCollapsed", "isStreaming", "expanded"}},
            {"a tool call ends",
             {prompt("u1"), tool("running", true, false)},
             tool("done", false, true),
             {"isCollapsed", "isStreaming", "status"}},
            {"the last read of a group ends",
             {finishedRead("r1"), tool("done", true, true)},
             tool("done", false, true),
             {"groupRunning"}},
        };
        for (const Case& c : cases) {
            ModelFixture f;
            f.entries = c.before;
            f.model.folder().refold(true);
            f.runBackground();
            const int rows = f.model.rowCount();
            QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
            f.entries.back() = c.last;
            f.model.folder().refold(false);
            f.runBackground();
            QCOMPARE(f.model.rowCount(), rows);
            QStringList announced;
            for (const QList<QVariant>& signal : changed) {
                // All changes must fall on the last row, the only one whose entry was replaced. A
                // signal on an earlier row would make an unchanged card read its roles again.
                QCOMPARE(signal.at(0).toModelIndex().row(), rows - 1);
                const auto roles = signal.at(2).value<QList<int>>();
                QVERIFY2(!roles.isEmpty(), c.name); // no change of every role
                // An empty role list in dataChanged means every role, which is why it is refused
                // above. A role that the model has no name for is recorded as "display", so the
                // plain display text can be listed in the cases.
                for (int role : roles)
                    announced.append(QString::fromUtf8(f.model.roleNames().value(role, "display")));
            }
            QStringList expected = c.announced;
            // The order in which roles are reported is not part of what is tested, so both lists
            // are sorted. A role reported twice still fails, as the lists then differ in length.
            announced.sort();
            expected.sort();
            QVERIFY2(announced == expected,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), announced.join(u','))));
        }
    }

    // A session through a turn and the cap on shown cards: after every step the items folded again
    // from what the change reaches are those of a whole fold, spans and identities included.
    void aRefoldOfWhatChangedEqualsAWholeFold() {
        const auto reasoning = [](std::string id) {
            return cardOf({.id = std::move(id), .kind = ScrollbackEntryKind::thinking, .collapsed = true});
        };
        const auto read = [](std::string id, std::string status, bool streaming) {
            return cardOf({.id = std::move(id),
                           .kind = ScrollbackEntryKind::tool,
                           .title = "read_file",
                           .status = std::move(status),
                           .streaming = streaming,
                           .toolName = "read_file"});
        };
        using Entries = std::vector<SharedEntry>;
        // The flag says whether refoldChanged is expected to manage the change by itself. The
        // limit is what the step passes to it, and one step lowers it so that a small change is
        // already too large.
        struct Step {
            const char* change;
            std::function<void(Entries&)> apply;
            bool incremental;
            std::size_t limit = 40;
        };
        // The steps build on each other: each starts from the entries and the fold that the one
        // before left behind. Reordering or removing one changes what the later ones mean, above
        // all those that erase a fixed number of cards from the front.
        const std::vector<Step> steps = {
            {"a prompt is appended", [](Entries& e) { e.push_back(prompt("u2")); }, true},
            {"reasoning alone at the end", [&](Entries& e) { e.push_back(reasoning("t1")); }, true},
            {"a read absorbs the reasoning before it", [](Entries& e) { e.push_back(finishedRead("r1")); },
             true},
            {"a running read stays out of the group",
             [&](Entries& e) { e.push_back(read("r2", "running", true)); }, true},
            {"the read finishes and folds into the group",
             [&](Entries& e) { e.back() = read("r2", "done", false); }, true},
            {"the read fails: the group splits", [&](Entries& e) { e.back() = read("r2", "error", false); },
             true},
            {"two reads start a new group",
             [](Entries& e) {
                 e.insert(e.end(), {finishedRead("r3"), finishedRead("r4")});
             },
             true},
            {"the cap drops the oldest cards as an answer arrives",
             [](Entries& e) {
                 // Drops u1 and a1, the two cards the test starts with. Everything behind them
                 // moves forward by two positions, so the stored spans have to move as well,
                 // although the items themselves are unchanged.
                 e.erase(e.begin(), e.begin() + 2);
                 e.push_back(answer("a2"));
             },
             true},
            {"the cap drops the first member of a group",
             [](Entries& e) {
                 // Seven cards are left at this point: u2, t1, r1, r2, r3, r4 and a2. Removing
                 // five takes r3, the first member of the newer group, and leaves r4 at the front,
                 // so that group has to be folded again and not merely moved.
                 e.erase(e.begin(), e.begin() + 5);
                 e.push_back(prompt("u3"));
             },
             true},
            {"the last card changes", [](Entries& e) { e.back() = prompt("u3", "do it again"); }, true},
            {"more cards than the limit",
             [](Entries& e) {
                 // Two cards are added against a limit of 1, so the incremental way has to
                 // decline. With the default limit of 40 the same change would be well within
                 // range.
                 e.insert(e.end(), {answer("a3"), answer("a4")});
             },
             false, 1},
            {"every card is new", [](Entries& e) { e = answers(4, "n"); }, false},
            {"a card repeats an id", [](Entries& e) { e.push_back(answer("n1")); }, false},
            {"with a repeat dropped only a whole fold", [](Entries& e) { e.push_back(answer("a5")); }, false},
        };
        const auto identities = [](const std::vector<ScrollbackDisplayItem>& items) {
            QStringList ids;
            for (const ScrollbackDisplayItem& item : items) {
                ids << QString::fromStdString(item.identity());
            }
            return ids;
        };
        Entries entries = {prompt("u1"), answer("a1")};
        TrackedFold fold = TrackedFold::of(entries);
        for (const Step& step : steps) {
            step.apply(entries);
            // The tracked fold is carried from step to step, so a mistake in one step's spans or
            // identities would also spoil later ones. When the call declines, a whole fold takes
            // its place and the next step starts from a correct state.
            const bool incremental = fold.refoldChanged(entries, step.limit);
            QVERIFY2(incremental == step.incremental, step.change);
            if (!incremental) {
                fold = TrackedFold::of(entries);
            }
            const TrackedFold whole = TrackedFold::of(entries);
            // The identities are compared first because they can be printed, which makes a failure
            // readable. The checks after it are stricter: the same ids can still hide an outdated
            // card inside an item or a wrong span.
            QVERIFY2(identities(fold.items) == identities(whole.items),
                     qPrintable(QStringLiteral("%1: %2 against %3")
                                    .arg(step.change, identities(fold.items).join(' '),
                                         identities(whole.items).join(' '))));
            QVERIFY2(fold.items == whole.items, step.change);
            QVERIFY2(fold.spans == whole.spans, step.change);
            QVERIFY2(fold.identities == whole.identities, step.change);
        }
    }

    // A read patched in place as it finishes stays out of its group until the next fold: that fold
    // must reach it, though the tail patch already holds its new card.
    void aFoldAfterATailPatchFoldsThePatchedItemAgain() {
        // While r2 runs it has an item of its own. Its finish is patched into that item, giving
        // one patch. When r3 arrives, a fold that compared only the entries would find r2
        // unchanged and begin at r3. It has to go back to r2 so that r1, r2 and r3 end up as one
        // group of 3.
        FolderFixture f;
        const auto running = cardOf({.id = "r2",
                                     .kind = ScrollbackEntryKind::tool,
                                     .title = "read_file",
                                     .status = "running",
                                     .streaming = true,
                                     .toolName = "read_file"});
        f.entries = {prompt("u1"), finishedRead("r1"), running};
        f.folder.refold(true);
        f.entries.back() = finishedRead("r2");
        f.folder.refold(false);
        QCOMPARE(f.patches.size(), 1u);
        f.entries.push_back(finishedRead("r3"));
        f.folder.refold(false);
        QCOMPARE(f.folder.foldsInFlight(), 0);
        QVERIFY(f.folder.items() == ScrollbackDisplayItem::build(f.entries));
        QCOMPARE(f.folder.items().back().group()->members.size(), 3u);
    }

    // The limit counts the cards the change reaches and not the whole scrollback. With 90 cards
    // already folded, 40 more make 130 and still fold in place, while 41 more go to the workers.
    void whereAChangeFolds_data() {
        QTest::addColumn<int>("appended");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("40 appended") << 40 << true;
        QTest::newRow("41 appended") << 41 << false;
    }
    void whereAChangeFolds() {
        QFETCH(int, appended);
        QFETCH(bool, inPlace);
        FolderFixture f;
        f.entries = answers(90);
        f.folder.refold(false);
        // The first 90 cards are brought up to date before anything is appended, so the fold
        // measured below starts from a complete result and only the appended cards count as
        // changed.
        f.runBackground();
        const auto more = answers(appended, "more");
        f.entries.insert(f.entries.end(), more.begin(), more.end());
        f.folder.refold(false);
        QCOMPARE(f.folder.foldsInFlight(), inPlace ? 0 : 1);
        f.runBackground();
        QVERIFY(f.folder.items() == ScrollbackDisplayItem::build(f.entries));
    }

    // The fixture's session id stays "s1" throughout, so the id alone could not tell the late
    // result from the current one. The 90-card fold is still queued when the reset shows two
    // cards, and running it afterwards must leave those two in place.
    void aBackgroundResultOvertakenByANewerFoldIsDropped() {
        FolderFixture f;
        f.entries = answers(90);
        f.folder.refoldAsync(); // started, say, by the session's first show
        f.entries = answers(2, "other");
        f.folder.resetAndFold(); // a switch before it lands
        QCOMPARE(f.folder.items().size(), 2u);
        f.runBackground();
        QCOMPARE(f.folder.items().size(), 2u);
        QCOMPARE(f.folder.items().front().identity(), std::string("e:other0"));
    }

    // Here the later fold belongs to the same generation as the queued one, so comparing
    // generations would let the older result through. The queued fold was started for 5 cards, and
    // the 6 already shown must stay.
    void aBackgroundResultOlderThanAnInPlaceFoldIsDropped() {
        FolderFixture f;
        f.entries = answers(5);
        f.folder.refoldAsync();
        f.entries.push_back(answer("newer"));
        f.folder.refold(true); // small: folded on the spot, no new generation
        f.runBackground();
        QCOMPARE(f.folder.items().size(), 6u);
        QCOMPARE(f.folder.items().back().identity(), std::string("e:newer"));
    }

    // After the last change of a turn no further trigger comes: a result built from older entries
    // must not be what stays on screen.
    void aResultBehindTheEntriesFoldsAgainAtOnce() {
        FolderFixture f;
        f.entries = answers(3);
        f.entries.push_back(answer("last", "partial", true));
        f.folder.refoldAsync();
        f.entries.back() = withBody(f.entries.back(), "partial and finished", false);
        // No refold is requested after the entry was replaced. Draining the queues alone has to
        // bring the folder up to date, so the landing result must itself notice that its signature
        // no longer matches the entries.
        f.runBackground();
        QCOMPARE(f.folder.signature(), FoldSignature::of("s1", f.entries));
        QCOMPARE(f.folder.items().back().entry()->body, std::string("partial and finished"));
        QVERIFY(!f.folder.items().back().entry()->isStreaming);
    }

    void groupPatchesRecomputeRunningAndKeepFailure() {
        FolderFixture f;
        // The status is already done while the card still streams. That combination puts it in a
        // group that counts as running, which is the state the patches below start from.
        const SharedEntry running = cardOf({.id = "r2",
                                            .kind = ScrollbackEntryKind::tool,
                                            .title = "read_file",
                                            .status = "done",
                                            .streaming = true,
                                            .collapsed = true,
                                            .toolName = "read_file"});
        f.entries = {finishedRead("r1"), running};
        f.folder.refold(true);
        QCOMPARE(f.folder.items().size(), 1u);
        QVERIFY(f.folder.items().front().group()->isRunning);

        // Only a patch is expected, so the row and its id "vg:r1" stay. The running state is
        // worked out anew and turns false, while the failure is added to what the group already
        // had. In a whole fold a failed read leaves its group instead.
        auto failed = *running;
        failed.isStreaming = false;
        failed.status = "error";
        f.entries.back() = std::make_shared<const ScrollbackEntry>(failed);
        f.folder.refold(false);
        QCOMPARE(f.patches.size(), 1u);
        const VerbGroup& group = *f.folder.items().front().group();
        QVERIFY(!group.isRunning);
        QVERIFY(group.hasFailed);
        QCOMPARE(group.id, std::string("vg:r1"));

        // The card is fine again, yet the group still reports a failure, because a patch can only
        // set that flag. Code that reads it between folds must accept that it may be behind.
        auto recovered = failed;
        recovered.status = "done";
        f.entries.back() = std::make_shared<const ScrollbackEntry>(recovered);
        f.folder.refold(false);
        QVERIFY(f.folder.items().front().group()->hasFailed); // never turns false by a patch
    }

    void duplicateLiveIdsDoNotFail() {
        // The items come from three entries, while the list passed to the patch has four, two of
        // them live and named "d". The one item with that id must be reported as a single row.
        // Which of the two bodies it ends up with is left open.
        std::vector<ScrollbackDisplayItem> items =
            ScrollbackDisplayItem::build({answer("d", "one", true), answer("x"), answer("last")});
        const std::vector<SharedEntry> entries = {answer("d", "one more", true), answer("d", "other", true),
                                                  answer("x"), answer("last")};
        const auto rows = patchFoldedLiveEntries(items, entries);
        QCOMPARE(rows.size(), 1u);
        QVERIFY(items.front().entry()->body == "other" || items.front().entry()->body == "one more");
    }

    // A scrollback that names a card id twice (a model server's repeated call id, cached or old): the
    // list keeps a row per folded item, and a tail patch changes rows of the list, never one past its
    // end.
    void aScrollbackNamingACardTwiceKeepsARowPerItem() {
        ModelFixture f;
        // Compares the model with the folder row by row and checks the counts first, so that no
        // index past the end of the items is read. It returns a bool because QCOMPARE leaves with
        // a bare return, which does not fit in a lambda that gives back a value.
        const auto rowsAreTheItems = [&] {
            const std::vector<ScrollbackDisplayItem>& items = f.model.folder().items();
            if (f.model.rowCount() != static_cast<int>(items.size())) {
                return false;
            }
            for (int row = 0; row < f.model.rowCount(); ++row) {
                if (f.roleOf(row, "itemId").toString().toStdString() != items[row].identity()) {
                    return false;
                }
            }
            return true;
        };
        f.entries = {answer("d", "first", true), answer("x"), answer("d", "live", true),
                     answer("d", "again")};
        f.model.folder().refold(true);
        f.runBackground();
        QVERIFY(rowsAreTheItems());
        // The changed card is the middle one of three that share the id "d", and it is not the
        // last entry. A lookup by id alone could pick another of them, so the patched row must
        // still be one that the list has.
        f.entries[2] = withBody(f.entries[2], "live on", true);
        f.model.folder().refold(false);
        f.runBackground();
        QVERIFY(rowsAreTheItems());
    }

    void theModelKeepsTheCardsFoldStateByItemAndMember() {
        ModelFixture f;
        const SharedEntry thinking =
            cardOf({.id = "t1", .kind = ScrollbackEntryKind::thinking, .body = "hmm", .streaming = true});
        // Four entries give three rows: the prompt, the streaming reasoning and one group of two
        // reads. The reasoning is not absorbed while it still streams.
        f.entries = {prompt("u1"), thinking, finishedRead("r1"), finishedRead("r2")};
        f.model.folder().refold(true);
        QCOMPARE(f.model.rowCount(), 3);
        QCOMPARE(f.roleOf(0, "userPromptIndex").toInt(), 0);
        QCOMPARE(f.roleOf(1, "userPromptIndex").toInt(), -1);
        QCOMPARE(f.roleOf(1, "expanded").toBool(), true); // streaming reasoning starts open
        QCOMPARE(f.roleOf(2, "isGroup").toBool(), true);
        QCOMPARE(f.roleOf(2, "groupLabel").toString(), QStringLiteral("Read 2 files"));
        auto* members = qobject_cast<QAbstractItemModel*>(f.roleOf(2, "members").value<QObject*>());
        QVERIFY(members);
        QCOMPARE(members->rowCount(), 2);
        // The number is looked up once and used again on the member model fetched after the next
        // fold, so it relies on both member models numbering their roles alike.
        const int expandedRole = members->roleNames().key("expanded");
        // Opens the second read inside the group and closes the prompt, both against their
        // defaults. Values equal to the defaults would prove nothing after the fold, since a lost
        // state would look the same.
        QVERIFY(members->setData(members->index(1, 0), true, expandedRole));
        QVERIFY(f.model.setData(f.model.index(0), false, FoldedScrollbackModel::ExpandedRole));

        // The reasoning finishes and folds; a new read joins the group: a full fold by id.
        f.entries[1] =
            cardOf({.id = "t1", .kind = ScrollbackEntryKind::thinking, .body = "hmm", .collapsed = true});
        f.entries.push_back(finishedRead("r3"));
        QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
        f.model.folder().refold(false);
        f.runBackground();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(f.roleOf(0, "expanded").toBool(), false); // the user's choice stays
        // The finished reasoning can now be absorbed by the reads after it, so the group may have
        // moved up a row. It is taken from the end of the list, and its members are fetched again
        // because the earlier object need not belong to the new row.
        const int groupRow = f.model.rowCount() - 1;
        members = qobject_cast<QAbstractItemModel*>(f.roleOf(groupRow, "members").value<QObject*>());
        QVERIFY(members);
        const int r2 = 1;
        QCOMPARE(members->data(members->index(r2, 0), members->roleNames().key("id")).toString(),
                 QStringLiteral("r2"));
        // The id check before this makes sure that row 1 is still r2. The open state has followed
        // the member although the group around it gained a card.
        QCOMPARE(members->data(members->index(r2, 0), expandedRole).toBool(), true);
    }

    void anUnfoldedCallOrSubagentStaysUnfoldedWhenItFinishes() {
        ModelFixture f;
        const SharedEntry edit = cardOf({.id = "e1",
                                         .kind = ScrollbackEntryKind::tool,
                                         .title = "edit_file",
                                         .status = "running",
                                         .streaming = true,
                                         .toolName = "edit_file"});
        const SharedEntry helper = cardOf(
            {.id = "s1", .kind = ScrollbackEntryKind::subagent, .title = "look around", .streaming = true});
        f.entries = {prompt("u1"), edit, helper};
        f.model.folder().refold(true);
        QCOMPARE(f.model.rowCount(), 3);
        // Both cards start closed while they run, so opening them is a choice made through the
        // model and not a default that the finished card might share.
        for (const int row : {1, 2}) {
            QCOMPARE(f.roleOf(row, "expanded").toBool(), false);
            QVERIFY(f.model.setData(f.model.index(row), true, FoldedScrollbackModel::ExpandedRole));
        }

        // Both entries change in one step and arrive marked as collapsed. The card's own flag must
        // not win over the choice made through the model, so both rows have to stay open.
        f.entries[1] = cardOf({.id = "e1",
                               .kind = ScrollbackEntryKind::tool,
                               .title = "edit_file",
                               .status = "done",
                               .collapsed = true,
                               .toolName = "edit_file"});
        f.entries[2] = cardOf({.id = "s1",
                               .kind = ScrollbackEntryKind::subagent,
                               .body = "found it",
                               .title = "look around",
                               .status = "completed",
                               .collapsed = true});
        f.model.folder().refold(false);
        f.runBackground();
        QCOMPARE(f.model.rowCount(), 3);
        QCOMPARE(f.roleOf(1, "expanded").toBool(), true);
        QCOMPARE(f.roleOf(2, "expanded").toBool(), true);
    }

    // A call of every kind, unfolded while it runs, stays unfolded when it finishes: alone, or as a
    // member of the group it is folded into (a group of one, or one it joins), the group open with it.
    void anUnfoldedCallOfEveryKindStaysUnfoldedWhenItFinishes_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("afterARead");
        // Each of the 13 tools gives two rows, 26 in all: once on its own after a prompt, and once
        // behind a finished read that it may join if its kind is one that folds into groups.
        for (const char* tool : {"read_file", "list_dir", "grep", "web_search", "web_fetch", "memory_search",
                                 "search_tool", "deep_research", "edit_file", "search_replace",
                                 "run_terminal_command", "todo_write", "spawn_subagent"}) {
            QTest::newRow(tool) << QString::fromLatin1(tool) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 after a read").arg(QLatin1String(tool))))
                << QString::fromLatin1(tool) << true;
        }
    }
    void anUnfoldedCallOfEveryKindStaysUnfoldedWhenItFinishes() {
        QFETCH(QString, tool);
        QFETCH(bool, afterARead);
        const std::string name = tool.toStdString();
        // The id is "c1" in both states, which ties the finished call to the running one. The body
        // stays the same as well, so only the status and the streaming flag change.
        const auto call = [&](const char* status, bool streaming) {
            return cardOf({.id = "c1",
                           .kind = ScrollbackEntryKind::tool,
                           .body = "{\"path\":\"/tmp/a\"}",
                           .title = name,
                           .status = status,
                           .streaming = streaming,
                           .toolName = name});
        };
        ModelFixture f;
        f.entries = {prompt("u1")};
        if (afterARead)
            f.entries.push_back(finishedRead("r1"));
        f.entries.push_back(call("running", true));
        f.model.folder().refold(true);
        const int row = f.model.rowCount() - 1;
        // While it runs, the call has a row of its own under "e:c1", whatever its tool and even
        // behind a finished read. The choice is therefore stored for the call, and has to pass to
        // a group later if one takes it in.
        QCOMPARE(f.roleOf(row, "itemId").toString(), QStringLiteral("e:c1"));
        QCOMPARE(f.roleOf(row, "expanded").toBool(), false);
        QVERIFY(f.model.setData(f.model.index(row), true, FoldedScrollbackModel::ExpandedRole));

        f.entries.back() = call("done", false);
        f.model.folder().refold(false);
        f.runBackground();
        const int last = f.model.rowCount() - 1;
        QCOMPARE(f.roleOf(last, "expanded").toBool(), true);
        // Whether the finished call is now in a group depends on its tool. If it is not, the open
        // row checked above is all there is to test. If it is, the group is open and the call
        // inside it has to be open too.
        if (!f.roleOf(last, "isGroup").toBool())
            return;
        auto* members = qobject_cast<QAbstractItemModel*>(f.roleOf(last, "members").value<QObject*>());
        QVERIFY(members);
        const int memberRow = members->rowCount() - 1;
        QCOMPARE(members->data(members->index(memberRow, 0), members->roleNames().key("id")).toString(),
                 QStringLiteral("c1"));
        QCOMPARE(members->data(members->index(memberRow, 0), members->roleNames().key("expanded")).toBool(),
                 true);
        // The read that was there first was never opened. It must stay closed, which shows that
        // the choice went to the call and its group and was not spread over all the members.
        if (afterARead && members->rowCount() > 1)
            QCOMPARE(members->data(members->index(0, 0), members->roleNames().key("expanded")).toBool(),
                     false);
    }
};

// The class uses Q_OBJECT inside a .cpp, so the output of moc has to be included at the end, after
// the class definition it refers to.
KESTRUNE_APP_TEST_MAIN(tst_scrollbackfolding, ScrollbackFoldingTest)
#include "tst_scrollbackfolding.moc"
