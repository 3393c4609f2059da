#include "Printing.hpp"
#include "RichText/BlockParser.hpp"
#include "RichText/MarkdownLines.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::TWMarkdownText;

namespace {

struct BlockCase {
    const char* name;
    std::string text;
    std::vector<MDBlock> blocks;
};

MDListItem item(std::string text, int indent = 0, std::optional<bool> checked = std::nullopt) {
    return MDListItem{std::move(text), indent, checked};
}

std::string repeatedLines(const std::string& line, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += line + "\n";
    return out;
}

class BlockParserTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockParserTest, ParsesIntoBlocks) {
    const auto& c = GetParam();
    EXPECT_EQ(parseBlocks(c.text), c.blocks) << testkit::describe(parseBlocks(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BlockParserTest,
    ::testing::Values(
        BlockCase{"paragraph_then_two_lists",
                  "Intro line\n\n- one\n- two\n\n1. first\n2. second",
                  {Paragraph{"Intro line"}, List{{item("one"), item("two")}, false},
                   List{{item("first"), item("second")}, true}}},
        BlockCase{"task_boxes",
                  "- [x] done\n- [ ] open\n- plain",
                  {List{{item("done", 0, true), item("open", 0, false), item("plain")}, false}}},
        BlockCase{
            "tab_before_box_keeps_whole_line", "-\t[ ] box text", {List{{item("-\t[ ] box text")}, false}}},
        BlockCase{"two_space_continuation", "- item\n  more words", {List{{item("item more words")}, false}}},
        BlockCase{"one_space_continuation_ends_list",
                  "- item\n more",
                  {List{{item("item")}, false}, Paragraph{"more"}}},
        BlockCase{"indent_levels",
                  "- top\n  - two spaces\n\t- tab\n            - twelve",
                  {List{{item("top"), item("two spaces", 1), item("tab", 2), item("twelve", 6)}, false}}},
        BlockCase{
            "ordered_numbers_not_kept", "3. a\n7. b\n9. c", {List{{item("a"), item("b"), item("c")}, true}}},
        BlockCase{"ordered_keeps_extra_spaces", "1.  two spaces", {List{{item(" two spaces")}, true}}},
        BlockCase{"parenthesis_and_bare_numbers_are_text",
                  "1) one\n2.\n3.5 apples",
                  {Paragraph{"1) one 2. 3.5 apples"}}},
        BlockCase{"bullet_after_ordered_starts_new_list",
                  "1. a\n- b",
                  {List{{item("a")}, true}, List{{item("b")}, false}}},
        BlockCase{"loose_list_becomes_several",
                  "- a\n\n- b",
                  {List{{item("a")}, false}, List{{item("b")}, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Fences, BlockParserTest,
    ::testing::Values(
        BlockCase{"language_and_one_line", "```swift\nlet x = 1\n```", {Code{"swift", "let x = 1"}}},
        BlockCase{"unclosed_takes_the_rest",
                  "text\n```\na\n\n  b",
                  {Paragraph{"text"}, Code{std::nullopt, "a\n\n  b"}}},
        BlockCase{"longer_opener_needs_as_long_a_closer",
                  "````md\n```js\nx\n```\n````\nafter",
                  {Code{"md", "```js\nx\n```"}, Paragraph{"after"}}},
        BlockCase{"closer_may_be_longer_and_carry_text",
                  "```\nx\n`````done\ny",
                  {Code{std::nullopt, "x"}, Paragraph{"y"}}},
        BlockCase{"tildes_inside_backticks_are_code", "```\n~~~\nx\n```", {Code{std::nullopt, "~~~\nx"}}},
        BlockCase{"trailing_line_feed_is_an_empty_code_line", "```\nx\n", {Code{std::nullopt, "x\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Tables, BlockParserTest,
    ::testing::Values(
        BlockCase{"rows_keep_their_own_width",
                  "| a | b |\n|---|:--:|\n| 1 | 2 | 3 |",
                  {Table{{"a", "b"}, {{"1", "2", "3"}}}}},
        BlockCase{"one_header_cell_is_text", "| a |\n|---|", {Paragraph{"| a | |---|"}}},
        BlockCase{"no_separator_is_text", "a | b\nc | d", {Paragraph{"a | b c | d"}}},
        BlockCase{"paragraph_ends_before_table",
                  "Some text\n| a | b |\n| - | - |\n| 1 | 2 |\nafter",
                  {Paragraph{"Some text"}, Table{{"a", "b"}, {{"1", "2"}}}, Paragraph{"after"}}},
        BlockCase{"pipe_in_code_stays_in_cell", "| `a|b` | c |\n|--|--|", {Table{{"`a|b`", "c"}, {}}}},
        // Ideographic and no-break spaces around a cell are trimmed like ASCII ones.
        BlockCase{"cells_trim_wide_spaces",
                  "|\xE3\x80\x80"
                  "a\t| \xC2\xA0"
                  "b c\xC2\xA0 |\n|---|---|",
                  {Table{{"a", "b c"}, {}}}},
        BlockCase{"paragraph_lines_fold_their_runs_of_spaces",
                  "one   two  \n  three    four \n five",
                  {Paragraph{"one two three four five"}}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    MathAndMedia, BlockParserTest,
    ::testing::Values(
        BlockCase{"dollar_block", "$$\nx^2 + 1\n$$", {Math{"x^2 + 1"}}},
        BlockCase{"dollar_line", "$$x^2 + 1$$", {Math{"x^2 + 1"}}},
        BlockCase{"bracket_block_joins_lines", "\\[ a\nb\nc \\]", {Math{"a b c"}}},
        BlockCase{
            "unclosed_after_41_lines_is_text",
            "$$\n" + repeatedLines("x", 40) + "x\n$$",
            {Paragraph{
                 "$$ x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x"},
             Paragraph{"$$"}}},
        BlockCase{"closer_on_the_40th_line",
                  "$$\n" + repeatedLines("x", 39) + "$$",
                  {Math{"x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x"}}},
        BlockCase{"frac_line", "\\frac{1}{2}", {Math{"\\frac{1}{2}"}}},
        BlockCase{"frac_does_not_stop_a_paragraph", "Half:\n\\frac{1}{2}", {Paragraph{"Half: \\frac{1}{2}"}}},
        BlockCase{"local_png", "![plot](/tmp/plot.png)", {Image{"plot", "/tmp/plot.png"}}},
        BlockCase{"local_pdf", "![report](/tmp/report.pdf)", {Document{"report", "/tmp/report.pdf"}}},
        BlockCase{"web_png_and_pdf",
                  "![a](https://x.org/a.png)\n![b](https://x.org/b.pdf)",
                  {Image{"a", "https://x.org/a.png"}, Document{"b", "https://x.org/b.pdf"}}},
        BlockCase{"image_inside_sentence",
                  "See ![a](/x.png) here",
                  {Paragraph{"See"}, Image{"a", "/x.png"}, Paragraph{"here"}}},
        BlockCase{"caption_after_image_is_kept",
                  "![chart](/tmp/c.png) Figure 1: sales by month",
                  {Image{"chart", "/tmp/c.png"}, Paragraph{"Figure 1: sales by month"}}},
        BlockCase{"path_with_space",
                  "/Users/me/My Report.pdf",
                  {Document{"My Report.pdf", "/Users/me/My Report.pdf"}}},
        BlockCase{"web_pdf_alone",
                  "https://example.com/paper.pdf",
                  {Document{"paper.pdf", "https://example.com/paper.pdf"}}},
        BlockCase{"web_pdf_in_sentence",
                  "Read https://example.com/paper.pdf now",
                  {Paragraph{"Read https://example.com/paper.pdf now"}}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Shapes, BlockParserTest,
    ::testing::Values(BlockCase{"spaced_dashes_are_a_rule", "- - -", {Divider{}}},
                      BlockCase{"tab_in_rule_is_not", "-\t-\t-", {Paragraph{"-\t-\t-"}}},
                      BlockCase{"hash_word_is_text", "#word", {Paragraph{"#word"}}},
                      BlockCase{"heading_keeps_closing_hashes", "## Title ##", {Heading{2, "Title ##"}}},
                      BlockCase{"seven_hashes_is_text", "####### seven", {Paragraph{"####### seven"}}},
                      BlockCase{"lone_hash_is_text", "#", {Paragraph{"#"}}},
                      BlockCase{"nested_quote_marker_stays", "> > nested\n> two", {Quote{"> nested\ntwo"}}},
                      BlockCase{"blank_lines_only", "\n  \n\t\n", {}},
                      BlockCase{
                          "carriage_returns", "a\r\nb\rc\r\n\r\nd", {Paragraph{"a b c"}, Paragraph{"d"}}},
                      BlockCase{"double_spaces_collapse", "a  b\n c   d", {Paragraph{"a b c d"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockLines, TableCellsAndSeparators) {
    EXPECT_EQ(tableCells("| a | `b|c` | d |"), (std::vector<std::string>{"a", "`b|c`", "d"}));
    EXPECT_EQ(tableCells("a \\| b"), (std::vector<std::string>{"a \\", "b"})) << "no escaping of pipes";
    EXPECT_EQ(tableCells("| `open | x |"), (std::vector<std::string>{"`open | x"}));
    EXPECT_TRUE(isTableSeparator("|:---|---:|"));
    EXPECT_FALSE(isTableSeparator("| :: | --- |"));
    EXPECT_FALSE(isTableSeparator("|---||"));
}

TEST(LooksLikeMarkdown, NeedsMoreThanInlineMarks) {
    struct Case {
        std::string text;
        bool expected;
    };
    for (const auto& c : std::vector<Case>{{"some **bold** text", true},
                                           {"intro\n- item", true},
                                           {"a ```fence", true},
                                           {"# Title", true},
                                           {"| a |\n|---|", true},
                                           {"only ** once", false},
                                           {"a [link](https://x.org) and *em*", false},
                                           {"1) one\n2) two", false},
                                           {"inline `code` only", false}})
        EXPECT_EQ(looksLikeMarkdown(c.text), c.expected) << c.text;
}

} // namespace
