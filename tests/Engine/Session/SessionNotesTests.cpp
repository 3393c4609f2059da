/*
 * Checks how a conversation becomes a short labelled text, and how notice cards join the
 * scrollback without entering the conversation. The RecentTranscript tests call recentTranscript
 * directly on message lists made by the local helpers. The SessionNotes tests run a real
 * SessionActor in a temporary SessionHome. One appends cards and reads them back through the
 * snapshot, the change stream and the history file; the other starts from a history file on disk
 * and reads the conversation back through the actor.
 */
#include "Engine/EngineTestSupport.hpp"
#include "Engine/Session/RecentTranscript.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Support/Files.hpp"
#include "Support/Text.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

ConversationMessage notesAnswer(std::string content) {
    return assistantMessage(std::move(content));
}

// The message keeps the user role, so only the isSynthetic flag can make the transcript leave it
// out.
ConversationMessage notesSyntheticPrompt(std::string content) {
    ConversationMessage message = userMessage(std::move(content));
    message.isSynthetic = true;
    return message;
}

// Prompts "p0".."p<count-1>" answered "a0".., alternating user and assistant.
std::vector<ConversationMessage> notesDialogue(int count) {
    // The system message comes on top of `count`, so notesDialogue(10) returns eleven messages,
    // the last of them "a9".
    std::vector<ConversationMessage> messages{systemMessage("You are Zori.")};
    for (int i = 0; i < count; ++i)
        messages.push_back(i % 2 == 0 ? userMessage("p" + std::to_string(i))
                                      : notesAnswer("a" + std::to_string(i)));
    return messages;
}

