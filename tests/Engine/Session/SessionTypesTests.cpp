/*
 * Checks the small value types and helpers around a session, without running one. The queue tests
 * follow a prompt from composer input through PendingUserInput to the QueuedPrompt preview, and
 * through PendingModelUserMessage to its history line. The transcript test turns one message list
 * into text blocks, tool-call JSON and the last answer. The ChangeFeed tests cover its two roles:
 * numbering and sending changes to subscribers, and holding the latest snapshot for readers.
 */
#include "Engine/EngineTestSupport.hpp"
#include "Engine/Session/ChangeFeed.hpp"
#include "Engine/Session/SessionQueue.hpp"
#include "Engine/Session/SessionTranscript.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// The id and the non-zero version are fixed so that the preview test can see both carried over
// into the QueuedPrompt.
PendingUserInput queued(std::string displayBody, bool hasAttachments = false) {
    PendingUserInput input;
    input.id = "q1";
    input.displayBody = std::move(displayBody);
    input.version = 3;
    input.hasAttachments = hasAttachments;
    return input;
}

// Trimming comes first, then the length check, counted in characters and not bytes. 100 characters
// pass unchanged; 101 become the first 97 plus an ellipsis, 98 in all. When trimming leaves
// nothing, a placeholder is shown, and the attachment flag decides which one.
TEST(QueuedPrompt, PreviewIsTheTrimmedTextCutAt100Characters) {
    const std::string hundred = multiByteText(100);
    const std::string hundredAndOne = multiByteText(101);
    const struct {
        const char* name;
        std::string displayBody;
        bool hasAttachments;
        std::string preview;
    } cases[]{
        {"trimmed", "  fix the build \n", false, "fix the build"},
        {"exactly 100 characters", hundred, false, hundred},
        {"101 characters", hundredAndOne, false, multiByteText(97) + "…"},
        {"only an image", " \n", true, "Image attachment"},
        {"nothing at all", "", false, "Queued message"},
    };
    for (const auto& c : cases) {
        const QueuedPrompt prompt = QueuedPrompt::of(queued(c.displayBody, c.hasAttachments));
        EXPECT_EQ(prompt.preview, c.preview) << c.name;
        EXPECT_EQ(prompt.hasAttachments, c.hasAttachments) << c.name;
    }
    const QueuedPrompt prompt = QueuedPrompt::of(queued("x"));
    EXPECT_EQ(prompt.id, "q1");
    EXPECT_EQ(prompt.version, 3u);
    EXPECT_EQ(prompt.kind, "queue");
}

// One built message feeds both types, and each must keep the model's message and the separate
// content meant for the history. The display body sums up attachments as counts after the text,
// and the queue preview is made from that same body. A new input starts at version 0.
TEST(PendingUserInput, APromptKeepsItsMessagesIdAndDisplayBodyAndTheTurnItsHistoryContent) {
    ComposerAttachment image;
    image.kind = ComposerAttachment::Kind::image;
    image.dataURL = "data:image/png;base64,AAAA";
    ComposerAttachment file;
    file.kind = ComposerAttachment::Kind::file;
    file.pathReference = "notes.txt";
    const BuiltUserMessage built = buildUserMessage("look", {image, file}, Date{});

    const PendingUserInput input = PendingUserInput::of(built, true);
    EXPECT_EQ(input.id, built.message.id);
    EXPECT_EQ(input.message, built.message);
    EXPECT_EQ(input.displayBody, "look [1 image] [1 file]");
    EXPECT_EQ(input.version, 0u);
    EXPECT_EQ(input.persistContent, built.persistContent)
        << "a queued prompt keeps its image for the history";
    EXPECT_EQ(QueuedPrompt::of(input).preview, "look [1 image] [1 file]");

    const PendingModelUserMessage pending = PendingModelUserMessage::of(built);
    EXPECT_EQ(pending.message, built.message);
    EXPECT_EQ(pending.persistContent, built.persistContent);
    // The history content has two parts although two attachments were given: the file does not add
    // a part of its own.
    EXPECT_EQ(userHistoryLine(pending.persistContent, false).at("content").size(), 2u) << "text and image";
}

