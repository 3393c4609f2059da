// The block model of a markdown text: parsing on the spot or in the background, and changes by block.
#include "AppTestRegistry.hpp"
#include "ExistingFiles.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocumentCache.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownListModel.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownTableModel.hpp"
#include "UI/Shared/MarkdownRichText/TableTextMeasure.hpp"

#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "Support/SharedText.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using namespace kestrune;

namespace {

// Drives the markdown document model, its list and table submodels and the cache of parked
// documents, with no real threads or timers. A text goes in through setSource or setOutput; short
// ones become rows during the call, while longer parses, colours and long prose are queued on a
// background executor and land through the main one. Both executors run only when a test settles
// them, so the state before and after each landing can be checked. Signal spies then tell a
// patched row from a replaced one. The clock moves only when advanced, and the cache tests build
// the same executors and clock themselves around a factory.
struct Fixture {
    ManualExecutor background;
    ManualExecutor main;
    VirtualClock clock;
    // Declared last so that it is destroyed first: the document is constructed with the two
    // executors and the clock above, which must outlive it.
    MarkdownDocument document{background, main, clock};

    // Work run on one executor may queue work on the other, so passes repeat until one in which
    // neither ran anything. The sum also makes the evaluation order of the two calls irrelevant:
    // whichever runs first, a job it leaves for the other is picked up in this pass or the next.
    void settle() {
        while (background.runPending() + main.runPending() > 0) {
        }
    }
    // Reads through the model's own index and roles, as a view's delegate would, so the tests see
    // what a view gets rather than the document's internals.
    QVariant at(int row, MarkdownDocument::Role role) const { return document.index(row).data(role); }
    CodeBody body(int row) const { return at(row, MarkdownDocument::BodyRole).value<CodeBody>(); }
    InlineContent prose(int row) const {
        return at(row, MarkdownDocument::InlineRole).value<InlineContent>();
    }
    // Null when the row holds no list, since the cast fails. The pointer is borrowed from the
    // document: it can be compared to prove that a list kept its model, but it dies some time
    // after its block is removed.
    MarkdownListModel* list(int row) const {
        return qobject_cast<MarkdownListModel*>(at(row, MarkdownDocument::ItemsRole).value<QObject*>());
    }
    MarkdownTableModel* table(int row) const {
        return qobject_cast<MarkdownTableModel*>(at(row, MarkdownDocument::TableRole).value<QObject*>());
    }
};

// Highlighted code counts only when it has at least one run, so a body that merely changed its
// type without gaining any colour is still refused. Plain text is held in the variant's other
// alternative and gives false here.
bool coloured(const CodeBody& body) {
    const auto* code = std::get_if<HighlightedCode>(&body);
    return code && !code->runs.empty();
}

// Watches every way a list model can change.
struct ChangeSpy {
    // Counting starts at construction, so a test sets its first text before making the spy and
    // then sees only what the later calls emit.
    explicit ChangeSpy(MarkdownDocument& model)
        : changed(&model, &QAbstractItemModel::dataChanged),
          inserted(&model, &QAbstractItemModel::rowsInserted),
          removed(&model, &QAbstractItemModel::rowsRemoved), reset(&model, &QAbstractItemModel::modelReset) {}
    QSignalSpy changed, inserted, removed, reset;
};

// The same alternation as Fixture::settle, for a test that owns its executors directly because a
// cache, not a Fixture, makes the documents.
void settleBoth(ManualExecutor& background, ManualExecutor& main) {
    while (background.runPending() + main.runPending() > 0) {
    }
}

// Gives exactly the length asked for, so tests can sit on either side of a limit. For 8001, 1601
// repeats make 8005 characters, which are cut to 8001. Needs at least one character, as back() on
// an empty string is undefined.
std::string words(std::size_t characters) {
    std::string text;
    while (text.size() < characters) {
        text += "word ";
    }
    text.resize(characters);
    // A cut may fall right after a space, as it does at 8000, the end of the 1600th "word ".
    // Markdown drops blanks at the end of a paragraph, so a closing letter keeps the whole length
    // part of the text.
    text.back() = 'x';
    return text;
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test builds its own document or cache, but the clipboard is shared
// by the whole process, so a test that reads it must first write it or copy into it.
class MarkdownDocumentTest : public QObject {
    Q_OBJECT

  private slots:
    // The limit is inclusive: 8000 characters are parsed inside setSource, 8001 are queued. The
    // second document therefore has no rows at all until both executors have run, which is the
    // state a view must cope with.
    void shortTextsShowAtOnceLongOnesAfterTheBackgroundParse() {
        Fixture at8000;
        at8000.document.setSource(words(8000), false);
        QCOMPARE(at8000.document.rowCount(), 1);

        Fixture at8001;
        at8001.document.setSource(words(8001), false);
        QCOMPARE(at8001.document.rowCount(), 0);
        at8001.settle();
        QCOMPARE(at8001.document.rowCount(), 1);
        QCOMPARE(at8001.at(0, MarkdownDocument::KindRole).toString(), QStringLiteral("paragraph"));
    }

    // Each delta is patched into the existing row, so the view keeps its delegate. Two calls give
    // two changes, both for row 1; the heading in row 0 is finished and is not announced again.
    void aGrowingParagraphKeepsItsRow() {
        Fixture f;
        f.document.setSource("# Title\n\nHello", true);
        QCOMPARE(f.document.rowCount(), 2);
        ChangeSpy spy(f.document);
        f.document.setSource("# Title\n\nHello wor", true);
        f.document.setSource("# Title\n\nHello world", true);
        QCOMPARE(spy.changed.size(), 2);
        for (const auto& change : spy.changed) {
            QCOMPARE(change.at(0).toModelIndex().row(), 1); // only the open block
        }
        QCOMPARE(spy.inserted.size(), 0);
        QCOMPARE(spy.removed.size(), 0);
        QCOMPARE(spy.reset.size(), 0);
        QCOMPARE(f.at(1, MarkdownDocument::TextRole).toString(), QStringLiteral("Hello world"));
        // While a text streams, its last block is the open one, since only that one can still
        // grow. The heading closed as soon as the paragraph began.
        QVERIFY(f.at(1, MarkdownDocument::OpenRole).toBool());
        QVERIFY(!f.at(0, MarkdownDocument::OpenRole).toBool());
    }

    // A view that makes each row slower than a paced document's budget for a frame: the rows of a
    // streaming answer's new blocks wait for the pacer, which admits them in order after each frame,
    // one here; a patch meanwhile changes the rows shown and makes none ahead of them.
    void aPacedStreamMakesItsNewBlocksOverTheFrames() {
        Fixture f;
        // The connection is direct, so the sleep happens inside the insertion and its real time is
        // charged to the row being made. The virtual clock stands still here and plays no part in
        // it.
        connect(&f.document, &QAbstractItemModel::rowsInserted, this, [] { QThread::msleep(6); });
        // A bare object is enough: it only identifies who paces the document. The test takes the
        // place of the frames by calling admitHeldRows itself.
        QObject pacer;
        f.document.setFramePacer(&pacer);
        QSignalSpy held(&f.document, &MarkdownDocument::rowsHeld);
        const auto texts = [&] {
            QStringList shown;
            for (int row = 0; row < f.document.rowCount(); ++row)
                shown.append(f.at(row, MarkdownDocument::TextRole).toString());
            return shown;
        };
        // With a pacer set even the very first block is held, so the document stays empty and asks
        // for a frame by emitting rowsHeld once.
        f.document.setSource("One", true);
        QCOMPARE(texts(), QStringList());
        QCOMPARE(held.size(), 1);
        f.document.admitHeldRows();
        QCOMPARE(texts(), QStringList({"One"}));
        QVERIFY(!f.document.holdsRows());

        // One text both patches and adds: "One" becomes "One more" at once because its row exists,
        // while the three new blocks are held.
        f.document.setSource("One more\n\nTwo\n\nThree\n\nFour", true);
        QCOMPARE(texts(), QStringList({"One more"}));
        // Row 0 is the last row shown but not the last block of the text. The open block is the
        // fourth, still held, so openness follows the parsed text and not the row count.
        QVERIFY(!f.at(0, MarkdownDocument::OpenRole).toBool());
        QCOMPARE(held.size(), 2);
        // The growth falls on a block that has no row yet, so nothing shown changes. No second
        // rowsHeld is emitted either, as the frame asked for before is still to come.
        f.document.setSource("One more\n\nTwo\n\nThree\n\nFour more", true);
        QCOMPARE(texts(), QStringList({"One more"}));
        QCOMPARE(held.size(), 2);

        f.document.admitHeldRows();
        QCOMPARE(texts(), QStringList({"One more", "Two"}));
        // Each admission that leaves rows behind asks for one more frame. The count goes from 2 to
        // 3 here with two rows left, to 4 after "Three", and stays at 4 once the last row is in.
        QCOMPARE(held.size(), 3);
        f.document.admitHeldRows();
        f.document.admitHeldRows();
        // The last row appears as "Four more", not "Four": a held block is made from the newest
        // text, not from the one that first brought it.
        QCOMPARE(texts(), QStringList({"One more", "Two", "Three", "Four more"}));
        QVERIFY(f.at(3, MarkdownDocument::OpenRole).toBool());
        QVERIFY(!f.document.holdsRows());
        QCOMPARE(held.size(), 4);
    }

    // Held rows never wait on a pacer that is gone or a stream that ended: the next text makes them
    // all, as a document without a pacer always does.
    void heldRowsComeAtOnceWithoutAPacerOrOnceTheStreamEnds() {
        struct Case {
            const char* name;
            bool clearPacer;
            bool streamingAfter;
        };
        // Each case removes one reason for holding and keeps the other: the ended stream still has
        // its pacer, and the document without a pacer goes on streaming. Either one alone must
        // release the rows.
        for (const Case& c : {Case{"stream ended", false, false}, Case{"pacer gone", true, true}}) {
            Fixture f;
            connect(&f.document, &QAbstractItemModel::rowsInserted, this, [] { QThread::msleep(6); });
            QObject pacer;
            f.document.setFramePacer(&pacer);
            f.document.setSource("One\n\nTwo\n\nThree", true);
            // Leaves one row shown and two held, so the next text has to deal with both kinds.
            f.document.admitHeldRows();
            QCOMPARE(f.document.rowCount(), 1);
            QVERIFY2(f.document.holdsRows(), c.name);
            if (c.clearPacer)
                f.document.clearFramePacer(&pacer);
            // The added full stop changes the last block while it is held, which shows that the
            // released row carries the new text.
            f.document.setSource("One\n\nTwo\n\nThree.", c.streamingAfter);
            QVERIFY2(!f.document.holdsRows(), c.name);
            QCOMPARE(f.document.rowCount(), 3);
            QCOMPARE(f.at(2, MarkdownDocument::TextRole).toString(), QStringLiteral("Three."));
        }
        Fixture unpaced;
        connect(&unpaced.document, &QAbstractItemModel::rowsInserted, this, [] { QThread::msleep(6); });
        unpaced.document.setSource("One\n\nTwo\n\nThree", true);
        // The insertions are just as slow as in the paced cases, yet all three rows come in one
        // call: the time budget applies only when a pacer can bring the rest.
        QCOMPARE(unpaced.document.rowCount(), 3);
    }

    // A block that grows names the roles its kind shows: a change that names none wakes every
    // binding of the block's delegate, on every delta of a streaming answer.
    void aChangedBlockNamesOnlyTheRolesItsChangeTouches() {
        struct Case {
            const char* name;
            std::string before, after;
            bool streamingAfter;
            QStringList roles;
        };
        // The expected names are in alphabetical order because the names collected below are
        // sorted before the comparison. In the last case the text is the same before and after, so
        // the end of the stream alone must account for the change, and it touches nothing but
        // "open".
        const std::vector<Case> cases = {
            {"a paragraph grows",
             "# Title\n\nHello",
             "# Title\n\nHello world",
             true,
             {"identity", "inlineContent", "text"}},
            {"a fence grows",
             "# Title\n\n```sh\nls",
             "# Title\n\n```sh\nls -l",
             true,
             {"body", "code", "copyEnabled", "fenceTitle", "fenceView", "language", "placeholder"}},
            {"the stream ends after a paragraph", "# Title\n\nHello", "# Title\n\nHello", false, {"open"}},
        };
        for (const Case& c : cases) {
            Fixture f;
            f.document.setSource(c.before, true);
            ChangeSpy spy(f.document);
            f.document.setSource(c.after, c.streamingAfter);
            QVERIFY2(spy.changed.size() == 1, c.name);
            QCOMPARE(spy.changed.first().at(0).toModelIndex().row(), 1);
            QStringList named;
            // The third argument of dataChanged holds the roles. Qt reads an empty list there as
            // "anything may have changed"; that would leave no names here and fail the comparison.
            for (int role : spy.changed.first().at(2).value<QList<int>>())
                named.append(QString::fromUtf8(f.document.roleNames().value(role)));
            named.sort();
            // Compared by hand rather than with QCOMPARE so that a failure prints the case and the
            // full list of roles that were named.
            QVERIFY2(named == c.roles,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), named.join(u','))));
        }
    }

    // A parked block is a placeholder of the height it took until it is shown again; its row is
    // removed and inserted so the view makes the delegate of the new kind.
    void aParkedBlockKeepsItsHeightUntilShownOrChanged() {
        Fixture f;
        f.document.setSource("# Title\n\nFirst\n\nOpen", true);
        QCOMPARE(f.document.rowCount(), 3);
        ChangeSpy spy(f.document);
        // The height and the layout are handed in by the caller and given back unchanged through
        // ParkedHeightRole and parkedLayout, so a view can tell how the block was laid out when it
        // was measured.
        f.document.park(0, 40, {300, 1});
        QCOMPARE(f.at(0, MarkdownDocument::KindRole).toString(), QStringLiteral("parked"));
        QCOMPARE(f.at(0, MarkdownDocument::ParkedHeightRole).toDouble(), 40.0);
        QVERIFY(f.document.parkedLayout(0) == (BlockLayout{300, 1}));
        // One removal and one insertion for the single row, and no reset: the neighbouring rows
        // keep their delegates and the view its position.
        QCOMPARE(spy.removed.size(), 1);
        QCOMPARE(spy.inserted.size(), 1);
        // Parking the open block is refused without any error: the row keeps its kind, so a caller
        // need not check for openness first.
        f.document.park(2, 20, {300, 1}); // the open block streams on
        QCOMPARE(f.at(2, MarkdownDocument::KindRole).toString(), QStringLiteral("paragraph"));
        f.document.unpark(0);
        QCOMPARE(f.at(0, MarkdownDocument::KindRole).toString(), QStringLiteral("heading"));
        QVERIFY(!f.document.parkedLayout(0));

        // Parks the middle block again to show the second way out: new text for a parked block
        // brings it back as a paragraph without a call to unpark, as its stored height would no
        // longer fit.
        f.document.park(1, 20, {300, 1});
        f.document.setSource("# Title\n\nFirst, and more\n\nOpen", true);
        QCOMPARE(f.document.rowCount(), 3);
        QCOMPARE(f.at(1, MarkdownDocument::KindRole).toString(), QStringLiteral("paragraph"));
        QCOMPARE(f.at(1, MarkdownDocument::TextRole).toString(), QStringLiteral("First, and more"));
        QCOMPARE(spy.reset.size(), 0);
    }

    void aLongAnswerGrowsByItsTailInTheBackground() {
        Fixture f;
        // 9015 characters in all, past the 8000 parsed on the spot, so every text set in this test
        // lands only through settle.
        std::string text = "# Title\n\n" + words(9000) + "\n\nTail";
        f.document.setSource(text, true);
        f.settle();
        QCOMPARE(f.document.rowCount(), 3);
        ChangeSpy spy(f.document);
        f.document.setSource(text + " grows", true);
        f.settle();
        // The middle paragraph is itself long enough for its inline content to be converted in the
        // background. Were it converted again for a change in the tail, a second change for row 1
        // would be counted here.
        QCOMPARE(spy.changed.size(), 1);
        QCOMPARE(spy.changed.first().at(0).toModelIndex().row(), 2);
        QCOMPARE(spy.inserted.size() + spy.removed.size() + spy.reset.size(), 0);
        // Until the parse of the grown text lands, a long answer's rows are left alone.
        f.document.setSource(text + " grows more", true);
        QCOMPARE(spy.changed.size(), 1);
        // Set while the parse of the previous text is still waiting. After settling, the rows
        // match this newest text: the tail is patched and the one new paragraph inserted.
        f.document.setSource(text + " grows more\n\nNew paragraph", true);
        f.settle();
        QCOMPARE(spy.inserted.size(), 1);
        QCOMPARE(spy.removed.size(), 0);
        QCOMPARE(f.document.rowCount(), 4);
    }

    // A list cannot be patched into a fence, since the two need different delegates, so row 1 is
    // removed and inserted. "Intro" is equal in both texts and must not be announced, hence no
    // dataChanged at all.
    void aNewTextReplacesTheRowsFromTheFirstChangedKind() {
        Fixture f;
        f.document.setSource("Intro\n\n- a\n- b", false);
        ChangeSpy spy(f.document);
        f.document.setSource("Intro\n\n```\ncode\n```", false);
        QCOMPARE(spy.reset.size(), 0);
        QCOMPARE(spy.removed.size(), 1);
        QCOMPARE(spy.inserted.size(), 1);
        QCOMPARE(spy.changed.size(), 0);
        QCOMPARE(f.at(1, MarkdownDocument::KindRole).toString(), QStringLiteral("code"));
    }

    void fencesWhileStreaming_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("placeholder");
        // The streaming rows have no closing fence, as a partial answer would. An unfinished
        // diagram or picture gets a placeholder view and a title that says it is still streaming,
        // rather than an attempt to draw half a source.
        QTest::newRow("mermaid streaming") << "```mermaid\ngraph TD" << true << "diagramPlaceholder"
                                           << "Diagram · streaming…" << false;
        QTest::newRow("svg streaming") << "```svg\n<svg" << true << "svgPlaceholder"
                                       << "SVG · streaming…" << false;
        QTest::newRow("mermaid finished") << "```mermaid\ngraph TD\n```" << false << "diagram"
                                          << "" << false;
        // Only an empty fence that is still streaming shows the placeholder. The same empty fence,
        // once finished, has nothing more to come and is shown as plain code without it.
        QTest::newRow("empty fence streaming") << "```\n"
                                               << true << "plainCode"
                                               << "" << true;
        QTest::newRow("empty fence finished") << "```\n```" << false << "plainCode"
                                              << "" << false;
    }

    void fencesWhileStreaming() {
        QFETCH(QString, source);
        QFETCH(bool, streaming);
        QFETCH(QString, view);
        QFETCH(QString, title);
        QFETCH(bool, placeholder);
        Fixture f;
        f.document.setSource(source.toStdString(), streaming);
        QCOMPARE(f.document.rowCount(), 1);
        QCOMPARE(f.at(0, MarkdownDocument::FenceViewRole).toString(), view);
        // An empty title in the data means "not checked", not "must be empty".
        if (!title.isEmpty()) {
            QCOMPARE(f.at(0, MarkdownDocument::FenceTitleRole).toString(), title);
        }
        QCOMPARE(f.at(0, MarkdownDocument::PlaceholderRole).toBool(), placeholder);
    }

    // A fence whose stream ends becomes its picture or diagram: a row of its own kind, so the view
    // makes the block's own delegate; a plain fence stays the same row.
    void anEndedStreamSettlesItsOpenFence_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("kind");
        QTest::newRow("svg") << "```svg\n<svg/>\n```"
                             << "svg";
        QTest::newRow("mermaid") << "```mermaid\ngraph TD\n```"
                                 << "diagram";
        QTest::newRow("plain") << "```sh\nls\n```"
                               << "code";
    }
    void anEndedStreamSettlesItsOpenFence() {
        QFETCH(QString, source);
        QFETCH(QString, kind);
        Fixture f;
        f.document.setSource(source.toStdString(), true);
        // The sources already contain their closing fence, but while the stream runs the block is
        // still of kind "code". It is the end of the stream that settles the kind, not the closing
        // marks.
        QCOMPARE(f.at(0, MarkdownDocument::KindRole).toString(), QStringLiteral("code"));
        ChangeSpy spy(f.document);
        f.document.setSource(source.toStdString(), false);
        // Picture and diagram have delegates of their own, so their row is replaced: one removal,
        // one insertion, no change. The plain fence keeps its kind and is only patched, with one
        // change and no row moved.
        const bool ownView = kind != "code";
        QCOMPARE(spy.changed.size(), ownView ? 0 : 1);
        QCOMPARE(spy.removed.size(), ownView ? 1 : 0);
        QCOMPARE(spy.inserted.size(), ownView ? 1 : 0);
        QCOMPARE(f.at(0, MarkdownDocument::KindRole).toString(), kind);
    }

    void listsAreNumberedFromOneWithTheirTaskBoxes() {
        Fixture f;
        // The source numbers 3, 7 and 9 are ignored: the items show 1, 2 and 3. The dashes after
        // the blank line begin a second list, which gives the document its second row.
        f.document.setSource("3. a\n7. b\n9. c\n\n- [ ] open\n- [x] done\n- plain", false);
        QCOMPARE(f.document.rowCount(), 2);
        MarkdownListModel* numbered = f.list(0);
        QVERIFY(numbered);
        QVERIFY(f.at(0, MarkdownDocument::OrderedRole).toBool());
        QCOMPARE(numbered->rowCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(numbered->index(i).data(MarkdownListModel::NumberRole).toInt(), i + 1);
        }
        MarkdownListModel* tasks = f.list(1);
        QCOMPARE(tasks->rowCount(), 3);
        QVERIFY(tasks->index(0).data(MarkdownListModel::TaskRole).toBool());
        QVERIFY(!tasks->index(0).data(MarkdownListModel::CheckedRole).toBool());
        QVERIFY(tasks->index(1).data(MarkdownListModel::CheckedRole).toBool());
        // An item without brackets is no task at all, which differs from the first item, a task
        // that is not checked.
        QVERIFY(!tasks->index(2).data(MarkdownListModel::TaskRole).toBool());
    }

    // A streaming list grows in its own model: the document's row names no change, the item that
    // grew is the one row changed (the others keep their inline content), a new item is inserted.
    void aGrowingListChangesOnlyTheItemThatGrew() {
        Fixture f;
        f.document.setSource("# Title\n\n- one `code`\n- tw", true);
        MarkdownListModel* items = f.list(1);
        QVERIFY(items);
        // Kept from before the growth, to compare with what the untouched item holds after two
        // further updates.
        const InlineContent first =
            items->index(0).data(MarkdownListModel::InlineRole).value<InlineContent>();
        ChangeSpy spy(f.document);
        QSignalSpy itemChanged(items, &QAbstractItemModel::dataChanged);
        QSignalSpy itemInserted(items, &QAbstractItemModel::rowsInserted);
        QSignalSpy itemRemoved(items, &QAbstractItemModel::rowsRemoved);

        f.document.setSource("# Title\n\n- one `code`\n- two", true);
        // The whole change is reported by the list's own model. If the document's row were
        // announced as well, the delegate of the entire list would be woken for one item.
        QCOMPARE(spy.changed.size() + spy.inserted.size() + spy.removed.size() + spy.reset.size(), 0);
        QCOMPARE(f.list(1), items);
        QCOMPARE(itemChanged.size(), 1);
        QCOMPARE(itemChanged.first().at(0).toModelIndex().row(), 1);
        QStringList named;
        for (int role : itemChanged.first().at(2).value<QList<int>>())
            named.append(QString::fromUtf8(items->roleNames().value(role)));
        named.sort();
        // "two" differs from "tw" only in its text, so roles such as the number or the task state
        // must not be named.
        QCOMPARE(named, (QStringList{"displayMath", "inlineContent", "text"}));
        QCOMPARE(items->index(1).data(MarkdownListModel::TextRole).toString(), QStringLiteral("two"));

        f.document.setSource("# Title\n\n- one `code`\n- two\n- th", true);
        QCOMPARE(itemChanged.size(), 1);
        QCOMPARE(itemInserted.size(), 1);
        // The second argument of rowsInserted is the first new row: 2, right after the existing
        // items 0 and 1.
        QCOMPARE(itemInserted.first().at(1).toInt(), 2);
        QCOMPARE(items->index(0).data(MarkdownListModel::InlineRole).value<InlineContent>(), first);

        // A list that loses items (a text made again shorter) removes them.
        f.document.setSource("# Title\n\n- one `code`", true);
        // Two items go, from three down to one, but as one contiguous range in a single signal.
        // The remaining item is equal to what it was and is not reported as changed.
        QCOMPARE(itemRemoved.size(), 1);
        QCOMPARE(items->rowCount(), 1);
        QCOMPARE(itemChanged.size(), 1);
    }

    void copiedStaysUntil1600msAfterTheLastClick() {
        Fixture f;
        // The fenced code begins and ends with a blank line and contains asterisks, so the copy
        // must prove that it neither trims the text nor reads it as markdown.
        f.document.setSource("Intro\n\n```sh\n\n  echo a*b*c\n\n```", false);
        ChangeSpy spy(f.document);
        f.document.copyCode(0); // prose: nothing to copy
        QCOMPARE(spy.changed.size(), 0);
        // Copied before anything is settled: the clipboard text does not depend on the colours,
        // and the one change counted below can only be the copy mark.
        f.document.copyCode(1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\n  echo a*b*c\n\n"));
        QVERIFY(f.at(1, MarkdownDocument::CopiedRole).toBool());
        QCOMPARE(spy.changed.size(), 1);
        QCOMPARE(spy.changed.first().at(0).toModelIndex().row(), 1);

        f.clock.advance(std::chrono::milliseconds(1000));
        // Restarts the time: clicks at 0 and 1000 ms put the end at 2600 ms instead of 1600. The
        // check at 2000 ms would fail if the first click's end still counted, and the last two
        // checks, at 2599 and 2600 ms, fix the exact moment.
        f.document.copyCode(1); // a second click a second later
        f.settle();
        f.clock.advance(std::chrono::milliseconds(1000)); // 2 s after the first, 1 s after the second
        f.settle();
        QVERIFY(f.at(1, MarkdownDocument::CopiedRole).toBool());
        f.clock.advance(std::chrono::milliseconds(599));
        f.settle();
        QVERIFY(f.at(1, MarkdownDocument::CopiedRole).toBool());
        f.clock.advance(std::chrono::milliseconds(1));
        f.settle();
        QVERIFY(!f.at(1, MarkdownDocument::CopiedRole).toBool());
        // Settling also lets the fence's colours land, which is a change of its own, so only the
        // changes that name CopiedRole are counted. The second click falls while the mark is
        // already shown and adds none.
        const auto copiedChanges =
            std::count_if(spy.changed.begin(), spy.changed.end(), [](const auto& change) {
                return change.at(2).template value<QList<int>>().contains(MarkdownDocument::CopiedRole);
            });
        QCOMPARE(copiedChanges, 2); // shown once, hidden once
    }

    void codeIsPlainUntilItsColoursLand() {
        Fixture f;
        f.document.setSource("```py\nimport os # note\n```", false);
        const CodeBody plain = f.body(0);
        // Before the first settle the body already holds the full code, so a view can show and
        // measure it at once; the colours replace the body later without altering the text.
        QVERIFY(std::holds_alternative<AttributedText>(plain));
        QCOMPARE(std::get<AttributedText>(plain), AttributedText::plain("import os # note"));
        ChangeSpy spy(f.document);
        f.settle();
        QVERIFY(coloured(f.body(0)));
        QCOMPARE(std::get<HighlightedCode>(f.body(0)).text, std::string("import os # note"));
        QCOMPARE(spy.changed.size(), 1);
        // Only the body is named when colours land, so bindings to the text, the title or the copy
        // state are not evaluated again.
        QCOMPARE(spy.changed.first().at(2).value<QList<int>>(), QList<int>{MarkdownDocument::BodyRole});
    }

    void aLanguageChangeColoursAgainAnEndedStreamDoesNot() {
        Fixture f;
        f.document.setSource("```py\nx = 1\n```", true);
        f.settle();
        QVERIFY(coloured(f.body(0)));

        // Matches changes that name BodyRole and nothing else, the form in which landed colours
        // are announced. A patch of the row for a new state or language names other roles and is
        // not counted.
        const auto recoloured = [](const ChangeSpy& spy) {
            return std::count_if(spy.changed.begin(), spy.changed.end(), [](const auto& change) {
                return change.at(2).template value<QList<int>>() == QList<int>{MarkdownDocument::BodyRole};
            });
        };

        // The stream ends: the fence is no longer open, its text and language are the same.
        ChangeSpy ended(f.document);
        f.document.setSource("```py\nx = 1\n```", false);
        // Checked before settling: the colours survive the end of the stream and are not dropped
        // and worked out again. The count of 0 after settling confirms that no new colours were
        // announced.
        QVERIFY(coloured(f.body(0)));
        f.settle();
        QCOMPARE(recoloured(ended), 0);

        // Another language: plain until the new colours land, never the old ones.
        ChangeSpy changed(f.document);
        // The code "x = 1" is the same in both texts, so the language alone must invalidate the
        // colours. The body falls back to plain text until the new ones land.
        f.document.setSource("```js\nx = 1\n```", false);
        QVERIFY(std::holds_alternative<AttributedText>(f.body(0)));
        f.settle();
        QVERIFY(coloured(f.body(0)));
        QCOMPARE(recoloured(changed), 1);
    }

    // Copy takes every line a fenced block shows, each with its line break, the last one too; a
    // tool's output goes as it was written.
    void copyTakesTheBlockAsShownWithItsLastLineBreak() {
        const struct {
            bool output;
            std::string source;
            QString copied;
        } cases[] = {
            {false, "```\nfoo\n```", "foo\n"},
            {false, "```sh\nmake\nmake test\n```\n\nAfter.", "make\nmake test\n"},
            {false, "~~~\nlast line blank\n\n~~~", "last line blank\n\n"},
            {true, "exit 0", "exit 0"},
            {true, "two\nlines\n", "two\nlines\n"},
        };
        // The two entry points differ in the last line break. A fence holding "foo" is copied as
        // "foo\n", because each line shown ends in a break, while the output "exit 0" has none and
        // gains none.
        for (const auto& c : cases) {
            Fixture f;
            if (c.output)
                f.document.setOutput(c.source);
            else
                f.document.setSource(c.source, false);
            f.settle();
            f.document.copyCode(0);
            QCOMPARE(QGuiApplication::clipboard()->text(), c.copied);
        }
    }

    void theCopyButtonIsEnabledOnlyForTextToCopy_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("code") << "```sh\necho hi\n```" << false << true;
        // An unclosed fence can be copied as soon as it holds some code; the stream need not have
        // ended. Lines made of blanks alone do not count as text to copy, even though the fence is
        // not empty.
        QTest::newRow("code still streaming") << "```sh\necho hi" << true << true;
        QTest::newRow("empty fence") << "```\n```" << false << false;
        QTest::newRow("blank lines only") << "```\n  \n\n```" << false << false;
        QTest::newRow("streaming placeholder") << "```\n" << true << false;
    }

    void theCopyButtonIsEnabledOnlyForTextToCopy() {
        QFETCH(QString, source);
        QFETCH(bool, streaming);
        QFETCH(bool, enabled);
        Fixture f;
        f.document.setSource(source.toStdString(), streaming);
        QCOMPARE(f.at(0, MarkdownDocument::CopyEnabledRole).toBool(), enabled);
        // A known value, so that a refused copy can be recognised: the clipboard outlives each
        // test and would otherwise still hold what an earlier one copied.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // Called even where the button is disabled. The model itself must refuse then, leaving the
        // clipboard alone and not claiming "copied", so it does not depend on the view to block
        // the click.
        f.document.copyCode(0);
        QCOMPARE(QGuiApplication::clipboard()->text() != QStringLiteral("before"), enabled);
        QCOMPARE(f.at(0, MarkdownDocument::CopiedRole).toBool(), enabled);
    }

    void toolOutputIsShownAsWrittenWithItsAddressesLinked() {
        Fixture f;
        // The underscores and asterisks would be emphasis in a markdown text. Here they must come
        // through untouched, and only the address gets a span.
        const std::string output =
            "wrote pkg/__init__.py\nglob a*b*c and _x_ kept\nsee https://example.com/r";
        f.document.setOutput(output);
        QCOMPARE(f.document.rowCount(), 1);
        QCOMPARE(f.at(0, MarkdownDocument::KindRole).toString(), QStringLiteral("code"));
        QCOMPARE(f.at(0, MarkdownDocument::FenceViewRole).toString(), QStringLiteral("plainCode"));
        f.settle();
        // Held in a named variable because get_if returns a pointer into the variant; taken from
        // the temporary that body() returns, it would dangle.
        const CodeBody body = f.body(0);
        const auto* linked = std::get_if<AttributedText>(&body);
        QVERIFY(linked);
        QCOMPARE(linked->text, output);
        QCOMPARE(linked->spans.size(), std::size_t(1));
        QCOMPARE(linked->spans[0].style, SpanStyle::link);
        QCOMPARE(linked->spans[0].target, std::string("https://example.com/r"));
    }

    void toolOutputThatIsOneAddressIsACard_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        // Blanks and a line break around the path do not prevent the card: the output still counts
        // as one address.
        QTest::newRow("pdf path") << "  " + testkit::existingFile("report.pdf", "%PDF-1.4\n") + " \n"
                                  << "document"
                                  << "report.pdf";
        QTest::newRow("web page") << "https://example.com/docs/page"
                                  << "link"
                                  << "https://example.com/docs/page";
        QTest::newRow("two lines") << "/tmp/a\n/tmp/b"
                                   << "code"
                                   << "";
        // Begins with the path of a file that exists, yet the rest of the line makes it more than
        // an address, so it stays code. The next row has the shape of a path but no file behind
        // it, with the same result.
        QTest::newRow("a search hit") << testkit::existingFile("notes.txt") + ":1:hello notes"
                                      << "code"
                                      << "";
        QTest::newRow("a file that is not there") << "/nonexistent/report.pdf"
                                                  << "code"
                                                  << "";
    }

    void toolOutputThatIsOneAddressIsACard() {
        QFETCH(QString, output);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        Fixture f;
        f.document.setOutput(output.toStdString());
        QCOMPARE(f.at(0, MarkdownDocument::KindRole).toString(), kind);
        QCOMPARE(f.at(0, MarkdownDocument::LinkTitleRole).toString(), title);
    }

    void prosePast4000CharactersIsConvertedInTheBackground() {
        const auto paragraph = [](std::size_t characters) {
            std::string text = "Run `make` and **go** ";
            // The limit counts the source with its marks. The opening words take 22 characters, so
            // 4000 asks for 3978 more. The subtraction is unsigned, so lengths must be greater
            // than 22.
            text += words(characters - text.size());
            return text;
        };
        Fixture at4000;
        at4000.document.setSource(paragraph(4000), false);
        QVERIFY(!at4000.prose(0)->pieces.empty()); // a flow with a chip, at once

        Fixture at4001;
        // 4001 characters are still below the 8000 parsed on the spot, so the row exists at once.
        // Only its inline content waits, and until then the row shows the source with its
        // backticks and asterisks.
        at4001.document.setSource(paragraph(4001), false);
        InlineContent shown = at4001.prose(0);
        QVERIFY(shown->pieces.empty());
        QVERIFY(shown->attributed.text.starts_with("Run `make` and **go**")); // as written
        ChangeSpy spy(at4001.document);
        at4001.settle();
        shown = at4001.prose(0);
        QCOMPARE(shown->pieces.size(), std::size_t(3));
        // The marks are gone and the code span now has its place among the pieces. The row was
        // changed once, for the inline content alone, and was not replaced.
        QVERIFY(shown->attributed.text.starts_with("Run make and go"));
        QCOMPARE(spy.changed.size(), 1);
        QCOMPARE(spy.changed.first().at(2).value<QList<int>>(), QList<int>{MarkdownDocument::InlineRole});
    }

    void aGrowingTableChangesItsLastRowOnly() {
        Fixture f;
        // The last row stops in the middle of a cell, without its closing bar. Adding "5 |" turns
        // the 4 into 45, which changes an existing row instead of making a new one.
        const std::string head = "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4";
        f.document.setSource(head, true);
        MarkdownTableModel* table = f.table(0);
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 2);
        QSignalSpy changed(table, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(table, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(table, &QAbstractItemModel::rowsRemoved);
        f.document.setSource(head + "5 |", true);
        QCOMPARE(f.table(0), table); // the same model, the same row of the document
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        f.document.setSource(head + "5 |\n| 6 | 7 |", true);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        // The new row leaves the former last row unannounced: a rule between two rows belongs to
        // the lower one, so the upper row has nothing to update.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(removed.size(), 0);
    }

    // A long table (parsed in the background) is held once: its model shows the document's own body,
    // and a row streaming in leaves the rows before it where they were.
    void aTableIsHeldOnceByTheDocumentAndItsModel() {
        using TWMarkdownText::Table;
        using TWMarkdownText::TableBody;
        Fixture f;
        std::string source = "| n | state |\n|---|---|\n";
        for (int row = 0; row < 2000; ++row)
            source += "| " + std::to_string(row) + " | ok |\n";
        f.document.setSource(source, true);
        f.settle();
        MarkdownTableModel* table = f.table(0);
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 2000);
        // Asks whether both refer to the same body rather than whether the rows are equal, since a
        // copy of 2000 rows would also compare equal.
        QVERIFY(table->body().sameBodyAs(std::get<Table>(f.document.block(0)).rows));
        // Keeps a hold on the old body, so that it can be compared with the new one after the
        // table has grown.
        const TableBody before = table->body();
        f.document.setSource(source + "| 2000 | fail |\n", true);
        f.settle();
        QCOMPARE(f.table(0), table);
        QCOMPARE(table->rowCount(), 2001);
        QVERIFY(table->body().sameBodyAs(std::get<Table>(f.document.block(0)).rows));
        // Rows are shared by whole chunks. A row added at the end may rebuild the chunk it falls
        // in, so up to one chunk of the 2000 old rows may differ; the chunks before it must be the
        // same ones.
        QVERIFY(table->body().sharedRows(before) >= 2000 - TableBody::rowsPerChunk);
    }

    // A long answer's text is not copied on its way to the rows: the document keeps the text it is
    // given (its background parse shares it in turn), while the rows show it as parsed.
    void aLongTextIsHeldOnceByTheDocument() {
        Fixture f;
        SharedText answer = "| n | state |\n|---|---|\n";
        for (int row = 0; row < 2000; ++row)
            answer += "| " + std::to_string(row) + " | ok |\n";
        // The second round ends the stream with a text one row longer, so the buffer must be
        // shared both while streaming and when finished.
        for (bool streaming : {true, false}) {
            f.document.setSource(answer, streaming);
            f.settle();
            // Would fail if the text were copied anywhere between setSource and the landed rows,
            // as equal content in another buffer does not count.
            QVERIFY(f.document.source().sharesBufferWith(answer));
            QVERIFY(!MarkdownDocument::anyAwaitingRows());
            MarkdownTableModel* table = f.table(0);
            QVERIFY(table);
            QCOMPARE(table->rowCount(), 2000 + (streaming ? 0 : 1));
            // Runs after the checks, so round one sees 2000 rows and round two 2001. The document
            // then has to share the buffer of the new text, not of the one it held before.
            answer = answer + "| 2000 | fail |\n";
        }
    }

    void tablesStripeRuleAndChooseTheirMode_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<QVariantList>("trailing");
        // A column is trailing only if no cell speaks against it: "1,200", 3 and 4 pass, and so do
        // a dash or an empty cell. The third column has 5% and 2 but also "n/a", which makes it
        // false.
        QTest::newRow("4 columns fill") << "| n | v | w | x |\n|---|---|---|---|\n| a | 1,200 | 5% | — |\n| "
                                           "b | 3 | n/a | - |\n| c | 4 | 2 | |"
                                        << false << QVariantList{false, true, false, true};
        // Five columns are enough to scroll where four still fill the width. A single "x" among
        // the numbers of the first column keeps that column from being trailing.
        QTest::newRow("5 columns scroll") << "| a | b | c | d | e |\n|---|---|---|---|---|\n| 1 | 2 | 3 | 4 "
                                             "| 5 |\n| 1 | 2 | 3 | 4 | 5 |\n| x | 2 | 3 | 4 | 5 |"
                                          << true << QVariantList{false, true, true, true, true};
    }

    void tablesStripeRuleAndChooseTheirMode() {
        QFETCH(QString, source);
        QFETCH(bool, scrolls);
        QFETCH(QVariantList, trailing);
        Fixture f;
        f.document.setSource(source.toStdString(), false);
        MarkdownTableModel* table = f.table(0);
        QCOMPARE(table->scrolls(), scrolls);
        QCOMPARE(table->trailing(), trailing);
        QCOMPARE(table->rowCount(), 3);
        const QList<bool> striped{false, true, false};
        const QList<bool> ruled{false, true, true}; // between rows, none after the last
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(table->index(row).data(MarkdownTableModel::StripedRole).toBool(), striped[row]);
            QCOMPARE(table->index(row).data(MarkdownTableModel::RuleAboveRole).toBool(), ruled[row]);
            // The number of cells must equal the number of columns in every row, including the one
            // whose last cell is empty.
            QCOMPARE(table->index(row).data(MarkdownTableModel::CellsRole).toList().size(), trailing.size());
        }
        for (double width : table->naturalWidths(TableTextMeasure(QFont()), TableTextMeasure(QFont()))) {
            // The minimum holds for each column even though most cells here are a single
            // character, so the widths cannot come from the text alone.
            QVERIFY(width >= 88);
        }
    }

    void shortAndLongRowsShowOneCellPerColumn() {
        Fixture f;
        // The header has three columns and decides for all rows: the row with two cells is filled
        // up with an empty one, the row with five loses its 4 and 5.
        f.document.setSource("| a | b | c |\n|---|---|---|\n| 1 | 2 |\n| 1 | 2 | 3 | 4 | 5 |", false);
        MarkdownTableModel* table = f.table(0);
        const QVariantList shortRow = table->index(0).data(MarkdownTableModel::CellsRole).toList();
        const QVariantList longRow = table->index(1).data(MarkdownTableModel::CellsRole).toList();
        QCOMPARE(shortRow.size(), 3);
        QCOMPARE(shortRow[2].value<InlineContent>()->attributed.text, std::string());
        QCOMPARE(longRow.size(), 3);
        QCOMPARE(longRow[2].value<InlineContent>()->attributed.text, std::string("3"));
    }

    // A view's delegate reads its block's own model while the view removes it: a table's rows or a
    // list's items must still be there, and go once the event loop turns.
    void aRemovedBlockModelOutlivesTheRemovalUntilTheEventLoopTurns() {
        struct Case {
            const char* name;
            std::string source;
            MarkdownDocument::Role role;
            int rows;
        };
        const std::vector<Case> cases = {
            {"table", "Intro\n\n| a | b |\n|---|---|\n| 1 | 2 |", MarkdownDocument::TableRole, 1},
            {"list", "Intro\n\n- one\n- two", MarkdownDocument::ItemsRole, 2},
        };
        for (const Case& c : cases) {
            Fixture f;
            f.document.setSource(c.source, false);
            // A QPointer turns null when its object is destroyed, so the test can ask whether the
            // model still lives without touching freed memory.
            QPointer<QAbstractItemModel> model =
                qobject_cast<QAbstractItemModel*>(f.at(1, c.role).value<QObject*>());
            QVERIFY2(model, c.name);
            bool readDuringRemoval = false;
            // Runs inside the removal, at the moment a view would let its delegate go. The model
            // must not only exist then but still report its full row count.
            const QMetaObject::Connection watch =
                connect(&f.document, &QAbstractItemModel::rowsRemoved, this,
                        [&] { readDuringRemoval = model && model->rowCount() == c.rows; });
            f.document.setSource("Intro", false);
            // The handler captures locals of this loop round by reference, so it must not stay
            // connected beyond them.
            disconnect(watch);
            QCOMPARE(f.document.rowCount(), 1);
            QVERIFY2(readDuringRemoval, c.name);
            QVERIFY2(model, c.name);
            // Delivers the deferred deletions directly, in place of a turn of the event loop. The
            // model is checked right before and right after, which pins its end to this step.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(!model, c.name);
        }
    }

    void aRecreatedViewOfAFinishedAnswerHasItsBlocksAtOnce() {
        // The factory below captures both executors and the clock by reference, so they are
        // declared before the cache and outlive it and the documents it makes.
        ManualExecutor background;
        ManualExecutor main;
        VirtualClock clock;
        const auto settle = [&] {
            while (background.runPending() + main.runPending() > 0) {
            }
        };
        // The first two arguments limit what is parked, in bytes and in number of documents; the
        // factory makes a document when none is kept for an owner.
        MarkdownDocumentCache cache(
            100'000, 8, [&] { return std::make_shared<MarkdownDocument>(background, main, clock); });
        const std::string answer = "# Answer\n\n**Long** " + words(20'000) + "\n\n```py\nx = 1\n```";
        auto first = cache.take("answer-1", answer, false);
        QCOMPARE(first->rowCount(), 0); // long: parsed in the background
        settle();
        QCOMPARE(first->rowCount(), 3);
        // Parking hands over the caller's pointer. A document left behind in a variable would not
        // be free for the next view.
        cache.park("answer-1", std::move(first)); // the list dropped the delegate

        auto again = cache.take("answer-1", answer, false);
        // Read without settling in between. A document made anew from this text would have 0 rows
        // here, as the first one had, so three rows mean that the parsed one came back.
        QCOMPARE(again->rowCount(), 3);
        // The long paragraph converted, the code coloured: nothing waits for the workers again.
        QVERIFY(again->index(1)
                    .data(MarkdownDocument::InlineRole)
                    .value<InlineContent>()
                    ->attributed.text.starts_with("Long word"));
        QVERIFY(std::holds_alternative<HighlightedCode>(
            again->index(2).data(MarkdownDocument::BodyRole).value<CodeBody>()));
        // Taking the document with the same text must not queue another parse, conversion or
        // colouring, even one whose result would be identical.
        QCOMPARE(background.pendingCount(), std::size_t(0));

        // Tool output is kept by its owner the same way, coloured once.
        auto output = cache.takeOutput("tool-1", "ls -la\n");
        settle();
        // Only the address is kept, to recognise the same document after it has been parked and
        // taken again.
        MarkdownDocument* shownOutput = output.get();
        cache.park("tool-1", std::move(output));
        QCOMPARE(cache.takeOutput("tool-1", "ls -la\n").get(), shownOutput);
        QCOMPARE(background.pendingCount(), std::size_t(0));
    }

    void aDocumentBelongsToOneViewAtATime() {
        ManualExecutor background;
        ManualExecutor main;
        VirtualClock clock;
        MarkdownDocumentCache cache(
            1'000'000, 8, [&] { return std::make_shared<MarkdownDocument>(background, main, clock); });
        // Taken but never parked, so the document stays with its first view while the owner is
        // asked for a second time.
        auto shown = cache.take("answer-1", "| a |\n|---|\n| 1 |", false);
        int changes = 0;
        connect(shown.get(), &QAbstractItemModel::rowsInserted, this, [&] { ++changes; });
        connect(shown.get(), &QAbstractItemModel::rowsRemoved, this, [&] { ++changes; });
        connect(shown.get(), &QAbstractItemModel::dataChanged, this, [&] { ++changes; });
        // A second view of the same owner (the list made the card again before letting the first go)
        // gets a document of its own: the first view's rows do not move under it.
        auto second = cache.take("answer-1", "Another text", true);
        QVERIFY(second != shown);
        QCOMPARE(changes, 0);
        QCOMPARE(shown->rowCount(), 1);
    }

    // Leaving what is shown (a session) lets its documents go: those parked at once, and those its
    // cards still show once they are parked; what the next one takes is kept again.
    void leavingAScopeLetsItsDocumentsGo() {
        ManualExecutor background;
        ManualExecutor main;
        VirtualClock clock;
        MarkdownDocumentCache cache(
            1'000'000, 8, [&] { return std::make_shared<MarkdownDocument>(background, main, clock); });
        cache.park("left-1", cache.take("left-1", "An answer of the session left", false));
        auto stillShown = cache.take("left-2", "| a |\n|---|\n| 1 |", false);
        // Only parked documents are counted; the one still held by a card is not, and so leaving
        // the scope cannot drop it at once.
        QCOMPARE(cache.count(), std::size_t(1));

        cache.leaveScope();
        QCOMPARE(cache.count(), std::size_t(0));
        QCOMPARE(cache.bytes(), std::size_t(0));
        // The left session's card goes after the change and parks its document: it is not kept.
        cache.park("left-2", std::move(stillShown));
        // The cache tells documents taken before the change from later ones. Without that, a late
        // park would fill the new scope with a document nobody will ask for.
        QCOMPARE(cache.count(), std::size_t(0));
        QCOMPARE(cache.bytes(), std::size_t(0));

        auto shown = cache.take("shown-1", "An answer of the session shown", false);
        MarkdownDocument* kept = shown.get();
        cache.park("shown-1", std::move(shown));
        QCOMPARE(cache.count(), std::size_t(1));
        QCOMPARE(cache.take("shown-1", "An answer of the session shown", false).get(), kept);
    }

    void parkedDocumentsStayWithinTheirBudgets() {
        ManualExecutor background;
        ManualExecutor main;
        VirtualClock clock;
        MarkdownDocumentCache cache(
            1'000, 3, [&] { return std::make_shared<MarkdownDocument>(background, main, clock); });
        for (int i = 0; i < 5; ++i) {
            const std::string owner = "answer-" + std::to_string(i);
            // Taken and parked at once, so five short documents compete for three places while
            // their bytes stay far from mattering.
            cache.park(owner, cache.take(owner, "Answer " + std::to_string(i), false));
        }
        QCOMPARE(cache.count(), std::size_t(3));
        // The least recently parked went first.
        MarkdownDocument* kept = nullptr;
        {
            auto newest = cache.take("answer-4", "Answer 4", false);
            kept = newest.get();
            cache.park("answer-4", std::move(newest));
        }
        QCOMPARE(cache.take("answer-4", "Answer 4", false).get(), kept);
        // Taking removes a document from the cache. The one compared above was not parked again
        // and is gone, which leaves two of the three.
        QCOMPARE(cache.count(), std::size_t(2));
        cache.park("big", cache.take("big", std::string(800, 'x'), false));
        // The texts of 800 and 900 characters cannot both stay within 1000 bytes, so here the byte
        // limit has to evict although the count would allow it.
        cache.park("bigger", cache.take("bigger", std::string(900, 'y'), false));
        QVERIFY(cache.bytes() <= 1'000);
    }

    // A short source can hold many blocks: the budget bounds what parked documents hold, and what a
    // document's own work adds after it was parked leaves with it.
    void theBudgetCountsWhatParkedDocumentsHoldNotTheirSources() {
        ManualExecutor background;
        ManualExecutor main;
        VirtualClock clock;
        constexpr std::size_t budget = 64 * 1024;
        // Room for 64 documents, far more than the test parks, so an eviction can only come from
        // the byte budget.
        MarkdownDocumentCache cache(
            budget, 64, [&] { return std::make_shared<MarkdownDocument>(background, main, clock); });
        std::string manyBlocks;
        // One hundred paragraphs of one letter: 300 characters of source, but 100 blocks with
        // their own storage.
        for (int i = 0; i < 100; ++i) {
            manyBlocks += "p\n\n";
        }
        for (int i = 0; i < 10; ++i) {
            const std::string owner = "answer-" + std::to_string(i);
            auto document = cache.take(owner, manyBlocks, false);
            QCOMPARE(document->rowCount(), 100);
            cache.park(owner, std::move(document));
        }
        // Ten sources of 300 bytes would all fit; their blocks do not.
        QVERIFY(cache.count() < 10);
        QVERIFY(cache.bytes() <= budget);

        // A long answer parked before its background parse landed.
        cache.park("long", cache.take("long", "# Title\n\n" + words(20'000), false));
        // The parse lands while the document is parked, so what it holds grows after it was first
        // counted.
        settleBoth(background, main);
        const std::size_t parked = cache.count();
        for (int i = 0; i < 10; ++i) {
            const std::string owner = "answer-" + std::to_string(i);
            // The result is dropped, not parked, so this empties the cache of each owner. Where a
            // document had been evicted, a new one is made and thrown away, which leaves the count
            // alone.
            cache.take(owner, manyBlocks, false);
        }
        // Rows without settling prove that the long document was kept and received its parse while
        // parked; a new one would still be empty.
        QVERIFY(cache.take("long", "# Title\n\n" + words(20'000), false)->rowCount() > 0);
        QVERIFY(parked > 0);
        QCOMPARE(cache.count(), std::size_t(0));
        // Back to exactly zero: the bytes that the late parse added must be taken off again with
        // the document. A remainder would shrink the budget a little with every long answer.
        QCOMPARE(cache.bytes(), std::size_t(0));
    }
};

// The test class carries Q_OBJECT inside a .cpp, so moc's output for it has to be included below,
// after the class is defined.
KESTRUNE_APP_TEST_MAIN(tst_markdowndocument, MarkdownDocumentTest)
#include "tst_markdowndocument.moc"
