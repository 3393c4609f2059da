/*
 * Checks the light pass, the step that shortens messages one by one without removing any. Long
 * texts lose their middle, at limits that depend on the role and on the aggressive flag, and long
 * user text is left whole. Inline images stay only in the parts of one message, the latest that
 * carries any; elsewhere they are replaced by a short text or counted in a note.
 */
#include "Engine/Compaction/CompactionEngine.hpp"
#include "Engine/EngineTestSupport.hpp"
#include "Support/Text.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

const std::string screenshot = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAA";
const std::string remoteImage = "https://example.com/diagram.png";

// Repeats the engine's wording, so a change there has to be made here too. The count is of removed
// characters: a result of 70,000 keeps 40,000 and 15,000, leaving 15,000 to report.
std::string toolMarker(std::int64_t omitted) {
    return "\n\n… [truncated " + std::to_string(omitted) + " chars of tool output for context budget] …\n\n";
}

TEST(LightPass, CutsLongTextsByRoleAndLimit) {
    // Each text but the user's is over the limit of its role, the system message by a single
    // character.
    ConversationMessage thinker = assistantMessage(std::string(45'000, 'a'));
    thinker.thinking = std::string(25'000, 't');
    const std::vector<ConversationMessage> conversation{systemMessage(std::string(80'001, 's')), thinker,
                                                        toolResult("c1", std::string(70'000, 'r')),
                                                        userMessage(std::string(100'000, 'u'))};

    const std::vector<ConversationMessage> normal = CompactionEngine::lightPass(conversation, false);
    ASSERT_EQ(normal.size(), 4u);
    EXPECT_EQ(normal[0].content, CompactionEngine::truncateMiddle(conversation[0].content, 80'000));
    EXPECT_EQ(normal[1].content, CompactionEngine::truncateMiddle(thinker.content, 40'000));
    EXPECT_EQ(*normal[1].thinking, CompactionEngine::truncateMiddle(*thinker.thinking, 20'000));
    EXPECT_EQ(normal[2].content, std::string(40'000, 'r') + toolMarker(15'000) + std::string(15'000, 'r'));
    // User text is never cut by the light pass.
    EXPECT_EQ(normal[3].content, conversation[3].content);

    const std::vector<ConversationMessage> aggressive = CompactionEngine::lightPass(conversation, true);
    // The system limit is 80,000 in both modes; those for answers and thinking are halved.
    EXPECT_EQ(aggressive[0].content, normal[0].content);
    EXPECT_EQ(aggressive[1].content, CompactionEngine::truncateMiddle(thinker.content, 20'000));
    EXPECT_EQ(*aggressive[1].thinking, CompactionEngine::truncateMiddle(*thinker.thinking, 10'000));
    EXPECT_EQ(aggressive[2].content, std::string(20'000, 'r') + toolMarker(42'500) + std::string(7'500, 'r'));
}

TEST(LightPass, TextsAtTheirLimitStay) {
    // The limits are inclusive and count characters, so multi-byte texts of 40,000 and 60,000
    // characters pass although they are longer in bytes.
    const std::vector<ConversationMessage> conversation{systemMessage(std::string(80'000, 's')),
                                                        assistantMessage(multiByteText(40'000)),
                                                        toolResult("c1", multiByteText(60'000))};
    EXPECT_EQ(CompactionEngine::lightPass(conversation, false), conversation);
}

TEST(LightPass, OnlyTheLatestImageMessageKeepsInlineImages) {
    const ConversationMessage earlier = userMessage(
        "first", {MessageContentPart::text("first " + screenshot + " end"),
                  MessageContentPart::imageURL(screenshot), MessageContentPart::imageURL(remoteImage)});
    const ConversationMessage later =
        userMessage("second " + screenshot,
                    {MessageContentPart::text("second"), MessageContentPart::imageURL(screenshot)});
    const std::vector<ConversationMessage> result =
        CompactionEngine::lightPass({earlier, assistantMessage("seen"), later}, false);

    ASSERT_EQ(result.size(), 3u);
    // Text keeps its place with the data replaced, and the remote image stays because it is only
    // an address. The note comes last and counts just the one inline image.
    const std::vector<MessageContentPart> earlierParts{
        MessageContentPart::text("first [image data omitted] end"), MessageContentPart::imageURL(remoteImage),
        MessageContentPart::text("[ 1 earlier image(s) omitted from context ]")};
    EXPECT_EQ(result[0].parts, earlierParts);
    const std::vector<MessageContentPart> laterParts{MessageContentPart::text("second"),
                                                     MessageContentPart::imageURL(screenshot)};
    EXPECT_EQ(result[2].parts, laterParts);
    // The content of every user message loses its inline data, the kept one's too.
    EXPECT_EQ(result[2].content, "second [image data omitted]");
}

TEST(LightPass, ContentWithImageDataMakesTheLatestImageMessage) {
    // The second message has no image parts, but the data in its content makes it the latest with
    // an image. The first therefore loses both its images, and as content is stripped in either
    // case, neither message keeps one.
    const ConversationMessage withParts =
        userMessage("", {MessageContentPart::imageURL(screenshot), MessageContentPart::imageURL(screenshot)});
    const ConversationMessage pasted = userMessage("pasted " + screenshot);
    const std::vector<ConversationMessage> result = CompactionEngine::lightPass({withParts, pasted}, false);
    const std::vector<MessageContentPart> dropped{
        MessageContentPart::text("[ 2 earlier image(s) omitted from context ]")};
    EXPECT_EQ(result[0].parts, dropped);
    EXPECT_EQ(result[1].content, "pasted [image data omitted]");
}

} // namespace
