/*
 * Pins down how a small LaTeX-like subset is turned into a tree of tokens and which fonts those
 * tokens are drawn with. Most cases feed a source string to the tokenizer and compare the whole
 * token list, with fractions and groups holding lists of their own. Separate tests cover the
 * entity step, the nesting cap, the helper that reads one braced group, and the sizes derived from
 * the chat text size. Malformed input still has to give tokens, so many rows are about missing or
 * unclosed braces.
 */
#include "Printing.hpp"
#include "RichText/MathMetrics.hpp"
#include "RichText/MathTokens.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

using T = TWMathToken;

// The expected tokens are built with the same factory functions the tokenizer's users see, so
// nested lists compare by value.
struct MathCase {
    const char* name;
    std::string source;
    std::vector<T> tokens;
};

class TokenizeTest : public ::testing::TestWithParam<MathCase> {};

TEST_P(TokenizeTest, ReadsTheSubset) {
    EXPECT_EQ(T::tokenize(GetParam().source), GetParam().tokens);
}

// A search for a braced group uses up the white space before it even if no group follows, so
// "\frac{1} x" has no space token before x, while the space after a complete \text group stays. In
// "{a\{b}c}d" the escaped brace still counts for depth: it goes from 1 to 2, "}" returns to 1, and
// the last "}" closes the group. Reading the inside then drops the backslash with its brace and
// the stray "}", leaving a, b and c.
INSTANTIATE_TEST_SUITE_P(
    Math, TokenizeTest,
    ::testing::Values(
        MathCase{"empty", "", {}},
        MathCase{
            "sum_with_spaces", "a + b", {T::ident("a"), T::space(), T::op("+"), T::space(), T::ident("b")}},
        MathCase{"sum_without_spaces", "a+b", {T::ident("a"), T::op("+"), T::ident("b")}},
        MathCase{"every_whitespace_is_a_space", " \n", {T::space(), T::space()}},
        MathCase{"decimal_with_comma", "-1,234.5", {T::op("-"), T::number("1,234.5")}},
        MathCase{"lone_point", ".", {T::number(".")}},
        MathCase{"primed_letter", "f''(x)", {T::ident("f''"), T::text("("), T::ident("x"), T::text(")")}},
        MathCase{"markers_are_text",
                 "x^2_i",
                 {T::ident("x"), T::text("^"), T::number("2"), T::text("_"), T::ident("i")}},
        MathCase{"fraction", "\\frac{1}{2}", {T::frac({T::number("1")}, {T::number("2")})}},
        MathCase{"fraction_groups_after_white_space",
                 "\\frac {a} \n {b}c",
                 {T::frac({T::ident("a")}, {T::ident("b")}), T::ident("c")}},
        MathCase{"missing_denominator", "\\frac{1} x", {T::frac({T::number("1")}, {}), T::ident("x")}},
        MathCase{"missing_both_groups", "\\frac x", {T::frac({}, {}), T::ident("x")}},
        MathCase{"nested_fraction",
                 "\\frac{\\frac{a}{b}}{c}",
                 {T::frac({T::frac({T::ident("a")}, {T::ident("b")})}, {T::ident("c")})}},
        MathCase{"font_command_keeps_raw_text",
                 "\\text{per {unit} cost} x",
                 {T::text("per {unit} cost"), T::space(), T::ident("x")}},
        MathCase{"font_command_without_group", "\\mathrm x", {T::text(""), T::ident("x")}},
        MathCase{"chosen_font_commands",
                 "\\mathsf{a}\\mathtt{b}\\mathbb{R}",
                 {T::text("a"), T::text("b"), T::text("R")}},
        MathCase{"command_operators",
                 "\\times\\div\\over\\pm\\leq\\geq\\neq\\ne\\approx\\to\\rightarrow\\leftarrow\\cdot",
                 {T::op("\xC3\x97"), T::op("\xC3\xB7"), T::op("\xC3\xB7"), T::op("\xC2\xB1"),
                  T::op("\xE2\x89\xA4"), T::op("\xE2\x89\xA5"), T::op("\xE2\x89\xA0"), T::op("\xE2\x89\xA0"),
                  T::op("\xE2\x89\x88"), T::op("\xE2\x86\x92"), T::op("\xE2\x86\x92"), T::op("\xE2\x86\x90"),
                  T::op("\xC2\xB7")}},
        MathCase{"ellipses_are_text", "\\dots\\ldots", {T::text("\xE2\x80\xA6"), T::text("\xE2\x80\xA6")}},
        MathCase{"gaps",
                 "a\\,b\\quad c",
                 {T::ident("a"), T::space(), T::ident("b"), T::space(), T::space(), T::ident("c")}},
        MathCase{"unknown_command_is_a_word", "\\alpha^2", {T::ident("alpha"), T::text("^"), T::number("2")}},
        MathCase{"lone_backslash_at_the_end", "x\\", {T::ident("x")}},
        MathCase{"backslash_brace_drops_both", "\\{a\\}", {T::ident("a")}},
        MathCase{"escaped_brace_inside_a_group_is_matched_by_depth",
                 "{a\\{b}c}d",
                 {T::group({T::ident("a"), T::ident("b"), T::ident("c")}), T::ident("d")}},
        MathCase{"stray_closing_brace", "}a", {T::ident("a")}},
        MathCase{
            "unclosed_group_takes_the_rest", "{a b", {T::group({T::ident("a"), T::space(), T::ident("b")})}},
        MathCase{"unclosed_numerator", "\\frac{a", {T::frac({T::ident("a")}, {})}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MathTokens, EntitiesAreUnescapedAmpersandFirst) {
    // Both ampersands of the doubled entity are replaced, each on its own.
    EXPECT_EQ(unescapeMathEntities("a &lt; b &amp;&amp; c &gt; d"), "a < b && c > d");
    // The order shows here: "&amp;lt;" first becomes "&lt;" and then "<". With the ampersand
    // replaced last it would stop at "&lt;".
    EXPECT_EQ(unescapeMathEntities("&amp;lt;"), "<");
}

TEST(MathTokens, NestingDeeperThanTheCapStaysInTheRow) {
    // None of the 40 braces is closed, so each group takes the rest of the source.
    std::string source = std::string(40, '{') + "x";
    auto tokens = T::tokenize(source);
    std::size_t depth = 0;
    // Points into tokens, which must stay alive and unchanged while the loop walks down one group
    // per step.
    const std::vector<T>* level = &tokens;
    while (level->size() == 1 && level->front().kind == T::Kind::group) {
        ++depth;
        level = &level->front().first;
    }
    EXPECT_EQ(depth, T::maxNesting);
    // The braces beyond the cap leave no tokens behind, only the x they enclosed.
    EXPECT_EQ(*level, (std::vector<T>{T::ident("x")}));

    source.clear();
    // Runs one time more than the cap, so exactly one fraction is too deep.
    for (std::size_t i = 0; i <= T::maxNesting; ++i)
        source += "\\frac{";
    auto fractions = T::tokenize(source + "a}{b}");
    const T* innermost = &fractions.front();
    // Starts at 1 because the front token is already the first fraction; after the loop innermost
    // is the deepest fraction allowed, and its numerator holds a, "/" and b in place of another
    // fraction.
    for (std::size_t i = 1; i < T::maxNesting; ++i)
        innermost = &innermost->first.front();
    EXPECT_EQ(innermost->first, (std::vector<T>{T::ident("a"), T::op("/"), T::ident("b")}))
        << "the fraction past the cap is written out in its row";
}

TEST(MathTokens, ReadBracedGroupLeavesThePosition) {
    std::size_t position = 0;
    // Inner braces are kept in the returned text and only the outer pair is removed. The closing
    // brace is at index 8, so the position ends at 9, just behind it.
    EXPECT_EQ(T::readBracedGroup("  {a{b}c} d", position), "a{b}c");
    EXPECT_EQ(position, 9u);
    position = 0;
    EXPECT_EQ(T::readBracedGroup(" x{a}", position), std::nullopt);
    // Without a group the result is empty, yet the leading space has been passed: the position is
    // on the x.
    EXPECT_EQ(position, 1u);
    position = 0;
    EXPECT_EQ(T::readBracedGroup("{open", position), "open");
    // An unclosed group runs to the end of the source, which is index 5.
    EXPECT_EQ(position, 5u);
}

TEST(MathMetrics, GlyphsFollowTheChatTextSize) {
    struct Case {
        TWDetailTextSize size;
        double inlineSize;
        double displaySize;
    };
    // The sizes scale from 12 inline and 16 display at medium: small is 0.9 times that (10.8 and
    // 14.4), large 1.18 and xLarge 1.36. Display stays at four thirds of inline throughout.
    for (const auto& c : std::vector<Case>{{TWDetailTextSize::small, 10.8, 14.4},
                                           {TWDetailTextSize::medium, 12, 16},
                                           {TWDetailTextSize::large, 14.16, 18.88},
                                           {TWDetailTextSize::xLarge, 16.32, 21.76}}) {
        EXPECT_DOUBLE_EQ(mathMetrics::inlineFontSize(c.size), c.inlineSize);
        EXPECT_DOUBLE_EQ(mathMetrics::displayFontSize(c.size), c.displaySize);
        EXPECT_DOUBLE_EQ(mathMetrics::tokenFont(T::Kind::ident, false, c.size).pointSize, c.inlineSize);
        EXPECT_DOUBLE_EQ(mathMetrics::tokenFont(T::Kind::text, true, c.size).pointSize, c.displaySize);
        // Numbers are drawn larger than their neighbours by 15/13, so at medium display size 16
        // becomes about 18.46. The comparison allows a few units of rounding, so the order of the
        // multiplications does not matter.
        EXPECT_DOUBLE_EQ(mathMetrics::tokenFont(T::Kind::number, true, c.size).pointSize,
                         c.displaySize * 15 / 13);
    }
    // Besides the size, the kind of token picks the style: numbers get medium weight and digits of
    // equal width, identifiers are italic, and operators use the serif design.
    auto number = mathMetrics::tokenFont(T::Kind::number, false, TWDetailTextSize::medium);
    EXPECT_EQ(number.weight, FontWeight::medium);
    EXPECT_TRUE(number.monospacedDigits);
    EXPECT_TRUE(mathMetrics::tokenFont(T::Kind::ident, true, TWDetailTextSize::medium).italic);
    EXPECT_EQ(mathMetrics::tokenFont(T::Kind::op, true, TWDetailTextSize::medium).design, FontDesign::serif);
}

} // namespace
