/*
 * Tests the list of cards a session shows, first as it is edited live and then as it is rebuilt
 * from a conversation. The list is capped and looked up by id, and it hands out pointers to its
 * cards; a change puts a new card in place, so a snapshot taken earlier keeps the old one.
 * Rebuilding turns messages into cards, pairs tool calls with their results and sets kept cards
 * among them. keepIdentities then runs on the new list with the old one as its argument, to carry
 * unchanged cards over.
 */
#include "Engine/EngineTestSupport.hpp"

#include "Engine/FixedDate.hpp"
#include "Engine/Scrollback/CardStatus.hpp"
#include "Engine/Scrollback/Scrollback.hpp"
#include "Support/Uuid.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

using kestrune::testkit::now;

// The fixed creation date lets a test state a finishing time as an offset from now and expect
// exactly that offset as the elapsed time.
ScrollbackEntry entry(std::string id, ScrollbackEntryKind kind = ScrollbackEntryKind::assistant) {
    ScrollbackEntry card;
    card.id = std::move(id);
    card.kind = kind;
    card.createdAt = now;
    return card;
}

std::vector<std::string> ids(const Scrollback& scrollback) {
    std::vector<std::string> out;
    for (const Scrollback::Card& card : scrollback.cards())
        out.push_back(card->id);
    return out;
}

// Ids run from "1", so card n sits at index n - 1 as long as the cap has dropped nothing.
Scrollback numbered(std::size_t count) {
    Scrollback scrollback;
    for (std::size_t i = 1; i <= count; ++i)
        scrollback.append(entry(std::to_string(i)));
    return scrollback;
}

