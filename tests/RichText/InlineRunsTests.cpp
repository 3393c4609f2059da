/*
 * Checks how a string is cut into prose, code and math runs, in source order, before the prose is
 * read as markdown. The table for splitRuns covers the delimiters, escapes, limits and combining
 * marks; a second table calls looksLikeMath directly, the test that tells a formula between
 * dollars from two prices.
 */
#include "Printing.hpp"
#include "RichText/InlineRuns.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using TWRichInline::splitRuns;

namespace {

using Run = TWInlineRun;

// The expected runs hold content without delimiters, while a marker that opens nothing stays
// inside its text run.
struct RunCase {
    const char* name;
    std::string source;
    std::vector<Run> runs;
};

class SplitRunsTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(SplitRunsTest, SplitsProseCodeAndMath) {
    // Compares the whole list, so prose that should be one run but arrives as two neighbouring
    // text runs fails as well.
    EXPECT_EQ(splitRuns(GetParam().source), GetParam().runs);
}

// An empty code span leaves no run and its neighbours join into "abcd". Between the two prices the
// content is "5 and ", which is no formula, so both dollars stay prose. Content may have 180
// characters: 179 letters plus "=" pass, 181 letters do not. Parentheses after a backslash skip
// the formula test, so even empty content is math. After a fraction, "= 0.5 then" is taken along
// up to the end or a dollar, but "apples" is not. Inside code a backslash escapes nothing. The
// split literals keep the hex escape from swallowing the "b" that follows.
INSTANTIATE_TEST_SUITE_P(
    Runs, SplitRunsTest,
    ::testing::Values(
        RunCase{"empty", "", {}},
        RunCase{"plain", "just words, no marks", {Run::text("just words, no marks")}},
        RunCase{"code_span", "call `run()` now", {Run::text("call "), Run::code("run()"), Run::text(" now")}},
        RunCase{"code_keeps_spaces_and_breaks", "` a\nb `", {Run::code(" a\nb ")}},
        RunCase{"empty_span_vanishes", "ab``cd", {Run::text("abcd")}},
        RunCase{"unclosed_backtick", "a `b", {Run::text("a `b")}},
        RunCase{"dollar_letter", "$x$", {Run::math("x")}},
        RunCase{"space_after_dollar", "$ x$", {Run::text("$ x$")}},
        RunCase{"tab_after_dollar_is_allowed", "$\tx$", {Run::math("\tx")}},
        RunCase{"doubled_dollars", "$$x$$", {Run::text("$"), Run::math("x"), Run::text("$")}},
        RunCase{"two_prices", "costs $5 and $10 in total", {Run::text("costs $5 and $10 in total")}},
        RunCase{"subscript_word", "let $x_1$ be", {Run::text("let "), Run::math("x_1"), Run::text(" be")}},
        RunCase{"equation", "so $a = b$.", {Run::text("so "), Run::math("a = b"), Run::text(".")}},
        RunCase{"closer_181_on_is_too_far",
                "$" + std::string(181, 'a') + "$",
                {Run::text("$" + std::string(181, 'a') + "$")}},
        RunCase{"content_of_180_with_a_sign",
                "$" + std::string(179, 'a') + "=$",
                {Run::math(std::string(179, 'a') + "=")}},
        RunCase{
            "paren_math", "sum \\(a+b\\) here", {Run::text("sum "), Run::math("a+b"), Run::text(" here")}},
        RunCase{"empty_paren_math", "\\(\\)", {Run::math("")}},
        RunCase{"unclosed_paren_math", "\\(a + b", {Run::text("\\(a + b")}},
        RunCase{"fraction_equation", "\\frac{1}{2} = 0.5 then", {Run::math("\\frac{1}{2} = 0.5 then")}},
        RunCase{
            "fraction_then_word", "\\frac{1}{2} apples", {Run::math("\\frac{1}{2}"), Run::text(" apples")}},
        RunCase{"fraction_tail_stops_at_dollar",
                "\\frac{a}{b} = c$ d",
                {Run::math("\\frac{a}{b} = c"), Run::text("$ d")}},
        RunCase{"fraction_without_braces", "\\frac12", {Run::text("\\frac12")}},
        RunCase{"fraction_groups_after_breaks", "\\frac \n{1}\n {2}", {Run::math("\\frac \n{1}\n {2}")}},
        RunCase{"nested_fraction_groups", "\\frac{\\frac{1}{2}}{3}", {Run::math("\\frac{\\frac{1}{2}}{3}")}},
        RunCase{"trailing_backslash", "end\\", {Run::text("end\\")}},
        // Escaped markers stay prose (the escape is read later, as markdown); an escaped backslash
        // escapes nothing after it.
        RunCase{"escaped_dollars_stay_prose",
                "**\\$a** *\\$b* costs \\$5 = \\$x\\$",
                {Run::text("**\\$a** *\\$b* costs \\$5 = \\$x\\$")}},
        RunCase{"escaped_dollar_does_not_close", "$a\\$ = b$", {Run::math("a\\$ = b")}},
        RunCase{"escaped_backslash_then_math", "\\\\$x$", {Run::text("\\\\"), Run::math("x")}},
        RunCase{"escaped_backtick_stays_prose", "\\`not code` x", {Run::text("\\`not code` x")}},
        RunCase{"code_closer_after_backslash", "`a\\` b", {Run::code("a\\"), Run::text(" b")}},
        RunCase{"multibyte_prose_and_code",
                "caf\xC3\xA9 `\xC3\xA7` \xC3\xBC",
                {Run::text("caf\xC3\xA9 "), Run::code("\xC3\xA7"), Run::text(" \xC3\xBC")}},
        // "e" with a combining acute accent is one letter
        RunCase{"combining_letter_is_math", "$e\xCC\x81$", {Run::math("e\xCC\x81")}},
        // A backtick carrying a combining mark is not a backtick
        RunCase{"marked_backtick_is_prose",
                "a `\xCC\x81"
                "b` c",
                {Run::text("a `\xCC\x81"
                           "b` c")}},
        // A marked dollar or backslash inside prose is passed over, the code after it still found.
        RunCase{"marked_markers_then_code",
                "caf\xC3\xA9 $\xCC\x81 \\\xCC\x81( `x`",
                {Run::text("caf\xC3\xA9 $\xCC\x81 \\\xCC\x81( "), Run::code("x")}}),
    [](const auto& info) { return std::string(info.param.name); });

// This covers content alone, without the dollars around it; splitRuns has further rules of its
// own, such as the ban on a space right after the opening dollar.
TEST(InlineRuns, MathTestNeedsASignOrAShortWord) {
    struct Case {
        std::string content;
        bool math;
    };
    // A word without a sign passes up to eight characters, so "12345678" is math and "123456789"
    // is not. Spaces around " x_1 " do no harm, but the one inside "5 and" does. A plus does not
    // count as a sign, which is why "a+b" fails here and yet is math between "\(" and "\)". The
    // length limit comes before the signs: 181 equals signs are refused.
    for (const auto& c : std::vector<Case>{{"x", true},
                                           {" x_1 ", true},
                                           {"12345678", true},
                                           {"123456789", false},
                                           {"a+b", false},
                                           {"a^2", true},
                                           {"\\alpha", true},
                                           {"5 and", false},
                                           {" \t", false},
                                           {std::string(181, '='), false}})
        EXPECT_EQ(TWRichInline::looksLikeMath(c.content), c.math) << c.content;
}

} // namespace