// Each row runs one list through recentTranscript. System, tool and synthetic messages are dropped
// before the last eight are taken: of p0 to a9 the first two fall away and the text starts at p2.
// With nothing left to show, or a maximum of zero, the result is an empty string.
TEST(RecentTranscript, KeepsTheLastEightTypedMessagesOfTheDialogue) {
    const struct {
        std::string name;
        std::vector<ConversationMessage> messages;
        // The limit covers the joined text, role labels and line breaks included. "user: hello" is
        // 11 characters, the line break 1 and "assistant: world" 16, which makes the 28 of the
        // exact-length row. A limit of 10 keeps the last ten, "ant: world", even though that
        // splits a label.
        std::size_t maxCharacters;
        std::string expected;
    } cases[]{
        {"only system and tool messages",
         {systemMessage("You are Zori."), toolResult("call-1", "file text")},
         3500,
         ""},
        {"a synthetic prompt is left out",
         {userMessage("real"), notesSyntheticPrompt("<compacted-history>old</compacted-history>"),
          notesAnswer("ok")},
         3500,
         "user: real\nassistant: ok"},
        {"ten messages start with the third", notesDialogue(10), 3500,
         "user: p2\nassistant: a3\nuser: p4\nassistant: a5\nuser: p6\nassistant: a7\nuser: p8\nassistant: "
         "a9"},
        {"tool messages do not count towards the eight",
         {userMessage("first"), notesAnswer("second"), toolResult("c1", "x"), toolResult("c2", "y"),
          userMessage("third")},
         3500,
         "user: first\nassistant: second\nuser: third"},
        {"the maximum keeps the end", {userMessage("hello"), notesAnswer("world")}, 10, "ant: world"},
        {"a maximum of the exact length keeps it whole",
         {userMessage("hello"), notesAnswer("world")},
         28,
         "user: hello\nassistant: world"},
        {"a maximum of zero", {userMessage("hello")}, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recentTranscript(c.messages, c.maxCharacters), c.expected) << c.name;
}

TEST(RecentTranscript, CutsByCharactersNotBytes) {
    // Each message's text stops after 400 characters; the whole keeps its last characters.
    const std::string long_ = multiByteText(450);
    // The limit of 3500 is far above the 406 characters that result, so only the cut of the single
    // message is at work here. That cut keeps the start of the text, while the overall limit keeps
    // the end.
    const std::string transcript = recentTranscript(std::vector{userMessage(long_)}, 3500);
    EXPECT_EQ(transcript, "user: " + multiByteText(400));

    // Twelve characters are the six of multiByteText twice: the last six are those six.
    EXPECT_EQ(recentTranscript(std::vector{userMessage(multiByteText(12))}, 6), multiByteText(6));
}

TEST(SessionNotes, NoteAndSideQuestionCardsAreSystemNoticesThatPublish) {
    // Declared before the actor so that it is destroyed after it: the actor works with the
    // services, clock and files this home owns.
    SessionHome home;
    auto actor = home.activated(home.newSession());
    actor->setUIObservationEnabled(true);
    // The stream is opened before any card exists and its opening change is read off. Otherwise
    // the check for a full change further down would be met by that opening change and prove
    // nothing about the cards.
    Stream<SessionChange> changes = actor->changes();
    nextChange(changes); // the observer's first full change

    const struct {
        // `body` is the expected card text: the question in a bold line, a blank line, then the
        // answer. An empty answer still gets a card, whose body ends after the blank line.
        std::string question, answer, body;
    } questions[]{
        {"Which file?", "main.cpp", "**Q:** Which file?\n\nmain.cpp"},
        {"Anything else?", "", "**Q:** Anything else?\n\n"},
    };
    actor->appendNoteCard("Usage", "Credits: 12.5");
    for (const auto& q : questions)
        actor->appendBtwCard(q.question, q.answer);

    const auto snapshot = actor->snapshot();
    // Stops the test on a wrong count, because the checks below index cards 1 and 2.
    ASSERT_EQ(snapshot->scrollback.size(), 3u);
    std::vector<std::pair<std::string, std::string>> shown;
    for (const Scrollback::Card& card : snapshot->scrollback) {
        EXPECT_EQ(card->kind, ScrollbackEntryKind::system);
        EXPECT_FALSE(card->isCollapsed);
        EXPECT_FALSE(card->isStreaming);
        EXPECT_FALSE(card->isBackground);
        EXPECT_FALSE(card->status || card->toolName || card->toolCallId || card->subagentType ||
                     card->activityLine || card->elapsedMs);
        // Exact equality works because the clock is virtual and this test never moves it.
        EXPECT_EQ(card->createdAt, home.clock->now());
        shown.emplace_back(card->title, card->body);
    }
    EXPECT_EQ(shown,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Usage", "Credits: 12.5"}, {"BTW", questions[0].body}, {"BTW", questions[1].body}}));
    // Both cards have the title "BTW", so the id is what tells them apart.
    EXPECT_NE(snapshot->scrollback[1]->id, snapshot->scrollback[2]->id);

    // Observers heard of the cards; nothing reached the conversation or the chat history.
    EXPECT_EQ(nextChange(changes).kind, SessionChange::Kind::full);
    EXPECT_EQ(actor->cachedSnapshot()->scrollback.size(), 3u);
    // A history file that does not exist counts as empty, which also satisfies the check that no
    // card was written to it.
    const auto history = readFileIfExists(home.sessionFile(snapshot->summary, "chat_history.jsonl"));
    EXPECT_EQ(history.value_or("").find("BTW"), std::string::npos);
    for (const ConversationMessage& message : actor->messages())
        EXPECT_EQ(message.role, MessageRole::system);
}

TEST(SessionNotes, TranscriptAndSummaryReadTheConversationInMemory) {
    SessionHome home;
    const SessionSummary summary = home.newSession("zori-4");
    std::string history = Json{{"type", "system"}, {"content", "You are Zori."}}.dump() + "\n";
    for (const auto& [type, text] : std::vector<std::pair<std::string, std::string>>{
             {"user", "Fix the build"}, {"assistant", "Done."}, {"user", "Thanks"}})
        history += Json{{"type", type}, {"content", text}}.dump() + "\n";
    // The file, one JSON object per line, has to be in place before the session is activated,
    // since the actor's conversation is expected to hold these messages.
    writeFileAtomically(home.sessionFile(summary, "chat_history.jsonl"), history);
    auto actor = home.activated(summary);

    EXPECT_EQ(actor->transcriptText(3500), "user: Fix the build\nassistant: Done.\nuser: Thanks");
    // "Thanks" is exactly six characters, so the limit cuts off even the "user: " label before it.
    EXPECT_EQ(actor->transcriptText(6), "Thanks");

    const SessionActor::CurrentSummary current = actor->currentSummary();
    EXPECT_EQ(current.summary.info.id, summary.info.id);
    EXPECT_EQ(current.model, "zori-4");
    // Four, because the summary's messages include the system message that the transcript leaves
    // out.
    ASSERT_EQ(current.messages.size(), 4u);
    EXPECT_EQ(current.messages.back().content, "Thanks");
}

} // namespace