TEST(Scrollback, KeepsTheLast2000Cards) {
    Scrollback scrollback = numbered(2'000);
    // One card over the cap: the oldest, "1", goes.
    scrollback.append(entry("2001"));
    EXPECT_EQ(scrollback.size(), 2'000u);
    EXPECT_EQ(scrollback.cards().front()->id, "2");
    EXPECT_EQ(scrollback.cards().back()->id, "2001");

    // An insert obeys the cap too. The full list runs from "2" to "2001"; placing "early" before
    // "3" makes 2,001 cards, so "2" is dropped and "early" becomes the first.
    scrollback.insert(entry("early"), "3");
    EXPECT_EQ(scrollback.size(), 2'000u);
    EXPECT_EQ(scrollback.cards().front()->id, "early");

    std::vector<ScrollbackEntry> cached;
    for (int i = 0; i < 2'100; ++i)
        cached.push_back(entry("c" + std::to_string(i)));
    // Building from a stored list keeps its end: of c0 to c2099 the first 100 go, which leaves
    // c100 in front.
    const Scrollback fromCache(cached);
    EXPECT_EQ(fromCache.size(), 2'000u);
    EXPECT_EQ(fromCache.cards().front()->id, "c100");
}

TEST(Scrollback, InsertsBeforeACardOrAppends) {
    Scrollback scrollback = numbered(3);
    scrollback.insert(entry("x"), "2");
    // An unknown id does not lose the card; it goes to the end.
    scrollback.insert(entry("y"), "missing");
    EXPECT_EQ(ids(scrollback), (std::vector<std::string>{"1", "x", "2", "3", "y"}));
    EXPECT_EQ(scrollback.index("2"), 2u);
    EXPECT_EQ(scrollback.index("missing"), std::nullopt);
    EXPECT_EQ(scrollback.find("missing"), nullptr);
}

TEST(Scrollback, LookupsTakeTheFirstCardWithTheId) {
    Scrollback scrollback;
    scrollback.append(entry("same", ScrollbackEntryKind::tool));
    scrollback.append(entry("same", ScrollbackEntryKind::subagent));
    EXPECT_EQ(scrollback.index("same"), 0u);
    EXPECT_EQ(scrollback.find("same")->kind, ScrollbackEntryKind::tool);
    // The first card called "same" is a tool card, so this lookup has to go on past the first
    // match to find the subagent card.
    EXPECT_TRUE(scrollback.hasSubagentCard("same"));
    EXPECT_FALSE(scrollback.hasSubagentCard("other"));
    ScrollbackEntry replaced = entry("same", ScrollbackEntryKind::error);
    // The card to replace is found by the id of the new one, and only the first match changes; the
    // second keeps its kind.
    EXPECT_TRUE(scrollback.replace(replaced));
    EXPECT_EQ(scrollback.cards()[0]->kind, ScrollbackEntryKind::error);
    EXPECT_EQ(scrollback.cards()[1]->kind, ScrollbackEntryKind::subagent);
    EXPECT_FALSE(scrollback.replace(entry("other")));
}

TEST(Scrollback, SnapshotsSharePointersAndNeverSeeLaterChanges) {
    Scrollback scrollback = numbered(121);
    const std::vector<Scrollback::Card> published = scrollback.lastCards(120);
    ASSERT_EQ(published.size(), 120u);
    EXPECT_EQ(published.front()->id, "2");
    EXPECT_EQ(published.back()->id, "121");
    // The same cards, not copies.
    EXPECT_EQ(published.front().get(), scrollback.cards()[1].get());
    // Asking for more cards than there are gives all of them.
    EXPECT_EQ(scrollback.lastCards(500).size(), 121u);

    // The change is made on a new card that takes the old one's place. Editing the shared card
    // itself would alter the published snapshot, whose body must stay empty.
    ASSERT_TRUE(scrollback.update("121", [](ScrollbackEntry& card) { card.body = "changed"; }));
    EXPECT_EQ(published.back()->body, "");
    EXPECT_EQ(scrollback.find("121")->body, "changed");
    // With no card of that id the callback must not run at all; FAIL would report it if it did.
    EXPECT_FALSE(scrollback.update("none", [](ScrollbackEntry&) { FAIL() << "no card to change"; }));
}

TEST(Scrollback, FinishingCards) {
    Scrollback scrollback;
    ScrollbackEntry thinking = entry("think", ScrollbackEntryKind::thinking);
    thinking.isStreaming = true;
    thinking.title = "Thinking";
    ScrollbackEntry timed = thinking;
    timed.id = "timed";
    // A duration that is already set must survive finishing: 42 stays, although the dates would
    // give 1,500.
    timed.elapsedMs = 42;
    ScrollbackEntry answer = entry("answer");
    answer.isStreaming = true;
    answer.title = "zori-4";
    scrollback.append(thinking);
    scrollback.append(timed);
    scrollback.append(answer);

    EXPECT_TRUE(scrollback.finish("think", true, now + std::chrono::milliseconds{1'500}));
    EXPECT_TRUE(scrollback.finish("timed", true, now + std::chrono::milliseconds{1'500}));
    EXPECT_TRUE(scrollback.finish("answer", true, now + std::chrono::milliseconds{1'500}));
    const ScrollbackEntry& thought = *scrollback.find("think");
    EXPECT_FALSE(thought.isStreaming);
    EXPECT_TRUE(thought.isCollapsed);
    // Renaming and collapsing belong to thinking cards. The answer below is finished by the same
    // call, yet keeps its title and stays open.
    EXPECT_EQ(thought.title, "Thought");
    // Measured from the card's createdAt to the time passed in: now + 1,500 ms less now.
    EXPECT_EQ(thought.elapsedMs, 1'500);
    EXPECT_EQ(scrollback.find("timed")->elapsedMs, 42);
    const ScrollbackEntry& finished = *scrollback.find("answer");
    EXPECT_FALSE(finished.isStreaming);
    EXPECT_FALSE(finished.isCollapsed);
    EXPECT_EQ(finished.title, "zori-4");

    // A clock that went backwards gives 0, not a negative duration.
    scrollback.append(entry("late", ScrollbackEntryKind::thinking));
    EXPECT_TRUE(scrollback.finish("late", true, now - std::chrono::milliseconds{5}));
    EXPECT_EQ(scrollback.find("late")->elapsedMs, 0);

    EXPECT_FALSE(scrollback.finish("missing", true, now));
    EXPECT_FALSE(scrollback.stopStreaming("missing"));
    // The local copy is still streaming, so the list now holds two cards called "answer", of which
    // the first has already finished. stopStreaming still reports that it found the id.
    scrollback.append(answer);
    EXPECT_TRUE(scrollback.stopStreaming("answer"));
}

// Nine messages give six cards. The system message, the synthetic summary, the blank prompt and
// the second stray result show nothing, while the one reply gives a thinking card, an answer card
// and a card for each of its two calls.
TEST(ScrollbackRebuild, CardsFromAConversation) {
    ConversationMessage reply =
        assistantMessage("Here it is", {toolCall("call-1", "read_file", "{\"path\":\"a.txt\"}"),
                                        toolCall("call-2", "list", "{}")});
    reply.thinking = "Let me look";
    ConversationMessage summary = userMessage("<compacted-history>\nolder\n</compacted-history>");
    summary.isSynthetic = true;
    std::vector<ConversationMessage> messages{
        systemMessage("rules"),
        summary,
        userMessage("  Show me a.txt \n"),
        reply,
        toolResult("call-1", "alpha\n"),
        toolResult("call-2", ""),
        userMessage(" \n "),
        toolResult("stray", "orphan output"),
        toolResult("stray", "second orphan output"),
    };
    // Each card is dated as the message it shows.
    const Date answered = now + std::chrono::minutes(1);
    const Date orphaned = now + std::chrono::minutes(2);
    // Messages 0 to 2 are dated now, 3 to 6 answered, and 7 and 8 orphaned. The different dates
    // show which message each card took its date from.
    for (std::size_t i = 0; i < messages.size(); ++i)
        messages[i].createdAt = i < 3 ? now : i < 7 ? answered : orphaned;
    const Scrollback rebuilt = Scrollback::rebuilt(messages, {}, "zori-4");
    ASSERT_EQ(rebuilt.size(), 6u);
    const auto& cards = rebuilt.cards();

    EXPECT_EQ(cards[0]->kind, ScrollbackEntryKind::user);
    EXPECT_EQ(cards[0]->title, "You");
    EXPECT_EQ(cards[0]->body, "Show me a.txt");
    EXPECT_TRUE(isUuid(cards[0]->id));

    EXPECT_EQ(cards[1]->kind, ScrollbackEntryKind::thinking);
    EXPECT_EQ(cards[1]->title, "Thought");
    EXPECT_TRUE(cards[1]->isCollapsed);
    EXPECT_EQ(cards[1]->body, "Let me look");

    EXPECT_EQ(cards[2]->kind, ScrollbackEntryKind::assistant);
    EXPECT_EQ(cards[2]->title, "zori-4");
    EXPECT_FALSE(cards[2]->isCollapsed);

    ScrollbackEntry first;
    first.id = "call-1";
    first.kind = ScrollbackEntryKind::tool;
    first.title = "read_file";
    // Arguments and trimmed result are joined by a line holding a dash; the newline after "alpha"
    // is gone.
    first.body = "{\"path\":\"a.txt\"}\n—\nalpha";
    first.isCollapsed = true;
    first.toolName = "read_file";
    first.toolCallId = "call-1";
    first.status = "done";
    first.createdAt = answered;
    // The whole card is compared, so a field that rebuilding sets and this test does not will fail
    // here.
    EXPECT_EQ(*cards[3], first);
    // Empty arguments and an empty result give an empty body.
    EXPECT_EQ(cards[4]->body, "");

    // A result with no matching call still gets a card, under the general title "tool" and without
    // a tool name, since only a call carries the name.
    EXPECT_EQ(cards[5]->title, "tool");
    EXPECT_EQ(cards[5]->body, "orphan output");
    EXPECT_EQ(cards[5]->toolCallId, "stray");
    EXPECT_EQ(cards[5]->toolName, std::nullopt);
    const std::vector<Date> dates{now, answered, answered, answered, answered, orphaned};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_FALSE(cards[i]->isStreaming);
        EXPECT_EQ(cards[i]->createdAt, dates[i]) << i;
    }
}

// A position counts the messages that stand before the card, including those that show no card. So
// 3 means after "rules", "one" and "first answer", just before "two". Cards at one position keep
// their given order, and a position past the end, such as 9 with four messages, puts the card
// last.
TEST(ScrollbackRebuild, KeptCardsStandAmongTheMessagesTheyFollow) {
    const auto kept = [](std::size_t position, std::string body) {
        PlacedScrollbackEntry placed{position, entry("kept-" + body, ScrollbackEntryKind::error)};
        // Moved only now, because the id in the statement above is built from the same string.
        placed.entry.body = std::move(body);
        return placed;
    };
    const std::vector<ConversationMessage> messages{systemMessage("rules"), userMessage("one"),
                                                    assistantMessage("first answer"), userMessage("two")};
    const std::vector<PlacedScrollbackEntry> cards{kept(0, "before all"), kept(3, "after the answer"),
                                                   kept(3, "also after it"), kept(4, "at the end"),
                                                   kept(9, "past the end")};
    const Scrollback rebuilt = Scrollback::rebuilt(messages, cards, "m");
    std::vector<std::string> bodies;
    for (const Scrollback::Card& card : rebuilt.cards())
        bodies.push_back(card->body);
    EXPECT_EQ(bodies, (std::vector<std::string>{"before all", "one", "first answer", "after the answer",
                                                "also after it", "two", "at the end", "past the end"}));
}

// A reload makes the same cards with fresh ids; the window keys its cards by id, so the cards that
// did not change must stay the very cards it shows.
TEST(ScrollbackRebuild, ARebuildKeepsTheCardsThatDidNotChange) {
    const std::vector<ConversationMessage> messages{userMessage("one"), assistantMessage("first answer"),
                                                    userMessage("two")};
    const Scrollback before = Scrollback::rebuilt(messages, {}, "m");
    std::vector<ConversationMessage> edited = messages;
    edited[1].content = "another answer";
    edited.push_back(assistantMessage("second answer"));

    // Rebuilding alone gives every card a fresh id, so old and new cards can be matched only by
    // what they show.
    Scrollback after = Scrollback::rebuilt(edited, {}, "m");
    after.keepIdentities(before);

    ASSERT_EQ(after.size(), 4u);
    // Compares pointers, not contents: the new list must hold the very object of the old one.
    EXPECT_EQ(after.cards()[0], before.cards()[0]);
    // The edited answer stands at the same index as before, but its text differs, so it must not
    // inherit the old id.
    EXPECT_NE(after.cards()[1]->id, before.cards()[1]->id);
    EXPECT_EQ(after.cards()[1]->body, "another answer");
    EXPECT_EQ(after.cards()[2], before.cards()[2]);
    EXPECT_EQ(after.cards()[3]->body, "second answer");
}

// Calls that share an id (numbered per reply, or one id reused) each show their own result, the n-th
// result of an id after a call going to the n-th such call, and every card keeps an id of its own.
TEST(ScrollbackRebuild, CallsThatShareAnIdShowTheirOwnResultsOnCardsOfTheirOwn) {
    const auto failed = [](const std::string& id, const std::string& text) {
        ConversationMessage result = toolResult(id, text);
        result.isError = true;
        return result;
    };
    const struct {
        const char* name;
        std::vector<ConversationMessage> messages;
        // Each is written as id, colon, body. The first call keeps its id and later ones get "#2",
        // "#3" and so on, skipping an id that another call already has: with X, X#2 and X, the
        // last becomes X#3. A call left unanswered shows its arguments alone, and a later result
        // goes to the call made after it.
        std::vector<std::string> toolCards;
        // The cards shown as failed.
        std::vector<std::string> failedCards = {};
    } cases[]{
        {"one reply",
         {assistantMessage("", {toolCall("X", "run", "ls"), toolCall("X", "run", "pwd")}),
          toolResult("X", "listing"), toolResult("X", "/home")},
         {"X:ls\n—\nlisting", "X#2:pwd\n—\n/home"}},
        {"two turns",
         {assistantMessage("", {toolCall("X", "run", "ls")}), toolResult("X", "listing"),
          userMessage("again"), assistantMessage("", {toolCall("X", "run", "touch a")}),
          toolResult("X", "made")},
         {"X:ls\n—\nlisting", "X#2:touch a\n—\nmade"}},
        {"the first call never answered",
         {assistantMessage("", {toolCall("X", "run", "ls")}), userMessage("again"),
          assistantMessage("", {toolCall("X", "run", "touch a")}), toolResult("X", "made")},
         {"X:ls", "X#2:touch a\n—\nmade"}},
        {"an id that looks like a made one",
         {assistantMessage(
              "", {toolCall("X", "run", "a"), toolCall("X#2", "run", "b"), toolCall("X", "run", "c")}),
          toolResult("X", "A"), toolResult("X#2", "B"), toolResult("X", "C")},
         {"X:a\n—\nA", "X#2:b\n—\nB", "X#3:c\n—\nC"}},
        {"a failed result fails its own call only",
         {assistantMessage("", {toolCall("X", "run", "ls"), toolCall("X", "run", "pwd")}),
          failed("X", "denied"), toolResult("X", "/home")},
         {"X:ls\n—\ndenied", "X#2:pwd\n—\n/home"},
         {"X"}},
    };
    for (const auto& c : cases) {
        const Scrollback rebuilt = Scrollback::rebuilt(c.messages, {}, "m");
        std::vector<std::string> shown;
        std::vector<std::string> failedShown;
        std::set<std::string> unique;
        for (const Scrollback::Card& card : rebuilt.cards()) {
            // Takes in the cards of every kind, so a made id may not clash with a user or
            // assistant card either.
            unique.insert(card->id);
            if (card->kind == ScrollbackEntryKind::tool)
                shown.push_back(card->id + ":" + card->body);
            // The status is optional; comparing it with a filled optional lets cards without a
            // status simply not match.
            if (card->status == std::optional<std::string>(CardStatus::error))
                failedShown.push_back(card->id);
        }
        EXPECT_EQ(shown, c.toolCards) << c.name;
        EXPECT_EQ(failedShown, c.failedCards) << c.name;
        EXPECT_EQ(unique.size(), rebuilt.size()) << c.name;
    }
}

// Keeping the ids of unchanged cards never gives two cards one id.
TEST(ScrollbackRebuild, KeptIdentitiesStayUnique) {
    ScrollbackEntry first = entry("a");
    first.body = "1";
    ScrollbackEntry second = entry("b");
    second.body = "2";
    // The old list is a:"1", b:"2" and the new one b:"1", a:"3". Matching by content would give
    // the first new card the id "a" back, which the second new card already holds, so restoring
    // ids blindly would leave two cards called "a".
    const Scrollback before(std::vector<ScrollbackEntry>{first, second});
    // The first card again under the id the second had, then a new card under the first's id.
    ScrollbackEntry again = first;
    again.id = "b";
    ScrollbackEntry other = entry("a");
    other.body = "3";
    Scrollback after(std::vector<ScrollbackEntry>{again, other});
    after.keepIdentities(before);
    const std::vector<std::string> kept = ids(after);
    // The test does not fix which ids come out, only that they differ; they are printed if it
    // fails.
    EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()).size(), 2u) << testing::PrintToString(kept);
    EXPECT_EQ(after.cards()[1]->body, "3");
}

TEST(ScrollbackRebuild, LongHistoriesKeepTheirLastCards) {
    std::vector<ConversationMessage> messages;
    for (int i = 0; i < 2'500; ++i)
        messages.push_back(userMessage("prompt " + std::to_string(i)));
    // The cap holds for rebuilding as well: of 2,500 prompts the first 500 are dropped.
    const Scrollback rebuilt = Scrollback::rebuilt(messages, {}, "m");
    EXPECT_EQ(rebuilt.size(), 2'000u);
    EXPECT_EQ(rebuilt.cards().front()->body, "prompt 500");
}

TEST(ToolCardBody, ArgumentsAndResultWithTheirLimits) {
    // Arguments are cut after 280 characters and results after 1,200, each with "…" added; a text
    // exactly at its limit stays whole. Both are trimmed, "{}" counts as no arguments, and the
    // dash line appears only when both sides have text. The last row holds multi-byte text to the
    // same limit.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"{}", "", ""},
        {"  {}  ", "  ok  ", "ok"},
        {"", "result", "result"},
        {"{\"a\":1}", " \n", "{\"a\":1}"},
        {std::string(281, 'a'), "r", std::string(280, 'a') + "…\n—\nr"},
        {std::string(280, 'a'), "", std::string(280, 'a')},
        {"", std::string(1'200, 'r'), std::string(1'200, 'r')},
        {"", std::string(1'201, 'r'), std::string(1'200, 'r') + "…"},
        {"", multiByteText(1'201), multiByteText(1'200) + "…"},
    };
    for (const auto& [arguments, result, body] : cases)
        EXPECT_EQ(toolCardBody(arguments, result), body) << arguments.size() << " " << result.size();
}

TEST(NoticeCard, IsAPlainSystemCard) {
    const ScrollbackEntry notice = noticeCard("Model", "Switched to Zori 4", now);
    EXPECT_TRUE(isUuid(notice.id));
    EXPECT_EQ(notice.kind, ScrollbackEntryKind::system);
    EXPECT_EQ(notice.title, "Model");
    EXPECT_EQ(notice.body, "Switched to Zori 4");
    EXPECT_FALSE(notice.isCollapsed || notice.isStreaming || notice.isBackground);
    // A notice belongs to no tool call or subagent, so each of these optional fields must stay
    // unset.
    EXPECT_FALSE(notice.toolName || notice.toolCallId || notice.status || notice.subagentType ||
                 notice.activityLine || notice.elapsedMs);
    EXPECT_EQ(notice.createdAt, now);
}

} // namespace
