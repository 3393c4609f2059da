// Code chips and math as the rich text engine styles and places them, in both schemes and every size.
#include "App/Enums.hpp"
#include "AppTestRegistry.hpp"
#include "UI/Shared/DesignSystem/Theme.hpp"
#include "UI/Shared/MarkdownRichText/CodeChipStyle.hpp"
#include "UI/Shared/MarkdownRichText/InlineContent.hpp"
#include "UI/Shared/MarkdownRichText/MathLayout.hpp"
#include "UI/Shared/MarkdownRichText/MathView.hpp"

#include <QtTest>

using namespace kestrune;

// Checks how a piece of inline code becomes a styled chip, which source lines have to be laid out
// as a flow of pieces, and how formulas are sized and placed. No window is opened: the tests set a
// theme, code or text size on a CodeChipStyle or MathView and read the computed values back, or
// call layoutMath directly where glyph positions matter. Each slot ending in _data fills the table
// that Qt Test feeds, row by row, to the slot of the same name without the suffix. Declaring the
// metatype lets DetailTextSize be a column of such a table.
Q_DECLARE_METATYPE(kestrune::Enums::DetailTextSize)

class InlinePiecesTest : public QObject {
    Q_OBJECT

  private slots:
    void chipsByTheirText_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("labelColour");
        QTest::addColumn<QString>("badgeColour");
        // Colour names are the theme's properties; "chip" is the neutral label colour of the scheme.
        QTest::newRow("swift file, light") << "Sources/App/Main.swift" << false << "file"
                                           << "Main.swift"
                                           << "SWIFT"
                                           << "chip"
                                           << "orange";
        // The extension is matched whatever its case, while the label keeps the case as typed.
        QTest::newRow("capital extension") << "README.MD" << false << "file"
                                           << "README.MD"
                                           << "MD"
                                           << "chip"
                                           << "secondary";
        // A leading dot starts the name rather than an extension, so there is no file chip and no
        // badge.
        QTest::newRow("dot file") << ".gitignore" << false << "plain"
                                  << ".gitignore"
                                  << ""
                                  << "chip"
                                  << "";
        // Only the last extension counts: "bak" decides here, and the "md" before it does not make
        // this a file.
        QTest::newRow("unknown last extension") << "notes.md.bak" << true << "plain"
                                                << "notes.md.bak"
                                                << ""
                                                << "chip"
                                                << "";
        QTest::newRow("status line") << "404 Not Found" << true << "statusLine"
                                     << "404 Not Found"
                                     << ""
                                     << "orange"
                                     << "";
        QTest::newRow("plain, dark") << "let x = 1" << true << "plain"
                                     << "let x = 1"
                                     << ""
                                     << "chip"
                                     << "";
    }

    void chipsByTheirText() {
        QFETCH(QString, code);
        QFETCH(bool, dark);
        QFETCH(QString, kind);
        QFETCH(QString, label);
        QFETCH(QString, badge);
        QFETCH(QString, labelColour);
        QFETCH(QString, badgeColour);
        Theme theme(nullptr);
        theme.setScheme(dark ? Enums::ColorScheme::Dark : Enums::ColorScheme::Light);
        CodeChipStyle chip;
        chip.setTheme(&theme);
        chip.setCode(code);
        QCOMPARE(chip.kind(), kind);
        QCOMPARE(chip.label(), label);
        QCOMPARE(chip.badge(), badge);
        // Spelled out because the neutral label colour is not looked up by name on the theme; a
        // change to the chip's own neutral colours must be repeated here.
        const QColor neutral =
            dark ? QColor::fromRgbF(0.96f, 0.86f, 0.62f) : QColor::fromRgbF(0.42f, 0.30f, 0.08f);
        // A misspelled colour name in a row gives an invalid QColor, which differs from any valid
        // text colour, so the typo fails the row.
        QCOMPARE(chip.textColour(),
                 labelColour == "chip" ? neutral : theme.property(labelColour.toLatin1()).value<QColor>());
        // Rows without a badge leave the colour empty, and their badge colour goes unchecked.
        if (!badgeColour.isEmpty()) {
            QCOMPARE(chip.badgeText(), theme.property(badgeColour.toLatin1()).value<QColor>());
        }
    }

    // Only what one text cannot draw makes a line a flow of pieces: a formula, or a file chip's badge.
    void whatMakesALineAFlow_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("flow");
        QTest::newRow("plain prose") << "just words" << false;
        QTest::newRow("plain code") << "run `make` now" << false;
        QTest::newRow("status line") << "got `404 Not Found` back" << false;
        // Code used as a link's text stays within the one text, so the link alone does not make a
        // flow.
        QTest::newRow("code in a link") << "see [`x`](https://example.com)" << false;
        QTest::newRow("file name") << "open `src/main.py` first" << true;
        QTest::newRow("unknown extension") << "open `notes.md.bak`" << false;
        // One file chip is enough: "make" needs no badge, but "app.ts" turns the whole line into a
        // flow.
        QTest::newRow("file among code") << "`make` then `app.ts`" << true;
        QTest::newRow("inline math") << "where $x^2$ grows" << true;
    }

    void whatMakesALineAFlow() {
        QFETCH(QString, source);
        QFETCH(bool, flow);
        const InlineContent content = inlineContentInFull(source.toStdString());
        QCOMPARE(InlinePieces::isFlow(QVariant::fromValue(content)), flow);
    }

    void chipFillsFollowTheScheme() {
        // Never given a scheme, so the 0.12 below relies on a new Theme starting out light.
        Theme light(nullptr);
        Theme dark(nullptr);
        dark.setScheme(Enums::ColorScheme::Dark);
        CodeChipStyle chip;
        chip.setCode(QStringLiteral("x"));
        // Colours carry their opacity in 16 bits.
        const auto opacity = [&chip] { return std::round(double(chip.fill().alphaF()) * 100) / 100; };
        chip.setTheme(&light);
        // An alpha of 0.12 is held as 7864/65535, about 0.119997. That is too far off for QCOMPARE
        // on doubles, hence the rounding to two decimals.
        QCOMPARE(opacity(), 0.12);
        chip.setTheme(&dark);
        QCOMPARE(opacity(), 0.55);
        // Still on the dark theme: a status line has its own fill opacity, 0.22, in place of the
        // 0.55 of plain code.
        chip.setCode(QStringLiteral("200 OK"));
        QCOMPARE(opacity(), 0.22);
    }

    // No theme is set, as paddings and badge size must not depend on one. Turning compact on
    // changes the same chip in place, taking one pixel off each value.
    void compactChipsAreSmaller() {
        CodeChipStyle chip;
        chip.setCode(QStringLiteral("main.py"));
        QCOMPARE(chip.horizontalPadding(), 6.0);
        QCOMPARE(chip.verticalPadding(), 2.0);
        QCOMPARE(chip.badgeFont().pixelSize(), 9);
        chip.setCompact(true);
        QCOMPARE(chip.horizontalPadding(), 5.0);
        QCOMPARE(chip.verticalPadding(), 1.0);
        QCOMPARE(chip.badgeFont().pixelSize(), 8);
    }

    // Display size is four thirds of inline size in every row, for example 10.8 × 4 / 3 = 14.4.
    void mathFollowsTheTextSize_data() {
        QTest::addColumn<Enums::DetailTextSize>("size");
        QTest::addColumn<double>("inlineSize");
        QTest::addColumn<double>("displaySize");
        QTest::newRow("small") << Enums::DetailTextSize::Small << 10.8 << 14.4;
        QTest::newRow("medium") << Enums::DetailTextSize::Medium << 12.0 << 16.0;
        QTest::newRow("large") << Enums::DetailTextSize::Large << 14.16 << 18.88;
        QTest::newRow("xLarge") << Enums::DetailTextSize::XLarge << 16.32 << 21.76;
    }

    void mathFollowsTheTextSize() {
        QFETCH(Enums::DetailTextSize, size);
        QFETCH(double, inlineSize);
        QFETCH(double, displaySize);
        MathView math;
        math.setTextSize(size);
        math.setSource(QStringLiteral("x"));
        QCOMPARE(math.fontSize(), inlineSize);
        // Pixel sizes of fonts are whole numbers, so the glyph gets the rounded size (10.8 becomes
        // 11, 14.16 becomes 14) while fontSize() keeps the fraction.
        QCOMPARE(math.layout().glyphs.at(0).font.pixelSize(), qRound(inlineSize));
        // Read before setDisplay, which changes this same view.
        const double inlineHeight = math.implicitHeight();
        math.setDisplay(true);
        QCOMPARE(math.fontSize(), displaySize);
        QVERIFY(math.implicitHeight() > inlineHeight);
    }

    // The sizes must be listed from smallest to largest, since each width is compared with the one
    // before; starting at 0 also makes the first width prove it is not empty.
    void aLargerSizeDrawsALargerFormula() {
        double previous = 0;
        for (auto size : {Enums::DetailTextSize::Small, Enums::DetailTextSize::Medium,
                          Enums::DetailTextSize::Large, Enums::DetailTextSize::XLarge}) {
            const MathLayout layout = layoutMath("\\frac{a+1}{2}", false, Theme::textSize(size));
            QVERIFY(layout.size.width() > previous);
            previous = layout.size.width();
        }
    }

    void aFractionStandsOverItsBar() {
        const MathLayout layout = layoutMath("\\frac{a+b}{2}", true, TWDetailTextSize::medium);
        // A failed QCOMPARE leaves the test, so this count and the glyph count below guard the
        // indexing that follows.
        QCOMPARE(layout.bars.size(), std::size_t(1));
        const QRectF bar = layout.bars[0];
        QCOMPARE(bar.height(), 1.0);
        QCOMPARE(bar.left(), 16.0); // display padding
        QCOMPARE(layout.glyphs.size(), std::size_t(4));
        // Glyphs come numerator first: 0 to 2 are "a+b" and 3 is the denominator. y grows
        // downwards, so above the bar means a smaller baseline y.
        for (std::size_t i = 0; i < 3; ++i) {
            QVERIFY(layout.glyphs[i].baseline.y() < bar.top()); // a, +, b above
        }
        QVERIFY(layout.glyphs[3].baseline.y() > bar.bottom());                        // 2 below
        QCOMPARE(layoutMath("", false, TWDetailTextSize::medium).size, QSizeF(6, 2)); // padding only
    }

    // Were "&lt;" split into tokens before being decoded, its characters would show up as glyphs
    // of their own. The spaces in the source add no glyph.
    void entitiesAreReadBeforeTheTokens() {
        const MathLayout layout = layoutMath("a &lt; b", false, TWDetailTextSize::medium);
        QStringList texts;
        for (const auto& glyph : layout.glyphs) {
            texts.append(glyph.text);
        }
        // The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        QCOMPARE(texts, (QStringList{"a", "<", "b"}));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_inlinepieces, InlinePiecesTest)
#include "tst_inlinepieces.moc"
