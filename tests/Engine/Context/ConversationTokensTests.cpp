/*
 * Checks that ConversationTokens, which keeps a running token count, agrees with a full
 * TokenEstimate::total after each kind of change to a conversation. The cycle is to ask counted
 * how many leading messages still hold, count the rest, and hand the result to keep with the
 * edition it was based on. That edition lets counting happen apart from the shared state, because
 * a count overtaken by a change can be turned down.
 */
#include "Engine/Context/ConversationTokens.hpp"

#include "Engine/Context/TokenEstimate.hpp"
#include "Engine/EngineTestSupport.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// The result depends on the arguments alone, so a longer list begins with the same messages as a
// shorter one of the same prefix. The tests rely on this to grow a conversation from its tail. The
// system message is included in the count.
std::vector<ConversationMessage> numbered(std::size_t count, std::string prefix = "m") {
    std::vector<ConversationMessage> messages{systemMessage("rules", prefix + "-system")};
    for (std::size_t i = 1; i < count; ++i) {
        ConversationMessage message =
            i % 2 ? userMessage(multiByteText(i * 7)) : assistantMessage(std::string(i * 13, 'a'));
        message.id = prefix + std::to_string(i);
        messages.push_back(std::move(message));
    }
    return messages;
}

// Counts what `counted` says is missing, as the session does outside its lock.
void catchUp(ConversationTokens& tokens, const std::vector<ConversationMessage>& messages) {
    // When nothing is new, from equals the size and the span is empty. Calling keep still matters
    // then, as after a cut to 9 messages the total must shrink to those 9.
    const std::size_t from = tokens.counted(messages);
    const std::span<const ConversationMessage> fresh = std::span(messages).subspan(from);
    tokens.keep(messages, from, tokens.edition(), fresh, ConversationTokens::count(fresh));
}

TEST(ConversationTokens, CountsOnlyWhatJoinedAndFollowsReplacedCutAndRewrittenConversations) {
    ConversationTokens tokens;
    std::vector<ConversationMessage> messages = numbered(20);
    EXPECT_EQ(tokens.counted(messages), 0u);
    catchUp(tokens, messages);
    EXPECT_EQ(tokens.total(), TokenEstimate::total(messages));

    const std::vector<ConversationMessage> grown = numbered(26);
    messages.insert(messages.end(), grown.begin() + 20, grown.end());
    EXPECT_EQ(tokens.counted(messages), 20u) << "only the new messages are counted";
    catchUp(tokens, messages);
    EXPECT_EQ(tokens.total(), TokenEstimate::total(messages));

    struct Case {
        const char* name;
        std::vector<ConversationMessage> next;
        std::size_t stillCounted;
    };
    std::vector<ConversationMessage> cut(messages.begin(), messages.begin() + 9);
    std::vector<ConversationMessage> rewrittenLast = messages;
    rewrittenLast.back().content += " and more";
    const std::vector<Case> cases{
        {"cut to a prefix", cut, 9},
        {"replaced by another conversation", numbered(30, "other"), 0},
        {"replaced by a shorter one", numbered(3, "other"), 0},
        {"the last counted message rewritten", rewrittenLast, 0},
        {"emptied", {}, 0},
    };
    for (const Case& c : cases) {
        // Each case works on a copy, so each starts from the same 26 counted messages.
        ConversationTokens copy = tokens;
        EXPECT_EQ(copy.counted(c.next), c.stillCounted) << c.name;
        catchUp(copy, c.next);
        EXPECT_EQ(copy.total(), TokenEstimate::total(c.next)) << c.name;
    }

    // A message rewritten in place (same bytes, fewer characters) by its owner while it was being
    // counted: the count read before is not kept.
    const std::vector<ConversationMessage> more = numbered(28);
    messages.insert(messages.end(), more.begin() + 26, more.end());
    const std::size_t from = tokens.counted(messages);
    ASSERT_EQ(from, 26u);
    // The edition and a copy of the new messages are taken before the rewrite, as a counter
    // working on its own snapshot would hold them.
    const std::uint64_t edition = tokens.edition();
    const std::vector<ConversationMessage> read(messages.begin() + 26, messages.end());
    std::string rewritten;
    // Message 26 holds 338 one-byte letters, so 169 two-byte ones fill the same bytes. A
    // comparison of byte sizes would miss the change, yet the estimate for the text falls from 85
    // tokens to 43.
    while (rewritten.size() < messages[26].content.size())
        rewritten += "é";
    ASSERT_EQ(rewritten.size(), messages[26].content.size());
    messages[26].content = rewritten;
    tokens.forgetFrom(26);
    // This hands in the outdated count, and the next line shows that it was turned down: 26
    // messages stay counted, not 28.
    tokens.keep(messages, from, edition, read, ConversationTokens::count(read));
    EXPECT_EQ(tokens.counted(messages), 26u);
    catchUp(tokens, messages);
    EXPECT_EQ(tokens.total(), TokenEstimate::total(messages));
    EXPECT_EQ(ConversationTokens::of(messages).total(), TokenEstimate::total(messages));
}

} // namespace
