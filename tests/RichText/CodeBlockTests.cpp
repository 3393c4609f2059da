/*
 * Checks how the text of a code block is turned into what is shown: links in plain output, the
 * coloured or plain body, the state of the copy button, and the choice between a card and a
 * copyable block. The body tests pass a key and a cached body by hand, so no background work is
 * involved. The choice tests need real files, because the same path gives a different result when
 * nothing is there.
 */
#include "Printing.hpp"
#include "RichText/CodeBlock.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using kestrune::testkit::TempDir;

namespace {

TEST(LinkifiedCodeText, OnlyBareAddressesBecomeLinks) {
    const std::string output = "wrote __init__.py and a*b*c, see https://x.org/docs. `x` [a](b)";
    AttributedText linked = linkifiedCodeText("wrote __init__.py and a*b*c, see https://x.org/docs.");
    EXPECT_EQ(linked.text, "wrote __init__.py and a*b*c, see https://x.org/docs.");
    // The span is a half-open byte range: 33 bytes precede the address, which is 18 long, so it
    // ends at 51. The full stop after it stays outside the link.
    EXPECT_EQ(linked.spans, (std::vector<TextSpan>{{33, 51, SpanStyle::link, "https://x.org/docs"}}));
    EXPECT_EQ(linkifiedCodeText(output).text, output) << "markers, code and links are written out";
}

TEST(CopyableCodeBlock, BodyKeyAndShownBody) {
    using namespace TWCopyableCodeBlock;
    const std::string key = bodyKey("let a = 1", "swift", false);
    EXPECT_TRUE(key.ends_with("-swift-false")) << key;
    EXPECT_NE(key, bodyKey("let a = 1", "Swift", false)) << "a new language restarts the colouring";
    // Cutting at the first dash drops the part that depends on the text. With no language its
    // place stays empty between two dashes, hence "--true".
    EXPECT_EQ(bodyKey("x", std::nullopt, true).substr(bodyKey("x", std::nullopt, true).find('-')), "--true");

    // The cache pairs a body with the key it was made for. The next two lines ask for the same
    // text, which matches the key, and then for a changed one, which must not show the old body.
    BodyCache cache{key, makeBody("let a = 1", "swift", false)};
    EXPECT_TRUE(std::holds_alternative<HighlightedCode>(shownBody("let a = 1", "swift", false, cache)));
    EXPECT_EQ(shownBody("let a = 2", "swift", false, cache), CodeBody(AttributedText::plain("let a = 2")))
        << "a changed text shows plain until its own colouring arrives";
}

TEST(CopyableCodeBlock, CopyNeedsTextAndNoPlaceholder) {
    using namespace TWCopyableCodeBlock;
    struct Case {
        std::string text;
        bool placeholder;
        bool enabled;
    };
    // Blank space around real text does not disable copying, but text made only of blank space
    // does.
    for (const auto& c :
         std::vector<Case>{{"\n  code  \n", false, true}, {" \n\t", false, false}, {" ", true, false}}) {
        EXPECT_EQ(copyEnabled(c.text, c.placeholder), c.enabled) << c.text;
    }
    EXPECT_EQ(copyHelpText(true), "Copy block to clipboard");
    EXPECT_EQ(copyHelpText(false), "Nothing to copy");
    EXPECT_EQ(copyButtonOpacity(false), 0.35);
    EXPECT_EQ(copyLabel(true), "Copied");
    EXPECT_EQ(copyLabel(false), "Copy");
}

TEST(CodeBlockChoice, PathsThatAreThereAndAddressesBecomeCards) {
    using Kind = CodeBlockChoice::Kind;
    // Owns the folder the paths below point into, so it has to outlive each choice made from them.
    TempDir folder;
    const std::string report = (folder.path() / "report.pdf").string();
    const std::string notes = (folder.path() / "notes.txt").string();
    folder.write("report.pdf", "%PDF-1.4\n");
    folder.write("notes.txt", "hello notes\n");
    // The spaces and the line break around the path must be ignored: the url holds the bare path.
    auto pdf = codeBlockChoice("  " + report + " \n");
    EXPECT_EQ(pdf.kind, Kind::documentCard);
    EXPECT_EQ(pdf.title, "report.pdf");
    EXPECT_EQ(pdf.url->path, report);
    EXPECT_EQ(codeBlockChoice(notes).kind, Kind::linkCard);

    // A search hit names a file that is there but is not itself a path; nor is a file that is not there.
    EXPECT_EQ(codeBlockChoice(notes + ":1:hello notes").kind, Kind::copyableBlock);
    EXPECT_EQ(codeBlockChoice((folder.path() / "gone.pdf").string()).kind, Kind::copyableBlock);

    auto web = codeBlockChoice("https://example.com/page");
    EXPECT_EQ(web, (CodeBlockChoice{Kind::linkCard, std::nullopt, "https://example.com/page"}));
    EXPECT_EQ(codeBlockChoice("https://example.com/paper.pdf").kind, Kind::documentCard);
    EXPECT_EQ(codeBlockChoice("https://example.com/a.png").kind, Kind::documentCard)
        << "pictures have a card too";
    // Two paths on two lines are not one path, so they stay a block.
    EXPECT_EQ(codeBlockChoice("/tmp/a\n/tmp/b").kind, Kind::copyableBlock);
    EXPECT_EQ(codeBlockChoice("ls -la").kind, Kind::copyableBlock);
}

} // namespace
