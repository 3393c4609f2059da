// Prose as character formats in a text document, grown by its tail.
#include "AppTestRegistry.hpp"
#include "UI/Shared/MarkdownRichText/ProseDocument.hpp"

#include "RichText/RichInline.hpp"

#include <QAbstractTextDocumentLayout>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace kestrune;

namespace {

// The two colours differ so that the link check can tell which one a link took; blue is the one it
// expects back.
const ProseStyle style{QColor(Qt::blue), QColor(Qt::gray)};

// Runs Markdown through the inline converter and keeps just its attributed text, the form
// fillProse takes.
AttributedText converted(const char* markdown) {
    return TWRichInline::makeContent(markdown).attributed;
}

// The format of the character at `position` (the one after the cursor).
QTextCharFormat formatAt(QTextDocument& document, int position) {
    // QTextCursor::charFormat() describes the character before the cursor, so the cursor goes one
    // past the wanted one: position 0 needs the cursor at 1.
    QTextCursor cursor(&document);
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

} // namespace

// Both sides of fillProse are checked: the text and formats it leaves in the document, and its
// return value, true when it appended and false when it refilled.
class ProseDocumentTest : public QObject {
    Q_OBJECT

  private slots:
    void spansBecomeCharacterFormats() {
        QTextDocument document;
        fillProse(document, converted("a *it* **bold** `code` [link](https://example.com) ~~gone~~"), {},
                  style);
        // Offsets are looked up in the plain text, where the markup is gone: "it" starts at 2
        // here, not at 3 as in the Markdown.
        const QString text = document.toPlainText();
        QCOMPARE(text, QStringLiteral("a it bold code link gone"));
        QVERIFY(!formatAt(document, 0).fontItalic());
        QVERIFY(formatAt(document, int(text.indexOf("it"))).fontItalic());
        QCOMPARE(formatAt(document, int(text.indexOf("bold"))).fontWeight(), int(QFont::DemiBold));
        QCOMPARE(formatAt(document, int(text.indexOf("code"))).fontFamilies().toStringList(),
                 QStringList{QStringLiteral("DejaVu Sans Mono")});
        const QTextCharFormat link = formatAt(document, int(text.indexOf("link")));
        QVERIFY(link.isAnchor());
        QCOMPARE(link.anchorHref(), QStringLiteral("https://example.com"));
        QCOMPARE(link.foreground().color(), QColor(Qt::blue));
        QVERIFY(formatAt(document, int(text.indexOf("gone"))).fontStrikeOut());
    }

    void markupIsNeverReadAsHtml() {
        QTextDocument document;
        fillProse(document, converted("<b>not bold</b> <i>x</i>"), {}, style);
        QCOMPARE(document.toPlainText(), QStringLiteral("<b>not bold</b> <i>x</i>"));
        // Position 3 is the "n" of "not", just after the literal "<b>", where a parsed tag would
        // have turned the text bold.
        QVERIFY(!formatAt(document, 3).font().bold());
    }

    void growthAppendsOnlyTheTail() {
        QTextDocument document;
        document.documentLayout(); // the document reports its changes once it has a layout
        const AttributedText first = converted("Hello **wor");
        fillProse(document, first, {}, style);
        const AttributedText second = converted("Hello **world** and more");
        // The open emphasis closed: the head changed, so the document is refilled.
        QVERIFY(!fillProse(document, second, first, style));
        // Attached after the refill above, so the single change counted below belongs to the
        // append alone.
        QSignalSpy changes(&document, &QTextDocument::contentsChange);
        const AttributedText third = converted("Hello **world** and more text");
        // The third argument must be the text the document holds now, since it is what the new
        // text is compared with to find the tail.
        QVERIFY(fillProse(document, third, second, style));
        QCOMPARE(changes.size(), 1);
        // contentsChange carries position, removed and added counts. The insertion starts at 20,
        // the length of "Hello world and more".
        QCOMPARE(changes.first().at(0).toInt(), int(QStringLiteral("Hello world and more").size()));
        QCOMPARE(changes.first().at(1).toInt(), 0); // nothing removed
        QCOMPARE(document.toPlainText(), QStringLiteral("Hello world and more text"));
        // Position 6 is the "w" of "world": the bold already in the document outlives the append.
        QCOMPARE(formatAt(document, 6).fontWeight(), int(QFont::DemiBold));
        // A shorter or different text starts over.
        QVERIFY(!fillProse(document, converted("Bye"), third, style));
        QCOMPARE(document.toPlainText(), QStringLiteral("Bye"));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_prosedocument, ProseDocumentTest)
#include "tst_prosedocument.moc"
