#include "Engine/Publishing/TurnNotificationText.hpp"

#include "Support/Text.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using namespace TurnNotificationText;

struct Case {
    std::string input;
    std::string expected;
};

TEST(TurnNotificationText, CleanTitleIsOneShortLine) {
    const std::string sixty = "Refactor the session list so it keeps rows stable on updates";
    ASSERT_EQ(graphemeCount(sixty), 60u);
    const Case cases[] = {
        {sixty, "Refactor the session list so it keeps rows st…"},
        {"", "Kestrune"},
        {" \n\t ", "Kestrune"},
        {"**  **", "Kestrune"},
        {"Fix  the\n**build**", "Fix the build"},
        {"[Docs](http://x) and ![pic](a.png)", "Docs and pic"},
        // 48 characters stay whole; 49 are cut, and blanks before the cut go.
        {std::string(48, 'a'), std::string(48, 'a')},
        {std::string(44, 'a') + "  " + std::string(4, 'b'), std::string(44, 'a') + "…"},
        // Characters, not bytes.
        {std::string(24, 'x') +
             "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
             "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
         std::string(24, 'x') +
             "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
             "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleanTitle(c.input), c.expected) << c.input;
    }
    EXPECT_EQ(graphemeCount(cleanTitle(sixty)), 46u);
}

TEST(TurnNotificationText, FirstSentenceNeedsMoreThanElevenCharacters) {
    const Case cases[] = {
        // 12 characters before the mark: the sentence with ".".
        {"Fixed the bug! Then I ran the tests.", "Fixed the bug."},
        {"  Rebuilt it all? yes  ", "Rebuilt it all."},
        // 11 characters: the whole text.
        {"Fixed a bug. Then I ran the tests.", "Fixed a bug. Then I ran the tests."},
        {"Done. All green.", "Done. All green."},
        // No mark: the text as it is, without a ".".
        {"Refactored the parser", "Refactored the parser"},
        {"One sentence only.", "One sentence only."},
        {" \n ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstSentence(c.input), c.expected) << c.input;
    }
}

TEST(TurnNotificationText, PreviewIsTheFirstSentenceCutAtAWord) {
    std::string long300;
    while (graphemeCount(long300) < 300) {
        long300 += "word ";
    }
    long300.resize(300);
    const std::string preview = previewText(long300);
    EXPECT_LE(graphemeCount(preview), 160u);
    EXPECT_TRUE(preview.ends_with("word…")) << preview;
    EXPECT_EQ(preview, trimmed(long300.substr(0, 154)) + "…");

    // No space past character 40: the 159 characters are kept.
    const std::string spaceEarly = std::string(30, 'a') + " " + std::string(269, 'b');
    EXPECT_EQ(previewText(spaceEarly), spaceEarly.substr(0, 159) + "…");

    const Case cases[] = {
        {"```swift\nlet x = 1\n```", ""},
        {"```\ncode\n```\n\n```\nmore\n```", ""},
        {"", ""},
        // A short confirmation: the whole stripped reply, cut to 160.
        {"All set. I updated `main.cpp` and **ran** the tests.",
         "All set. I updated main.cpp and ran the tests."},
        {"# Summary\n\nThe build now passes on every target. More below.",
         "Summary The build now passes on every target."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(previewText(c.input), c.expected) << c.input;
    }
}

// `line` over and over, to `bytes` at least.
std::string repeated(std::string_view line, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + line.size());
    while (out.size() < bytes) {
        out += line;
    }
    return out;
}

// The preview reads only the reply's start: the same start followed by 30 MB or by nothing gives the
// same preview, whatever markdown lies across the end of what is read.
TEST(TurnNotificationText, PreviewReadsOnlyTheStartOfALongReply) {
    const std::string tail =
        repeated("- **item** with `code` and [a link](https://x.y)\n", 30u << 20) + "```\nAll tests pass.\n";
    const std::string tableRow = "| file | lines |\n";
    // Characters of two bytes, and of two code points.
    const std::string wideWord = "w\u00f6rd e\u0301 ";
    const Case cases[] = {
        // The first line decides.
        {"Fixed the flaky upload test. It passed 50 runs.\n", "Fixed the flaky upload test."},
        // A code block open across the end of what is read is left out, not shown as text.
        {"Here is the patch:\n```diff\n" + repeated("+ let x = 1\n", 100'000), "Here is the patch:"},
        // A long table first is read past, to the words after it.
        {repeated(tableRow, 2'000 * tableRow.size()) + "All tests pass on every target.\n",
         "All tests pass on every target."},
        // One line with no break: cut between characters, markers across the cut dropped.
        {"**Done** " + repeated(wideWord, 100'000) + "**",
         previewText("**Done** " + repeated(wideWord, 2'000) + "**")},
    };
    for (const Case& c : cases) {
        const std::string preview = previewText(c.input);
        EXPECT_EQ(preview, c.expected) << c.input.substr(0, 80);
        EXPECT_EQ(previewText(c.input + tail), preview) << c.input.substr(0, 80);
    }
}

TEST(TurnNotificationText, StripMarkdownLeavesOnePlainLine) {
    const Case cases[] = {
        {"| a | b |\n|---|---|\n| 1 | 2 |\nAfter the table", "After the table"},
        {"## Heading text\nBody", "Heading text Body"},
        {"#No space heading", "No space heading"},
        {"- one\n* two\n+ three\n12. four", "• one • two • three • four"},
        {"> quoted words", "quoted words"},
        {"Above\n\n---\n* * *\n___\n- - -\nBelow", "Above Below"},
        {"See [the guide](https://x.y/z) now", "See the guide now"},
        {"![diagram](a.png) shows it", "diagram shows it"},
        {"**bold** __strong__ *it* _em_ ~~gone~~", "bold strong it em gone"},
        {"first\r\nsecond\rthird", "first second third"},
        {"para one\n\n\n  para two  ", "para one para two"},
        {"Run `make test` here", "Run make test here"},
        {"before ```x``` after", "before after"},
        {"-", ""},
        {"+ ~~", "•"},
        // "-**" is a rule, however it began.
        {"- **", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stripMarkdown(c.input), c.expected) << c.input;
    }
    EXPECT_EQ(stripInlineMarkdown("a  **b**\n c"), "a b c");
    EXPECT_EQ(stripInlineMarkdown("**unclosed and __also ~~this"), "unclosed and also this");
}

TEST(TurnNotificationText, TableLines) {
    const std::pair<std::string, bool> cases[] = {
        {"| a | b |", true}, {"a | b | c", true}, {"|---|", true},  {"---", true},
        {":--:", true},      {"| - |", true},     {"a | b", false}, {"| a", false},
        {"::", false},       {"", false},         {"text", false},  {"- item", false},
    };
    for (const auto& [line, table] : cases) {
        EXPECT_EQ(isTableLine(line), table) << line;
    }
}

TEST(TurnNotificationText, OutcomeWords) {
    EXPECT_EQ(outcomeTexts(TurnNotificationService::Outcome::completed).titleLabel, "Done");
    EXPECT_EQ(outcomeTexts(TurnNotificationService::Outcome::failed).defaultBody,
              "The agent hit an error. Open the session for details.");
    EXPECT_EQ(outcomeTexts(TurnNotificationService::Outcome::needsInput).subtitle, "Waiting for you");
}

} // namespace
} // namespace kestrune
