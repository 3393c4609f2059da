#include "Printing.hpp"
#include "RichText/BlockParser.hpp"
#include "RichText/IncrementalBlockParser.hpp"
#include "Support/SharedText.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrune;
using namespace kestrune::TWMarkdownText;

namespace {

struct StreamCase {
    const char* fixture;
    std::size_t deltaSize;
};

class StreamingEquivalence : public ::testing::TestWithParam<StreamCase> {};

// After every delta the incremental blocks equal one parse of the text so far, and the blocks before
// the reported first change are the ones of the previous delta.
TEST_P(StreamingEquivalence, IncrementalBlocksEqualOneParseAfterEveryDelta) {
    const auto& c = GetParam();
    const std::string text = testkit::readFixture(std::string("richtext/") + c.fixture);
    IncrementalBlockParser parser;
    std::vector<MDBlock> previous;
    for (std::size_t at = 0; at < text.size(); at += c.deltaSize) {
        auto change = parser.append(text.substr(at, c.deltaSize));
        const std::string soFar = text.substr(0, at + c.deltaSize);
        const auto expected = parseBlocks(soFar);
        ASSERT_EQ(parser.blocks(), expected) << "after " << soFar.size() << " bytes:\n"
                                             << testkit::describe(parser.blocks()) << "expected:\n"
                                             << testkit::describe(expected);
        ASSERT_LE(change.firstChanged, previous.size());
        for (std::size_t k = 0; k < change.firstChanged; ++k)
            ASSERT_EQ(parser.blocks()[k], previous[k])
                << "block " << k << " changed before " << change.firstChanged;
        previous = parser.blocks();
    }
}

std::vector<StreamCase> streamCases() {
    std::vector<StreamCase> cases;
    for (const char* fixture :
         {"streaming-lists.md", "streaming-late-table.md", "streaming-math.md", "streaming-fence.md",
          "streaming-crlf.md", "streaming-multibyte.md", "streaming-open-blocks.md"}) {
        cases.push_back({fixture, 20});
        cases.push_back({fixture, 1});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StreamingEquivalence, ::testing::ValuesIn(streamCases()),
                         [](const auto& info) {
                             std::string name = info.param.fixture;
                             name = name.substr(0, name.find('.'));
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name + "_by_" + std::to_string(info.param.deltaSize);
                         });

// A long table, list, quote or paragraph still streaming is read again only from the line before the
// old last one, not from its first line: each piece costs the same however long the block has grown.
TEST(IncrementalBlockParser, AnOpenBlockIsReadAgainOnlyFromItsLastLines) {
    auto repeated = [](std::string head, const std::string& line, std::string tail = {}) {
        for (int i = 0; i < 300; ++i)
            head += line + std::to_string(i) + "\n";
        return head + tail;
    };
    const std::vector<std::pair<const char*, std::string>> cases{
        {"table", repeated("| a | b |\n|---|---|\n", "| cell | value ")},
        {"list", repeated("", "- item and `code` ")},
        {"list with continuations", repeated("- first\n", "  more of the first ")},
        {"quote", repeated("", "> quoted ")},
        {"paragraph", repeated("", "words and more words ")},
        {"math as a paragraph", repeated("$$\n", "x^2 + y^2 = z_", "$$\n")},
    };
    for (const auto& [name, text] : cases) {
        IncrementalBlockParser parser;
        std::size_t lineEnds = 0;
        for (std::size_t at = 0; at < text.size(); at += 20) {
            const std::string_view piece = std::string_view(text).substr(at, 20);
            auto change = parser.append(piece);
            // Past the lines an opening "$$" looks ahead, the block is taken up at its last lines.
            if (lineEnds > 45) {
                ASSERT_GE(change.firstLineRead + 1, lineEnds) << name << " at byte " << at;
            }
            lineEnds += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
        }
        EXPECT_EQ(parser.blocks(), parseBlocks(text)) << name;
    }
}

// A table still streaming is made again from the one handed out before without copying it: a piece
// shares every row but those of the last chunk, and the table handed out before stays as it was.
TEST(IncrementalBlockParser, AGrowingTableSharesTheRowsItHad) {
    std::string text = "| n | state |\n|---|---|\n";
    for (int row = 0; row < 1000; ++row)
        text += "| " + std::to_string(row) + " | ok |\n";
    IncrementalBlockParser parser;
    parser.append(text + "| 1000 | o");
    const TableBody before = std::get<Table>(parser.blocks().at(0)).rows;
    parser.append("k |\n| 1001 | fail |\n");
    const TableBody& after = std::get<Table>(parser.blocks().at(0)).rows;
    EXPECT_EQ(after.size(), 1002u);
    EXPECT_GE(after.sharedRows(before), 1000 - TableBody::rowsPerChunk);
    EXPECT_EQ(after.cell(1000, 1), "ok");
    EXPECT_EQ(after.cell(1001, 1), "fail");
    EXPECT_EQ(before.size(), 1001u);
    EXPECT_EQ(before.cell(1000, 1), "o");
}

TEST(IncrementalBlockParser, LateSeparatorTurnsTheParagraphIntoATable) {
    IncrementalBlockParser parser;
    parser.append("Results:\n| a | b |\n");
    EXPECT_EQ(parser.blocks(), (std::vector<MDBlock>{Paragraph{"Results: | a | b |"}}));
    auto change = parser.append("|---|---|\n");
    EXPECT_EQ(change.firstChanged, 0u);
    EXPECT_EQ(parser.blocks(), (std::vector<MDBlock>{Paragraph{"Results:"}, Table{{"a", "b"}, {}}}));
}

TEST(IncrementalBlockParser, CarriageReturnAtTheEndOfADeltaIsOneLineEnd) {
    IncrementalBlockParser parser;
    parser.append("```\ncode\r");
    EXPECT_EQ(parser.blocks(), parseBlocks("```\ncode\r"));
    parser.append("\nmore");
    EXPECT_EQ(parser.blocks(), (std::vector<MDBlock>{Code{std::nullopt, "code\nmore"}}));
    parser.append("\r");
    parser.append("x");
    EXPECT_EQ(parser.blocks(), (std::vector<MDBlock>{Code{std::nullopt, "code\nmore\nx"}}));
}

TEST(IncrementalBlockParser, OpenFenceGrowsWithoutTouchingEarlierBlocks) {
    IncrementalBlockParser parser;
    parser.append("# Title\n\nIntro\n```js\nconst a = 1;\n");
    for (int i = 0; i < 50; ++i) {
        auto change = parser.append("a");
        EXPECT_EQ(change.firstChanged, 2u);
    }
    auto change = parser.append("\n```\nafter");
    EXPECT_EQ(change.firstChanged, 2u);
    EXPECT_EQ(parser.blocks(),
              parseBlocks("# Title\n\nIntro\n```js\nconst a = 1;\n" + std::string(50, 'a') + "\n```\nafter"));
}

// The parser keeps the text it is given and reads it where it stands, however it grows: a long answer
// is held once. Only a "\r" needs a text of its own, with its line ends normalised.
TEST(IncrementalBlockParser, TheTextGivenIsHeldOnceUntilACarriageReturnComes) {
    std::string table = "| n | state |\n|---|---|\n";
    for (int row = 0; row < 1000; ++row)
        table += "| " + std::to_string(row) + " | ok |\n";
    IncrementalBlockParser parser;
    for (const SharedText& text : {SharedText(table), SharedText(table + "| 1000 | fail |\n")}) {
        parser.update(text);
        EXPECT_TRUE(parser.source().sharesBufferWith(text));
        EXPECT_EQ(parser.parsedText().data(), text.data());
        EXPECT_EQ(parser.blocks(), parseBlocks(text));
    }
    const SharedText withCarriageReturn = parser.source() + "| 1001 | ok |\r\n| 1002 | ok |\r";
    parser.update(withCarriageReturn);
    EXPECT_TRUE(parser.source().sharesBufferWith(withCarriageReturn));
    EXPECT_EQ(parser.parsedText(), table + "| 1000 | fail |\n| 1001 | ok |\n| 1002 | ok |\n");
    EXPECT_EQ(parser.blocks(), parseBlocks(withCarriageReturn));
    parser.update(withCarriageReturn + "\n| 1003 | ok |");
    EXPECT_EQ(parser.blocks(), parseBlocks(withCarriageReturn + "\n| 1003 | ok |"));
}

TEST(IncrementalBlockParser, UpdateStartsOverWhenTheTextIsNotAContinuation) {
    IncrementalBlockParser parser;
    parser.update("# One\n\ntwo");
    auto change = parser.update("# One\n\ntwo three");
    EXPECT_EQ(change.firstChanged, 1u);
    change = parser.update("- replaced");
    EXPECT_EQ(change.firstChanged, 0u);
    EXPECT_EQ(parser.blocks(), (std::vector<MDBlock>{List{{MDListItem{"replaced"}}, false}}));
}

} // namespace
