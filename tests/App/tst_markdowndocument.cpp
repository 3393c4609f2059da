// The block model of a markdown text: parsing on the spot or in the background, and changes by block.
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocumentCache.hpp"

#include "Support/Clock.hpp"
#include "Support/Executor.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;

namespace {

struct Fixture {
    ManualExecutor background;
    ManualExecutor main;
    VirtualClock clock;
    MarkdownDocument document{background, main, clock};

    void settle() {
        while (background.runPending() + main.runPending() > 0) {
        }
    }
    QVariant at(int row, MarkdownDocument::Role role) const { return document.index(row).data(role); }
};

// Watches every way a list model can change.
struct ChangeSpy {
    explicit ChangeSpy(MarkdownDocument& model)
        : changed(&model, &QAbstractItemModel::dataChanged),
          inserted(&model, &QAbstractItemModel::rowsInserted),
          removed(&model, &QAbstractItemModel::rowsRemoved), reset(&model, &QAbstractItemModel::modelReset) {}
    QSignalSpy changed, inserted, removed, reset;
};

std::string words(std::size_t characters) {
    std::string text;
    while (text.size() < characters) {
        text += "word ";
    }
    text.resize(characters);
    text.back() = 'x';
    return text;
}

} // namespace

class MarkdownDocumentTest : public QObject {
    Q_OBJECT

  private slots:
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
        QVERIFY(f.at(1, MarkdownDocument::OpenRole).toBool());
        QVERIFY(!f.at(0, MarkdownDocument::OpenRole).toBool());
    }

    void aLongAnswerGrowsByItsTailInTheBackground() {
        Fixture f;
        std::string text = "# Title\n\n" + words(9000) + "\n\nTail";
        f.document.setSource(text, true);
        f.settle();
        QCOMPARE(f.document.rowCount(), 3);
        ChangeSpy spy(f.document);
        f.document.setSource(text + " grows", true);
        f.settle();
        QCOMPARE(spy.changed.size(), 1);
        QCOMPARE(spy.changed.first().at(0).toModelIndex().row(), 2);
        QCOMPARE(spy.inserted.size() + spy.removed.size() + spy.reset.size(), 0);
        f.document.setSource(text + " grows\n\nNew paragraph", true);
        f.settle();
        QCOMPARE(spy.inserted.size(), 1);
        QCOMPARE(spy.removed.size(), 0);
        QCOMPARE(f.document.rowCount(), 4);
    }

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
        QTest::newRow("mermaid streaming") << "```mermaid\ngraph TD" << true << "diagramPlaceholder"
                                           << "Diagram · streaming…" << false;
        QTest::newRow("svg streaming") << "```svg\n<svg" << true << "svgPlaceholder"
                                       << "SVG · streaming…" << false;
        QTest::newRow("mermaid finished") << "```mermaid\ngraph TD\n```" << false << "diagram"
                                          << "" << false;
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
        if (!title.isEmpty()) {
            QCOMPARE(f.at(0, MarkdownDocument::FenceTitleRole).toString(), title);
        }
        QCOMPARE(f.at(0, MarkdownDocument::PlaceholderRole).toBool(), placeholder);
    }

    void anEndedStreamSettlesItsOpenFence() {
        Fixture f;
        f.document.setSource("```svg\n<svg/>\n```", true);
        ChangeSpy spy(f.document);
        f.document.setSource("```svg\n<svg/>\n```", false);
        QCOMPARE(spy.changed.size(), 1);
        QCOMPARE(f.at(0, MarkdownDocument::FenceViewRole).toString(), QStringLiteral("svg"));
    }

    void listsAreNumberedFromOneWithTheirTaskBoxes() {
        Fixture f;
        f.document.setSource("3. a\n7. b\n9. c\n\n- [ ] open\n- [x] done\n- plain", false);
        QCOMPARE(f.document.rowCount(), 2);
        const QVariantList numbered = f.at(0, MarkdownDocument::ItemsRole).toList();
        QVERIFY(f.at(0, MarkdownDocument::OrderedRole).toBool());
        QCOMPARE(numbered.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(numbered[i].toMap()[QStringLiteral("number")].toInt(), i + 1);
        }
        const QVariantList tasks = f.at(1, MarkdownDocument::ItemsRole).toList();
        QCOMPARE(tasks.size(), 3);
        QVERIFY(tasks[0].toMap()[QStringLiteral("task")].toBool());
        QVERIFY(!tasks[0].toMap()[QStringLiteral("checked")].toBool());
        QVERIFY(tasks[1].toMap()[QStringLiteral("checked")].toBool());
        QVERIFY(!tasks[2].toMap()[QStringLiteral("task")].toBool());
    }

    void copiedStaysUntil1600msAfterTheLastClick() {
        Fixture f;
        f.document.setSource("Intro\n\n```sh\n\n  echo a*b*c\n\n```", false);
        ChangeSpy spy(f.document);
        f.document.copyCode(0); // prose: nothing to copy
        QCOMPARE(spy.changed.size(), 0);
        f.document.copyCode(1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\n  echo a*b*c\n"));
        QVERIFY(f.at(1, MarkdownDocument::CopiedRole).toBool());
        QCOMPARE(spy.changed.size(), 1);
        QCOMPARE(spy.changed.first().at(0).toModelIndex().row(), 1);

        f.clock.advance(std::chrono::milliseconds(1000));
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
        QCOMPARE(spy.changed.size(), 2);
    }

    void aRecreatedViewOfAFinishedAnswerHasItsBlocksAtOnce() {
        ManualExecutor background;
        ManualExecutor main;
        VirtualClock clock;
        const auto settle = [&] {
            while (background.runPending() + main.runPending() > 0) {
            }
        };
        MarkdownDocumentCache cache(
            30'000, [&] { return std::make_shared<MarkdownDocument>(background, main, clock); });
        const std::string answer = "# Answer\n\n" + words(20'000);
        auto first = cache.document("answer-1", answer, false);
        QCOMPARE(first->rowCount(), 0); // long: parsed in the background
        settle();
        QCOMPARE(first->rowCount(), 2);
        first.reset(); // the list dropped the delegate

        auto again = cache.document("answer-1", answer, false);
        QCOMPARE(again->rowCount(), 2);

        // Past the budget the least recently used answer goes; the one asked for stays.
        cache.document("answer-2", words(20'000), false);
        QVERIFY(cache.bytes() <= 30'000);
        auto rebuilt = cache.document("answer-1", answer, false);
        QVERIFY(rebuilt != again);
        QCOMPARE(rebuilt->rowCount(), 0);
        QCOMPARE(again->rowCount(), 2); // a view still holding it keeps it
    }
};

QTEST_MAIN(MarkdownDocumentTest)
#include "tst_markdowndocument.moc"
