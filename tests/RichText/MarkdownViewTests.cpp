/*
 * Checks the choices a markdown view makes before anything is drawn, by calling free functions and
 * comparing the values they return. A code fence is sorted into diagram, picture or plain code,
 * each block gets an identity string from its content and position, and a text is either parsed at
 * once or shown from cached blocks. Nothing is shared between the tests. Printing.hpp supplies the
 * PrintTo overloads that make a failed block comparison readable.
 */
#include "Printing.hpp"
#include "RichText/BlockParser.hpp"
#include "RichText/MarkdownView.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::TWMarkdownText;

namespace {

// One row of the fence table. The name becomes part of the test name, so it must be unique and
// hold only letters, digits and underscores.
struct FenceCase {
    const char* name;
    std::optional<std::string> language;
    std::string code;
    bool streaming;
    FencePresentation expected;
};

class FenceChoiceTest : public ::testing::TestWithParam<FenceCase> {};

TEST_P(FenceChoiceTest, ChoosesDiagramPictureOrCode) {
    const auto& c = GetParam();
    EXPECT_EQ(fencePresentation(c.language, c.code, c.streaming), c.expected);
}

// Rows put white space or an XML prologue in front of this text to show what may precede the root
// tag of a picture.
const std::string svgCode = "<svg width=\"10\"><rect/></svg>";

// Language names match in either case, and an empty finished fence is code even for mermaid or
// svg. While streaming, a fence tagged xml+svg stays code although its text is a whole picture;
// once finished, the content counts, so html or xml text that begins with an svg element is shown
// as one. The element must come first, after white space, prologue, comment or doctype at most:
// inside a div or a js string it stays code.
INSTANTIATE_TEST_SUITE_P(
    Fences, FenceChoiceTest,
    ::testing::Values(
        FenceCase{"mermaid_streaming",
                  "mermaid",
                  "graph TD",
                  true,
                  {FenceView::diagramPlaceholder, "Diagram · streaming…"}},
        FenceCase{"mermaid_finished", "Mermaid", "graph TD", false, {FenceView::diagram, ""}},
        FenceCase{"empty_mermaid_finished_is_code", "mermaid", "", false, {FenceView::plainCode, ""}},
        FenceCase{"svg_in_capitals", "SVG", svgCode, false, {FenceView::svg, "SVG"}},
        FenceCase{"svg_streaming", "svg", "<svg", true, {FenceView::svgPlaceholder, "SVG · streaming…"}},
        FenceCase{"xml_svg_streaming_is_code", "xml+svg", svgCode, true, {FenceView::plainCode, ""}},
        FenceCase{"any_language_starting_with_svg", "html", "\n  " + svgCode, false, {FenceView::svg, "SVG"}},
        FenceCase{"after_xml_prologue",
                  "xml",
                  "<?xml version=\"1.0\"?>\n<!-- drawn -->\n<!DOCTYPE svg>\n" + svgCode,
                  false,
                  {FenceView::svg, "SVG"}},
        FenceCase{"svg_inside_other_code_is_code",
                  "js",
                  "const icon = '<svg width=\"10\"></svg>';",
                  false,
                  {FenceView::plainCode, ""}},
        FenceCase{"html_page_holding_svg_is_code",
                  "html",
                  "<div>\n<svg viewBox=\"0 0 1 1\"></svg>\n</div>",
                  false,
                  {FenceView::plainCode, ""}},
        FenceCase{"svg_prefixed_word_is_code", "xml", "<svgfoo/>", false, {FenceView::plainCode, ""}},
        FenceCase{"empty_svg_finished_is_code", "svg", "", false, {FenceView::plainCode, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag passed last survives only for empty code: "" with true becomes a single space and keeps
// true, while "x" with true comes back with false.
TEST(MarkdownView, PlainCodeBlockOfAnEmptyFence) {
    EXPECT_EQ(plainCodeBlock("Swift", "", true), (PlainCodeBlock{"Swift", " ", true}));
    EXPECT_EQ(plainCodeBlock("Swift", "", false), (PlainCodeBlock{"Swift", "", false}));
    EXPECT_EQ(plainCodeBlock(std::nullopt, "x", true), (PlainCodeBlock{std::nullopt, "x", false}));
}

TEST(MarkdownView, BlockIdentities) {
    // 60 letters and one two-byte character make 62 bytes, enough to pass the 48-character cut in
    // a paragraph's identity.
    const std::string long64 = std::string(60, 'a') + "\xC3\xA9";
    struct Case {
        MDBlock block;
        std::string identity;
    };
    // Each identity is a kind prefix, the position and, for most kinds, some content. Code uses
    // its language and not its text, so a growing fence keeps its identity; images and documents
    // use the address and not the alt text. A quote is cut at 32 characters, here from 40, and
    // tables and dividers have the position alone.
    for (const auto& c : std::vector<Case>{{Heading{2, "Title"}, "h2:3:Title"},
                                           {Paragraph{long64}, "p:3:" + std::string(48, 'a')},
                                           {List{{MDListItem{"x"}}, true}, "l:3:o"},
                                           {List{{MDListItem{"x"}}, false}, "l:3:u"},
                                           {Code{"Swift", "x"}, "c:3:Swift"},
                                           {Code{std::nullopt, "x"}, "c:3:"},
                                           {Quote{std::string(40, 'q')}, "q:3:" + std::string(32, 'q')},
                                           {Table{{"a", "b"}, {}}, "t:3"},
                                           {Math{"x^2"}, "m:3:x^2"},
                                           {Image{"alt", "/a.png"}, "i:3:/a.png"},
                                           {Document{"alt", "/a.pdf"}, "d:3:/a.pdf"},
                                           {Divider{}, "hr:3"}})
        EXPECT_EQ(blockIdentity(c.block, 3), c.identity);
    // A paragraph that grows at its end keeps its identity once its first 48 characters are there.
    EXPECT_EQ(blockIdentity(Paragraph{long64}, 0), blockIdentity(Paragraph{long64 + " more"}, 0));
}

TEST(MarkdownView, DisplayMathListItems) {
    struct Case {
        std::string text;
        bool math;
    };
    // Display delimiters around the item count even after leading spaces, and so does a bare \frac
    // in the middle of prose. The same \frac inside inline math or backticks does not.
    for (const auto& c : std::vector<Case>{{"$$x^2$$", true},
                                           {"  \\[ a \\]", true},
                                           {"\\frac{1}{2}", true},
                                           {"ratio \\frac{a}{b} of parts", true},
                                           {"Half: $\\frac{1}{2}$", false},
                                           {"Half: \\(\\frac{1}{2}\\)", false},
                                           {"use `\\frac` here", false},
                                           {"plain item", false}})
        EXPECT_EQ(looksLikeDisplayMath(c.text), c.math) << c.text;
}

TEST(MarkdownView, ResolvedBlocksParseShortTextsAtOnceAndWaitForLongOnes) {
    // The two-byte character at the end tells characters from bytes: a limit counted in bytes
    // would already refuse this text.
    const std::string atLimit = std::string(7999, 'a') + "\xC3\xA9";
    EXPECT_EQ(resolvedBlocks(atLimit, std::nullopt, std::nullopt), parseBlocks(atLimit))
        << "8000 characters (8001 bytes) are parsed at once";

    // One character over the limit and nothing cached, so the result is empty and no parse is run
    // in the call.
    const std::string overLimit = std::string(8001, 'b');
    EXPECT_TRUE(resolvedBlocks(overLimit, std::nullopt, std::nullopt).empty());
    std::vector<MDBlock> earlier{Paragraph{"earlier"}};
    EXPECT_EQ(resolvedBlocks(overLimit, std::string("older text"), earlier), earlier)
        << "a growing long text shows the blocks of the previous parse";
    EXPECT_TRUE(resolvedBlocks(overLimit, std::string("older text"), std::vector<MDBlock>{}).empty());
    // Parsing "# short" would give a heading, so getting this paragraph back proves that the
    // cached blocks were used.
    std::vector<MDBlock> current{Paragraph{"cached"}};
    EXPECT_EQ(resolvedBlocks("# short", std::string("# short"), current), current)
        << "the cache wins while it was made for this very text";
}

} // namespace
