#include "RichText/BlockParser.hpp"
#include "RichText/CodeChip.hpp"
#include "RichText/FlowLayout.hpp"
#include "RichText/MarkdownTable.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrune;

namespace {

// A child of a fixed ideal size that takes the proposed width when measured narrower.
TWFlowLayout::Measure child(double width, double height, int* measured = nullptr) {
    // The closure copies the sizes and the pointer, so a counter passed in has to outlive the
    // arrange call.
    return [=](std::optional<double> proposed) {
        if (measured)
            ++*measured;
        // Doubling the height imitates text that wraps once it is squeezed, so a second
        // measurement shows up in the result.
        return proposed ? Size{*proposed, height * 2} : Size{width, height};
    };
}

TEST(FlowLayout, WrapsWhenTheRowIsFull) {
    // The first number is the gap between children in a row, the second the gap between rows.
    TWFlowLayout flow{4, 2};
    auto arranged = flow.arrange(100, {child(40, 10), child(50, 12), child(30, 8)});
    // 40 + 4 + 50 = 94 fits into 100, but another 4 + 30 would make 128, so the third child wraps.
    // Its row starts at 14, the tallest child of the first row (12) plus the gap of 2.
    EXPECT_EQ(arranged.origins, (std::vector<Point>{{0, 0}, {44, 0}, {0, 14}}));
    EXPECT_EQ(arranged.total, (Size{94, 22}));
    EXPECT_EQ(flow.sizeThatFits(100, {child(40, 10), child(50, 12), child(30, 8)}), arranged.total);

    // No width and an infinite width must behave alike: everything stays in one row, 40 + 50 + 30
    // plus two gaps of 4, which is 128, and as high as its tallest child.
    for (std::optional<double> unbounded :
         {std::optional<double>{}, std::optional(std::numeric_limits<double>::infinity())}) {
        auto row = flow.arrange(unbounded, {child(40, 10), child(50, 12), child(30, 8)});
        EXPECT_EQ(row.total, (Size{128, 12}));
    }
}

TEST(FlowLayout, WideChildIsMeasuredAgainAtTheWidth) {
    TWFlowLayout flow{4, 2};
    int measured = 0;
    auto arranged = flow.arrange(100, {child(150, 10, &measured)});
    // Once for the ideal size and once more at width 100, because 150 does not fit; the second
    // answer, 100 by 20, is the one kept.
    EXPECT_EQ(measured, 2);
    EXPECT_EQ(arranged.origins, (std::vector<Point>{{0, 0}}));
    EXPECT_EQ(arranged.sizes, (std::vector<Size>{{100, 20}}));
    // Without children the total is zero, with no gap added or subtracted.
    EXPECT_EQ(flow.arrange(100, {}).total, (Size{0, 0}));
}

TEST(CodeChip, Kinds) {
    struct Case {
        std::string text;
        CodeChipKind kind;
    };
    // Outer white space is trimmed and the extension lowercased, so " README.MD" is an "md" file.
    // Only the last extension counts, which makes "archive.js.bak" plain, and a leading dot starts
    // a name, not an extension. White space inside rules out a file, even in "My
    // Documents/plan.pdf", since commands look the same. A status line needs exactly three digits
    // in front: "404 Not Found" qualifies, "1234 x" does not.
    for (const auto& c : std::vector<Case>{{"Sources/App/Main.swift", CodeChipKind::file("swift")},
                                           {" README.MD\t", CodeChipKind::file("md")},
                                           {".gitignore", CodeChipKind::plain()},
                                           {"Makefile", CodeChipKind::plain()},
                                           {"archive.js.bak", CodeChipKind::plain()},
                                           {"src/", CodeChipKind::plain()},
                                           {"404 Not Found", CodeChipKind::statusLine()},
                                           {"1234 x", CodeChipKind::plain()},
                                           {"sed -n '1,5p' CHANGELOG.md", CodeChipKind::plain()},
                                           {"open\tnotes.md", CodeChipKind::plain()},
                                           {"My Documents/plan.pdf", CodeChipKind::plain()}})
        EXPECT_EQ(codeChipKind(c.text), c.kind) << c.text;
}

TEST(CodeChip, ColoursLabelsAndPaddings) {
    auto swift = codeChipKind("Sources/Main.swift");
    EXPECT_EQ(TWCodeChip::badgeLabel(swift), "SWIFT");
    // The chip shows just the last path component; the plain chip further down keeps its text
    // whole.
    EXPECT_EQ(TWCodeChip::label("Sources/Main.swift", swift), "Main.swift");
    EXPECT_EQ(TWCodeChip::badgeText("swift"), Colour::named(NamedColour::orange));
    // The badge is filled with the hue of its text at lower opacity, while "toml" below gets a
    // faint primary fill.
    EXPECT_EQ(TWCodeChip::badgeFill("swift"), Colour::named(NamedColour::orange, 0.28));
    EXPECT_EQ(TWCodeChip::fill(swift, ColorScheme::light), Colour::named(NamedColour::primary, 0.06));
    EXPECT_EQ(TWCodeChip::badgeFill("toml"), Colour::named(NamedColour::primary, 0.10));
    auto status = CodeChipKind::statusLine();
    EXPECT_EQ(TWCodeChip::textColour(status, ColorScheme::dark), Colour::named(NamedColour::orange));
    EXPECT_EQ(TWCodeChip::fill(status, ColorScheme::dark), Colour::named(NamedColour::orange, 0.22));
    EXPECT_EQ(TWCodeChip::fill(CodeChipKind::plain(), ColorScheme::dark),
              Colour::srgb(0.42, 0.34, 0.16, 0.55));
    EXPECT_EQ(TWCodeChip::label("a b", CodeChipKind::plain()), "a b");
    EXPECT_EQ(TWCodeChip::horizontalPadding(true), 5);
    EXPECT_EQ(TWCodeChip::verticalPadding(true), 1);
    EXPECT_EQ(TWCodeChip::badgeFont(true).pointSize, 8);
    EXPECT_DOUBLE_EQ(TWCodeChip::labelFont(TWDetailTextSize::large).pointSize, 12.98);
}

// A table copied whole: as tab-separated text of what its cells show, and as markdown that reads back
// as the same table; a short row is filled out to the header's width.
TEST(MarkdownTable, CopiedWholeAsTextAndAsMarkdown) {
    struct Case {
        std::string source;
        std::string tabSeparated;
        std::string markdown;
    };
    // The alignment row "--:" is written back as plain "---". The short row "1, 2" gains an empty
    // third cell, seen as a trailing tab in the text form. A pipe inside a code span does not
    // split the cell. A tab inside a cell becomes a space in the text form, where it would start a
    // new column, but markdown keeps it.
    for (const auto& c : std::vector<Case>{
             {"| Step | Time |\n|---|--:|\n| **Build** | 2 min |\n| Run `make test` | 40 s |",
              "Step\tTime\nBuild\t2 min\nRun make test\t40 s\n",
              "| Step | Time |\n| --- | --- |\n| **Build** | 2 min |\n| Run `make test` | 40 s |\n"},
             {"| a | b | c |\n|---|---|---|\n| 1 | 2 |\n| `x|y` | [link](https://example.com) | 3 |",
              "a\tb\tc\n1\t2\t\nx|y\tlink\t3\n",
              "| a | b | c |\n| --- | --- | --- |\n| 1 | 2 |  |\n| `x|y` | [link](https://example.com) | 3 "
              "|\n"},
             {"| a | b |\n|---|---|\n|  | x\ty |", "a\tb\n\tx y\n",
              "| a | b |\n| --- | --- |\n|  | x\ty |\n"},
         }) {
        const std::vector<TWMarkdownText::MDBlock> blocks = TWMarkdownText::parseBlocks(c.source);
        // Has to be an assertion that stops the test, because front() on an empty list is
        // undefined and the pointer taken next refers into this list.
        ASSERT_EQ(blocks.size(), 1u) << c.source;
        const auto* table = std::get_if<TWMarkdownText::Table>(&blocks.front());
        ASSERT_TRUE(table) << c.source;
        EXPECT_EQ(TWMarkdownTable::tabSeparatedText(table->headers, table->rows), c.tabSeparated);
        const std::string markdown = TWMarkdownTable::markdownText(table->headers, table->rows);
        EXPECT_EQ(markdown, c.markdown);
        const std::vector<TWMarkdownText::MDBlock> again = TWMarkdownText::parseBlocks(markdown);
        ASSERT_EQ(again.size(), 1u) << markdown;
        const auto* read = std::get_if<TWMarkdownText::Table>(&again.front());
        ASSERT_TRUE(read) << markdown;
        EXPECT_EQ(read->headers, table->headers);
        // Goes by the header's width and through cell(), which gives an empty string past a row's
        // end, so a short source row matches its filled-out copy.
        for (std::size_t row = 0; row < table->rows.size(); ++row)
            for (std::size_t column = 0; column < table->headers.size(); ++column)
                EXPECT_EQ(read->rows.cell(row, column), table->rows.cell(row, column)) << markdown;
    }
}

TEST(MarkdownTable, NumericCellsBothWays) {
    struct Case {
        std::string cell;
        bool numeric;
    };
    // A sign or approximation mark must touch the first digit, so "-12.5%" counts and "- 5" does
    // not. Units ignore case, but "days" is not among them. A decimal point needs digits on both
    // sides. The literal for the first approximation mark is split because "3" would otherwise be
    // read as part of the hex escape.
    for (const auto& c : std::vector<Case>{{"1,234,567", true},
                                           {"-12.5%", true},
                                           {"\xE2\x89\x88"
                                            "3x",
                                            true},
                                           {"~40", true},
                                           {"2 hrs", true},
                                           {"12 MIN", true},
                                           {"3 Hours", true},
                                           {"42 (est.)", true},
                                           {"10 \xE2\x86\x92 12", true},
                                           {"5-10", true},
                                           {"7 \xC3\x97", true},
                                           {"v1.2", false},
                                           {"N/A", false},
                                           {"about 5", false},
                                           {"- 5", false},
                                           {"5 days", false},
                                           {".5", false},
                                           {"5.", false}})
        EXPECT_EQ(TWMarkdownTable::isNumericCell(c.cell), c.numeric) << c.cell;
}

TEST(MarkdownTable, ColumnAlignments) {
    using enum TWMarkdownTable::ColumnAlignment;
    std::vector<std::string> headers{"Item", "Cost", "Share", "Note", "Empty", "Unreached"};
    // The rows are uneven on purpose: the third has four cells, and none reaches the sixth header.
    const TWMarkdownText::TableBody rows{{"a", "1,200", "\xE2\x80\x94", "N/A", ""},
                                         {"b", "350", "12%", "5", "-"},
                                         {"c", "90 (est.)", "\xE2\x80\x93", "7"}};
    // Dashes and blanks do not vote, so "12%" alone makes Share trailing, while "N/A" turns Note
    // leading despite its 5 and 7. Empty holds nothing but a blank and a dash and still counts as
    // trailing; Unreached has no cell at all and falls back to leading.
    EXPECT_EQ(TWMarkdownTable::columnAlignments(headers, rows),
              (std::vector<TWMarkdownTable::ColumnAlignment>{leading, trailing, trailing, leading, trailing,
                                                             leading}));
    EXPECT_TRUE(TWMarkdownTable::columnAlignments({}, rows).empty());
}

TEST(MarkdownTable, ModeCellsStripesAndColours) {
    using namespace TWMarkdownTable;
    // The change from filling to scrolling lies between 4 and 5.
    EXPECT_EQ(mode(4), Mode::fill);
    EXPECT_EQ(mode(5), Mode::scroll);
    EXPECT_EQ(TWMarkdownText::TableBody({{"a"}}).cell(0, 2), "");
    EXPECT_EQ(TWMarkdownText::TableBody({{"a", "b"}}).cell(0, 1), "b");
    EXPECT_FALSE(isStriped(0));
    EXPECT_TRUE(isStriped(1));
    // With three rows the rule follows rows 0 and 1 but not the last, where it would double the
    // table's edge.
    EXPECT_TRUE(hasRuleAfter(0, 3));
    EXPECT_TRUE(hasRuleAfter(1, 3));
    EXPECT_FALSE(hasRuleAfter(2, 3));
    EXPECT_EQ(headerFill(ColorScheme::dark), Colour::named(NamedColour::primary, 0.12));
    EXPECT_EQ(stripe(ColorScheme::dark), Colour::named(NamedColour::primary, 0.045));
    EXPECT_EQ(border(ColorScheme::light), Colour::named(NamedColour::primary, 0.07));
    EXPECT_DOUBLE_EQ(rowRule(ColorScheme::dark).opacity, 0.07);
    EXPECT_DOUBLE_EQ(bodyFont(TWDetailTextSize::xLarge).pointSize, 14.96);
    EXPECT_EQ(headerFont(TWDetailTextSize::small).weight, FontWeight::semibold);
}

} // namespace
