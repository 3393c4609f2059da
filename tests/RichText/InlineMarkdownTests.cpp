/*
 * Checks how inline markdown turns into plain text with style spans. Span offsets count in the
 * converted text, not in the source, so each removed marker shifts what follows it. One table
 * sends whole strings through markdownAttributedString, a second covers linkifyBareURLs, which
 * rewrites plain addresses as markdown links, and the last drives parseInlineMarkdown with atoms,
 * ready-made pieces that take the place of a stretch of source.
 */
#include "Printing.hpp"
#include "RichText/BareURLs.hpp"
#include "RichText/InlineMarkdown.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

// The range is half-open: 0 to 4 covers the four letters of "bold". Link and image cases pass a
// target, the other styles leave it empty.
TextSpan span(std::size_t begin, std::size_t end, SpanStyle style, std::string target = {}) {
    return TextSpan{begin, end, style, std::move(target)};
}

struct InlineCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string source;
    AttributedText expected;
};

class InlineMarkdownTest : public ::testing::TestWithParam<InlineCase> {};

TEST_P(InlineMarkdownTest, ConvertsToTextAndSpans) {
    EXPECT_EQ(markdownAttributedString(GetParam().source), GetParam().expected);
}

// In "**foo*" the closer uses up one asterisk of the opener; the other stays as text, so the span
// starts at 1. Between double backticks a single one is content and one space is dropped at each
// end, which leaves "a ` b" at 2 to 7. In "[a [b](u) c](v)" the inner link wins and the outer
// brackets remain text, which puts b at 3. The bare address that starts at 4 is 15 characters long
// and ends at 19, before the full stop. One markdown link in the source keeps bare addresses from
// being linked.
INSTANTIATE_TEST_SUITE_P(
    Inline, InlineMarkdownTest,
    ::testing::Values(
        InlineCase{"emphasis",
                   "**bold** and *em*",
                   {"bold and em", {span(0, 4, SpanStyle::strong), span(9, 11, SpanStyle::emphasis)}}},
        InlineCase{"nested_emphasis",
                   "*a **b** c*",
                   {"a b c", {span(0, 5, SpanStyle::emphasis), span(2, 3, SpanStyle::strong)}}},
        InlineCase{"unmatched_run_stays", "**foo*", {"*foo", {span(1, 4, SpanStyle::emphasis)}}},
        InlineCase{
            "strikethrough", "~~gone~~ ~kept~", {"gone ~kept~", {span(0, 4, SpanStyle::strikethrough)}}},
        InlineCase{"code_span", "x `` a ` b `` y", {"x a ` b y", {span(2, 7, SpanStyle::code)}}},
        InlineCase{"link_with_title",
                   "[docs](https://x.org \"Docs\")",
                   {"docs", {span(0, 4, SpanStyle::link, "https://x.org")}}},
        InlineCase{
            "link_destination_parentheses", "[x](a(b)c)", {"x", {span(0, 1, SpanStyle::link, "a(b)c")}}},
        InlineCase{
            "no_link_inside_link", "[a [b](u) c](v)", {"[a b c](v)", {span(3, 4, SpanStyle::link, "u")}}},
        InlineCase{"image", "![alt](img.png)", {"alt", {span(0, 3, SpanStyle::image, "img.png")}}},
        InlineCase{"autolinks",
                   "<https://x.org> <me@x.org>",
                   {"https://x.org me@x.org",
                    {span(0, 13, SpanStyle::link, "https://x.org"),
                     span(14, 22, SpanStyle::link, "mailto:me@x.org")}}},
        InlineCase{"escapes_and_entities",
                   "\\*not\\* &amp; &lt;b&gt; &#x1F642;",
                   {"*not* & <b> \xF0\x9F\x99\x82", {}}},
        InlineCase{"white_space_kept", "a  \n  b", {"a  \n  b", {}}},
        InlineCase{"snake_case_kept", "use snake_case_name here", {"use snake_case_name here", {}}},
        InlineCase{"underscores_kept_beside_asterisks",
                   "*a* snake_case_name",
                   {"a snake_case_name", {span(0, 1, SpanStyle::emphasis)}}},
        InlineCase{"bare_address_punctuation_outside",
                   "see https://x.org/a.",
                   {"see https://x.org/a.", {span(4, 19, SpanStyle::link, "https://x.org/a")}}},
        InlineCase{"bare_address_with_parenthesis_in_path",
                   "at https://x.org/a(b end",
                   {"at https://x.org/a(b end", {span(3, 20, SpanStyle::link, "https://x.org/a(b")}}},
        InlineCase{"markdown_link_disables_bare_links",
                   "[a](u) and http://x.org",
                   {"a and http://x.org", {span(0, 1, SpanStyle::link, "u")}}},
        InlineCase{"underscores_in_address_are_not_emphasis",
                   "http://x.org/_a_ and _b_",
                   {"http://x.org/_a_ and b",
                    {span(0, 16, SpanStyle::link, "http://x.org/_a_"), span(21, 22, SpanStyle::emphasis)}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkifyBareURLs, WrapsAddressesAsMarkdownLinks) {
    struct Case {
        std::string text;
        std::string linked;
    };
    for (const auto& c : std::vector<Case>{
             {"go to https://x.org.", "go to [https://x.org](https://x.org)."},
             {"(see http://x.org/a), then", "(see [http://x.org/a](http://x.org/a)), then"},
             {"list: https://a.io, https://b.io;",
              "list: [https://a.io](https://a.io), [https://b.io](https://b.io);"},
             {"in <https://x.org>", "in <https://x.org>"},
             {"wordhttps://x.org", "word[https://x.org](https://x.org)"},
             {"file:///tmp/a.txt", "[file:///tmp/a.txt](file:///tmp/a.txt)"},
             {"[a](u) https://x.org", "[a](u) https://x.org"},
             {"say \"https://x.org/q\" twice", "say \"[https://x.org/q](https://x.org/q)\" twice"},
             {"ftp://x.org and https://", "ftp://x.org and https://"}})
        EXPECT_EQ(linkifyBareURLs(c.text), c.linked) << c.text;
}

} // namespace

// An atom that begins where a backtick or delimiter run would have gone on stays whole; the run stops
// before it.
TEST(InlineMarkdownAtoms, AnAtomCutsTheRunBeforeIt) {
    struct AtomCase {
        const char* source;
        // Each atom gives a half-open range of the source, a style and the text that replaces the
        // range.
        std::vector<InlineAtom> atoms;
        bool codeSpans;
        AttributedText expected;
    };
    // In "``ode" the atom replaces the second backtick, so the first is left alone as text and X
    // lands at 1 to 2. In "abcdef" X replaces "bcd", Y begins inside that range and is dropped,
    // and Z, whose end 2 lies before its begin 5, is inserted at 5 without consuming anything, so
    // "f" survives and the result is "aXeZf".
    const std::vector<AtomCase> cases{
        {"``ode", {{1, 2, SpanStyle::code, "X"}}, true, {"`Xode", {span(1, 2, SpanStyle::code)}}},
        {"a**b", {{2, 3, SpanStyle::code, "Y"}}, true, {"a*Yb", {span(2, 3, SpanStyle::code)}}},
        {"__x", {{1, 2, SpanStyle::code, "Z"}}, false, {"_Zx", {span(1, 2, SpanStyle::code)}}},
        {"`a`` b `", {{3, 4, SpanStyle::code, "W"}}, true, {"`a`W b `", {span(3, 4, SpanStyle::code)}}},
        {"**a**", {{0, 5, SpanStyle::code, "all"}}, true, {"all", {span(0, 3, SpanStyle::code)}}},
        // Out of order or overlapping atoms: the later ones that begin inside an earlier one are left out.
        {"abcdef",
         {{1, 4, SpanStyle::code, "X"}, {2, 3, SpanStyle::code, "Y"}, {5, 2, SpanStyle::code, "Z"}},
         true,
         {"aXeZf", {span(1, 2, SpanStyle::code), span(3, 4, SpanStyle::code)}}},
    };
    for (const AtomCase& test : cases) {
        EXPECT_EQ(parseInlineMarkdown(test.source, {.codeSpans = test.codeSpans, .atoms = test.atoms}),
                  test.expected)
            << test.source;
    }
}
