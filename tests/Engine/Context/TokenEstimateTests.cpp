/*
 * Checks the token estimates for text, images, messages and whole conversations, and the
 * context-window figures used to decide when to compact. The estimates build on each other:
 * characters give tokens, a message adds up its parts, and a total adds fixed overheads. All of it
 * is integer arithmetic on exact expected values, so a change to a constant or to rounding shows
 * up here.
 */
#include "Engine/Context/ModelContextWindow.hpp"
#include "Engine/Context/TokenEstimate.hpp"
#include "Engine/EngineTestSupport.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

TEST(TokenEstimate, CharacterTokensRoundUpAndNeverReachZero) {
    // Four characters make a token and a started group counts in full, so 5 gives 2. Zero
    // characters still cost 1.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases{
        {0, 1}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {400'000, 100'000},
    };
    for (const auto& [characters, tokens] : cases)
        EXPECT_EQ(TokenEstimate::characterTokens(characters), tokens) << characters;
}

TEST(TokenEstimate, ImagesCostByKindAndSize) {
    // A data URL of 300 characters costs 1,300, and the cost stops at 40,000, already reached at
    // 200,000 characters. Other URLs, even an empty one, cost a flat 800.
    const std::vector<std::pair<std::string, std::int64_t>> cases{
        {"data:" + std::string(295, 'A'), 1'300},
        {"data:" + std::string(199'995, 'A'), 40'000},
        {"data:" + std::string(5'000'000, 'A'), 40'000},
        {"https://example.com/cat.png", 800},
        {"", 800},
    };
    for (const auto& [url, tokens] : cases)
        EXPECT_EQ(TokenEstimate::imageTokens(url), tokens) << url.size();
}

TEST(TokenEstimate, MessageCountsEveryPartOnce) {
    ConversationMessage empty;
    ConversationMessage fiveCharacters = userMessage("hello");
    ConversationMessage emptyThinking = assistantMessage("hello");
    // Thinking that is set but empty still costs the minimum of 1, on top of 2 for the text.
    emptyThinking.thinking = "";
    ConversationMessage bareCall = assistantMessage("", {toolCall("", "", "")});
    // The part repeats the message text, so it must not be counted twice.
    ConversationMessage echoedInPart = userMessage("look", {MessageContentPart::text("look")});
    ConversationMessage withImage =
        userMessage("", {MessageContentPart::imageURL("data:" + std::string(295, 'A')),
                         MessageContentPart::imageURL("https://example.com/a.png")});
    // Counts characters, not bytes: five two-byte letters and one emoji family are six characters.
    ConversationMessage multiByte = userMessage("ééééé👨\u200d👩\u200d👧");
    const std::vector<std::pair<ConversationMessage, std::int64_t>> cases{
        {empty, 1},        {fiveCharacters, 2},          {emptyThinking, 3}, {bareCall, 1 + 9},
        {echoedInPart, 1}, {withImage, 1 + 1'300 + 800}, {multiByte, 2},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(TokenEstimate::message(cases[i].first), cases[i].second) << "case " << i;
}

TEST(TokenEstimate, TotalAddsMessageAndListOverhead) {
    EXPECT_EQ(TokenEstimate::total({}), 512);
    EXPECT_EQ(TokenEstimate::total(std::vector{ConversationMessage{}}), 517);
    // A conversation costs 512 once and 4 for each message, so an empty message makes 512 + 1 + 4
    // = 517.
    EXPECT_EQ(
        TokenEstimate::total(std::vector{userMessage("hello"), assistantMessage("", {toolCall("", "", "")})}),
        512 + (2 + 4) + (10 + 4));
}

TEST(ModelContextWindow, WindowByModelFamily) {
    // The family is found in any letter case and need not open the id. Ids that match no larger
    // family, the empty one included, get 128,000.
    const std::vector<std::pair<std::string, std::int64_t>> cases{
        {"ZORI-4-FAST", 500'000},   {"my-zori-build-x", 500'000}, {"zori-3-mini", 131'072},
        {"zori-2-vision", 131'072}, {"zori-1", 128'000},          {"", 128'000},
    };
    for (const auto& [id, window] : cases)
        EXPECT_EQ(ModelContextWindow::tokens(id), window) << id;
}

TEST(ModelContextWindow, ReserveAndAutoCompactTarget) {
    // Both rows fit the larger of the output limit and 4,096, plus 6,000: 8,192 gives 14,192.
    EXPECT_EQ(ModelContextWindow::reservedTokens(1'000), 10'096);
    EXPECT_EQ(ModelContextWindow::reservedTokens(8'192), 14'192);
    struct Case {
        std::string model;
        std::int64_t maxOutput;
        std::int64_t percent;
        std::int64_t target;
    };
    // The target is the percentage of the window less the reserve, rounded down: 128,000 - 14,192
    // = 113,808, and 85 percent of that is 96,736.
    const std::vector<Case> cases{
        {"zori-4", 8'192, 85, 412'936},
        {"other", 8'192, 85, 96'736},
        // 30 counts as 50 and 120 as 95.
        {"other", 8'192, 30, 56'904},
        {"other", 8'192, 50, 56'904},
        {"other", 8'192, 120, 108'117},
        // Usable falls to its floor of 8,000.
        {"other", 200'000, 85, 6'800},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelContextWindow::autoCompactTarget(c.model, c.maxOutput, c.percent), c.target)
            << c.model << " " << c.maxOutput << " " << c.percent;
}

} // namespace
