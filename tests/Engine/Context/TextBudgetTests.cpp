/*
 * Checks how TextBudget::truncate cuts tool output: text within the budget stays as it is, and
 * longer text keeps its head and tail around a marker that states the number of characters left
 * out. The helper parse takes such a result apart again, so each piece can be compared with the
 * ends of the original text.
 */
#include "Engine/Context/TextBudget.hpp"
#include "Engine/EngineTestSupport.hpp"
#include "Support/Text.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

struct Cut {
    std::string head;
    std::string omitted;
    std::string tail;
};

// Splits a truncated text at its marker.
Cut parse(const std::string& text) {
    const std::string opening = "\n\n… [truncated ";
    const std::string closing = " chars of tool output for context budget] …\n\n";
    const std::size_t start = text.find(opening);
    const std::size_t end = text.find(closing);
    if (start == std::string::npos || end == std::string::npos)
        return {};
    return {text.substr(0, start), text.substr(start + opening.size(), end - start - opening.size()),
            text.substr(end + closing.size())};
}

TEST(TextBudget, TextWithinBudgetIsUnchanged) {
    EXPECT_EQ(TextBudget::truncate(std::string(100, 'x'), 100), std::string(100, 'x'));
    EXPECT_EQ(TextBudget::truncate(multiByteText(100), 100), multiByteText(100));
    // An empty text fits even a budget of zero, so no marker is added.
    EXPECT_EQ(TextBudget::truncate("", 0), "");
}

TEST(TextBudget, KeepsHeadAndTailAndCountsWhatWasLeftOut) {
    struct Case {
        std::string text;
        std::int64_t budget;
        std::size_t head;
        std::size_t tail;
        std::string omitted;
    };
    // The head is two thirds of the budget and the tail a quarter, both rounded down: 100 gives 66
    // and 25, and 101 - 91 leaves 10 omitted. The marker's own length is not part of that number.
    const std::vector<Case> cases{
        {std::string(101, 'x'), 100, 66, 25, "10"},
        {std::string(60'001, 'x'), 60'000, 40'000, 15'000, "5001"},
        {multiByteText(101), 100, 66, 25, "10"},
        {multiByteText(1'000), 12, 8, 3, "989"},
    };
    for (const Case& c : cases) {
        const Cut cut = parse(TextBudget::truncate(c.text, c.budget));
        EXPECT_EQ(graphemeCount(cut.head), c.head) << c.budget;
        EXPECT_EQ(graphemeCount(cut.tail), c.tail) << c.budget;
        EXPECT_EQ(cut.omitted, c.omitted) << c.budget;
        // Whole characters only: the pieces are exactly the ends of the original.
        EXPECT_EQ(cut.head, graphemePrefix(c.text, c.head));
        EXPECT_EQ(cut.tail, graphemeSuffix(c.text, c.tail));
    }
}

} // namespace