// The list includes two awkward answers: one with empty content that only carries a tool call, and
// one that is a single space. Both get a block, but only the second counts as an answer.
TEST(SessionTranscript, BlocksDictionariesAndTheLastAnswer) {
    const std::vector<ConversationMessage> messages{
        systemMessage("rules"),
        userMessage("hi"),
        assistantMessage("first answer"),
        assistantMessage("", {toolCall("c1", "read_file", R"({"path":"a"})")}),
        toolResult("c1", "text"),
        assistantMessage(" "),
    };
    EXPECT_EQ(SessionTranscript::blocks(messages),
              (std::vector<std::string>{"### system\nrules", "### user\nhi", "### assistant\nfirst answer",
                                        "### assistant\n", "### tool\ntext", "### assistant\n "}));

    // `arguments` stays a string holding JSON, hence the escaped quotes, and is not unfolded into
    // an object. No calls give an empty array, not null.
    EXPECT_EQ(SessionTranscript::toolCallDictionaries(messages[3].toolCalls),
              Json::parse(R"([{"id":"c1","type":"function","function":{"name":"read_file",
                               "arguments":"{\"path\":\"a\"}"}}])"));
    EXPECT_EQ(SessionTranscript::toolCallDictionaries({}), Json::array());

    // Content is not trimmed: a blank answer still counts.
    EXPECT_EQ(SessionTranscript::lastAssistantMessage(messages)->content, " ");
    // The first five messages end before the blank answer. Searching back from there, the empty
    // tool-call message is passed over and "first answer" is found. The first two hold no
    // assistant message, so the result is empty.
    EXPECT_EQ(SessionTranscript::lastAssistantMessage(std::span(messages).first(5))->content, "first answer");
    EXPECT_FALSE(SessionTranscript::lastAssistantMessage(std::span(messages).first(2)));
}

// Generations rise by one with each advance(). `early` subscribes at 1 and then receives 2 and 3;
// `late` subscribes at 2 and receives only 3 after that. Subscribing itself delivers a full change
// with the current generation, so an observer has a starting point before patches arrive.
TEST(ChangeFeed, ObserversGetFullFirstThenEveryChangeAndAnEndedStreamWhenTheFeedGoes) {
    auto feed = std::make_unique<ChangeFeed>();
    feed->advance();
    Stream<SessionChange> early = feed->subscribe();
    feed->send(SessionChange::full(feed->advance()));
    Stream<SessionChange> late = feed->subscribe();
    { Stream<SessionChange> dropped = feed->subscribe(); }
    // By now the third subscriber's stream has been destroyed, so this send also shows that an
    // observer who left does not disturb the others.
    feed->send(SessionChange::streamPatch(feed->advance(), std::make_shared<const ScrollbackEntry>(),
                                          "Responding…"));

    auto generations = [](Stream<SessionChange>& stream, std::size_t count) {
        std::vector<std::pair<SessionChange::Kind, std::uint64_t>> seen;
        for (std::size_t i = 0; i < count; ++i) {
            auto change = stream.next();
            seen.emplace_back(change->kind, change->generation);
        }
        return seen;
    };
    using Kind = SessionChange::Kind;
    EXPECT_EQ(generations(early, 3), (std::vector<std::pair<Kind, std::uint64_t>>{
                                         {Kind::full, 1}, {Kind::full, 2}, {Kind::streamPatch, 3}}));
    // A new observer starts from the generation others last received.
    EXPECT_EQ(generations(late, 2),
              (std::vector<std::pair<Kind, std::uint64_t>>{{Kind::full, 2}, {Kind::streamPatch, 3}}));

    // `early` has been read up to generation 3 by this point, so the next read meets the end of
    // the stream and not a waiting change.
    feed.reset();
    EXPECT_EQ(early.next(), std::nullopt) << "ends normally, not with an error";
}

// store() swaps in a new snapshot instead of writing into the old one. A reader holding the
// earlier pointer shares its ownership and goes on seeing "first", while a new call to stored()
// gives "second". Before the first store the pointer is null, so callers must allow for that.
TEST(ChangeFeed, AStoredSnapshotNeverChangesUnderItsReader) {
    ChangeFeed feed;
    EXPECT_EQ(feed.stored(), nullptr);
    auto first = std::make_shared<SessionSnapshot>();
    first->activityLine = "first";
    feed.store(first);
    const std::shared_ptr<const SessionSnapshot> held = feed.stored();
    auto second = std::make_shared<SessionSnapshot>();
    second->activityLine = "second";
    feed.store(second);
    EXPECT_EQ(held->activityLine, "first");
    EXPECT_EQ(feed.stored()->activityLine, "second");
}

} // namespace
