/*
 * Feeds very long runs of unclosed openers to the block, inline, math, code, image link and bare
 * URL readers, to show that they finish without deep recursion. One parameterized test sends each
 * opener through all of them, and a second test checks exact results for a few openers. Both run
 * their work on a thread or stack of fixed small size, so recursion that grows with the input
 * would overflow it.
 */
#include "RichText/BareURLs.hpp"
#include "RichText/BlockParser.hpp"
#include "RichText/CodeHighlighter.hpp"
#include "RichText/ImageSources.hpp"
#include "RichText/IncrementalBlockParser.hpp"
#include "RichText/InlineMarkdown.hpp"
#include "RichText/MathTokens.hpp"
#include "RichText/RichInline.hpp"
#include "SmallStack.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

// Even on purpose of the count below, where two "**" markers make one span.
constexpr std::size_t repeats = 100'000;
// Spread over 100,000 openers this is under 3 bytes each, far too little for a stack frame per
// opener.
constexpr std::size_t stackBytes = 256 * 1024;

std::string repeated(std::string_view piece, std::size_t count = repeats) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out.append(piece);
    return out;
}

class PathologicalInput : public ::testing::TestWithParam<const char*> {};

// Every reader takes 10^5 repeats of an opener that never closes in one pass, on a 256 KB stack. The
// time each takes is measured in bench/RichTextBench (linear fits); here the point is that each
// finishes, keeps the text, and never recurses with the input.
TEST_P(PathologicalInput, EveryReaderStaysFlatAndKeepsTheText) {
    const std::string text = repeated(GetParam());
    testkit::runOnSmallStack(stackBytes, [&] {
        auto blocks = TWMarkdownText::parseBlocks(text);
        EXPECT_FALSE(blocks.empty());

        IncrementalBlockParser incremental;
        // A cut may fall inside an opener: 4096 is not a multiple of the 6 bytes of "\frac{", so
        // the first piece ends in "\fra". The blocks must still equal those of a single parse. The
        // last piece may be shorter, as substr stops at the end.
        for (std::size_t at = 0; at < text.size(); at += 4096)
            incremental.append(std::string_view(text).substr(at, 4096));
        EXPECT_EQ(incremental.blocks(), blocks);

        auto content = TWRichInline::makeContent(text);
        // Markers may be dropped from the text but nothing may be added.
        EXPECT_LE(content.attributed.text.size(), text.size());
        EXPECT_FALSE(markdownAttributedString(text).text.empty());

        auto tokens = TWMathToken::tokenize(text);
        EXPECT_FALSE(tokens.empty());

        auto highlighted = highlightCode(text, std::string("c"));
        EXPECT_EQ(highlighted.text.size(), text.size());
        EXPECT_TRUE(markdownImageLinks(text).empty());
        EXPECT_EQ(linkifyBareURLs(text), text);
    });
}

// Test names cannot hold these characters, so the index is used; inserting an opener renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Openers, PathologicalInput,
                         ::testing::Values("\\(", "\\frac{", "{", "![", "/*", "[", "**", "`", "$", "![a](b",
                                           "[a](<", "*a", "<a", "&#", "\\frac{a}{", "$$\n", "- [ ] x\n  "),
                         [](const auto& info) { return "case_" + std::to_string(info.index); });

TEST(PathologicalInput, UnclosedOpenersStayLiteral) {
    testkit::runOnSmallStack(stackBytes, [] {
        const std::string parens = repeated("\\(");
        EXPECT_EQ(TWRichInline::splitRuns(parens), std::vector<TWInlineRun>{TWInlineRun::text(parens)});

        const std::string brackets = repeated("[");
        EXPECT_EQ(markdownAttributedString(brackets).text, brackets);

        const std::string stars = repeated("**a");
        auto starred = markdownAttributedString(stars);
        // Each second "**" closes the one before it, so 100,000 markers give 50,000 spans.
        EXPECT_EQ(starred.spans.size(), repeats / 2);

        const std::string braces = repeated("{");
        auto tokens = TWMathToken::tokenize(braces + "x");
        const TWMathToken* innermost = &tokens.front();
        // Starts at 1 because the front token is itself the first group.
        std::size_t depth = 1;
        while (!innermost->first.empty() && innermost->first.front().kind == TWMathToken::Kind::group) {
            innermost = &innermost->first.front();
            ++depth;
        }
        EXPECT_EQ(depth, TWMathToken::maxNesting);

        const std::string comments = repeated("/* ");
        auto highlighted = highlightCode(comments, std::string("c"));
        EXPECT_EQ(highlighted.runs.size(), 1u) << "no block comment ever closes";
    });
}

} // namespace
