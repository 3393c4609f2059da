/*
 * Checks demo mode's scripted answers in three steps: which reply a prompt selects, how a reply is
 * cut into pieces, and how the pieces are paced. Playback runs play() on a thread of its own while
 * the test moves a virtual clock, so the pauses pass without real waiting. A test first waits
 * until the thread is asleep and only then advances the clock, which keeps both sides in step. The
 * last test follows the same sequence through the backend's stream.
 */
#include "Inference/Demo/DemoInferenceBackend.hpp"
#include "Inference/Demo/DemoReplies.hpp"
#include "Inference/InferenceTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

ConversationMessage user(std::string content, bool synthetic = false) {
    ConversationMessage message;
    message.role = MessageRole::user;
    message.content = std::move(content);
    message.isSynthetic = synthetic;
    return message;
}

// EXPECT is used because ASSERT works only in functions that return void. The test therefore goes
// on after a missing banner, and a reply shorter than the lead makes substr throw.
std::string bodyOf(const std::string& reply) {
    const std::string lead = std::string(DemoReplies::banner) + "\n\n";
    EXPECT_TRUE(reply.starts_with(lead)) << reply;
    return reply.substr(lead.size());
}

// Several prompts fit more than one rule and fix their order: "Make a plan for this file" gets the
// plan reply although "file" alone leads to the tools reply, and "/plan" is not treated as a
// general slash command. Case is ignored, and a prompt without a keyword is echoed.
TEST(DemoReplies, PicksTheReplyByTheFirstKeywordThatMatches) {
    struct KeywordCase {
        const char* prompt;
        const char* replyStart;
    };
    const std::vector<KeywordCase> cases{
        {"", "Ask anything"},
        {"   \n", "Ask anything"},
        {"What can I do here?", "### Screenshot tour"},
        {"HELP ME", "### Screenshot tour"},
        {"how do I start", "### Screenshot tour"},
        {"Make a plan for this file", "**Plan mode**"},
        {"Explain this file", "**Tools**"},
        {"/plan", "**Plan mode**"},
        {"Fork the sidebar", "**Sessions**"},
        {"run the terminal", "**Tools**"},
        {"let me Sign in", "To leave demo"},
        {"use Apple instead", "To leave demo"},
        {"is this real?", "To leave demo"},
        {"/compact", "Slash commands work the same"},
        {"Bonjour", "You said:\n\n> Bonjour\n\n**Demo response:**"},
    };
    for (const auto& keyword : cases) {
        auto body = bodyOf(DemoReplies::reply({user(keyword.prompt)}));
        EXPECT_TRUE(body.starts_with(keyword.replyStart)) << keyword.prompt << " -> " << body;
    }
}

TEST(DemoReplies, SkipsSyntheticMessagesAndShortensLongEchoes) {
    // The later "help" is synthetic, so the earlier message counts as the prompt. A conversation
    // with only an assistant message has an empty prompt.
    EXPECT_EQ(DemoReplies::prompt({user("first real"), user("help", true)}), "first real");
    ConversationMessage assistant;
    assistant.role = MessageRole::assistant;
    assistant.content = "help";
    EXPECT_EQ(DemoReplies::prompt({assistant}), "");

    // Alternating one-byte and two-byte characters give 200 characters in 300 bytes. The echo
    // keeps 160 characters, which are 240 bytes, so counting bytes would cut at another place.
    std::string longPrompt;
    for (int i = 0; i < 200; ++i) {
        longPrompt += i % 2 == 0 ? "x" : "\xC3\xA9";
    }
    auto body = bodyOf(DemoReplies::reply({user(longPrompt)}));
    auto quoted = body.substr(std::string("You said:\n\n> ").size());
    EXPECT_TRUE(quoted.starts_with(graphemePrefix(longPrompt, 160) + "\u2026\n\n")) << quoted;
}

TEST(DemoInferenceBackend, CutsTextIntoPiecesOfUserPerceivedCharacters) {
    EXPECT_EQ(DemoInferenceBackend::chunks(std::string(30, 'a'), 12),
              (std::vector<std::string>{std::string(12, 'a'), std::string(12, 'a'), std::string(6, 'a')}));
    // Three emoji held together by zero-width joiners: 18 bytes that count as one character. With
    // a length of 2, "a" and the family fill the first piece, and "b" starts the next.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    EXPECT_EQ(DemoInferenceBackend::chunks("a" + family + "b", 2),
              (std::vector<std::string>{"a" + family, "b"}));
    // Empty text still gives one piece, an empty one, and a length of 0 gives the text back uncut.
    EXPECT_EQ(DemoInferenceBackend::chunks("", 12), std::vector<std::string>{""});
    EXPECT_EQ(DemoInferenceBackend::chunks("abc", 0), std::vector<std::string>{"abc"});
}

// Invalid bytes must neither throw nor end up in a piece. Each piece is valid UTF-8 with at least
// one character and no more than the length, and joined together they equal the sanitized text.
TEST(DemoInferenceBackend, PiecesOfTextWithInvalidBytesGiveTheCleanedTextBack) {
    struct ChunkCase {
        const char* name;
        std::string text;
        std::size_t length;
    };
    // One literal is written in two parts because the letters "cd" would otherwise be read as more
    // digits of the hex escape before them.
    const std::vector<ChunkCase> cases{
        {"ends in a Latin-1 byte", "caf\xE9", 12},
        {"ends in a Latin-1 byte, cut before it", "caf\xE9", 3},
        {"a lone invalid byte", "\xE9", 1},
        {"invalid bytes between pieces",
         "ab\xFF\xFE"
         "cd\xC3",
         2},
        {"a sequence cut short at the end", "word \xE2\x82", 4},
        {"valid text stays as it is", "d\xC3\xA9j\xC3\xA0 vu", 2},
    };
    for (const auto& chunkCase : cases) {
        SCOPED_TRACE(chunkCase.name);
        std::vector<std::string> pieces;
        ASSERT_NO_THROW(pieces = DemoInferenceBackend::chunks(chunkCase.text, chunkCase.length));
        std::string joinedPieces;
        for (const auto& piece : pieces) {
            EXPECT_TRUE(isValidUtf8(piece));
            EXPECT_GE(graphemeCount(piece), 1u);
            EXPECT_LE(graphemeCount(piece), chunkCase.length);
            joinedPieces += piece;
        }
        EXPECT_EQ(joinedPieces, sanitizeUtf8(chunkCase.text));
    }
}

// Runs play() on its own thread against a virtual clock.
struct Playback {
    VirtualClock clock;
    std::stop_source stop;
    std::mutex mutex;
    std::vector<std::string> events;
    // Written when play() returns. The tests read it without the lock, which is sound because they
    // join the thread first.
    std::optional<DemoInferenceBackend::Outcome> outcome;
    // Declared last so that it is destroyed first: its destructor joins while the clock, mutex and
    // events it uses still exist.
    std::jthread thread;

    explicit Playback(std::string reply) {
        thread = std::jthread([this, reply = std::move(reply)] {
            auto result =
                DemoInferenceBackend::play(reply, clock, stop.get_token(), [this](SampleEvent event) {
                    std::lock_guard lock(mutex);
                    events.push_back(describe(event));
                });
            std::lock_guard lock(mutex);
            outcome = result;
        });
    }

    // Returns a copy made under the lock, as the playing thread may be adding events at the same
    // time.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return events;
    }
};

TEST(DemoInferenceBackend, EmitsOnePiecePerPauseInVirtualTime) {
    Playback playback(std::string(30, 'r'));
    // The first of the pieces of 12, 12 and 6 characters is sent before any pause, so one event is
    // there once the thread sleeps.
    ASSERT_TRUE(playback.clock.waitForSleepers(1, 5s));
    EXPECT_EQ(playback.seen().size(), 1u);
    playback.clock.advance(17ms);
    EXPECT_EQ(playback.seen().size(), 1u) << "the pause is 18 ms";
    playback.clock.advance(1ms);
    // Waiting for the next sleep makes sure that the woken thread has sent its second piece before
    // the events are counted.
    ASSERT_TRUE(playback.clock.waitForSleepers(1, 5s));
    EXPECT_EQ(playback.seen().size(), 2u);
    playback.clock.advance(18ms);
    ASSERT_TRUE(playback.clock.waitForSleepers(1, 5s));
    // The last piece is followed by a pause as well. Only after this third one, 54 ms in all, does
    // the finished event come.
    playback.clock.advance(18ms);
    playback.thread.join();
    EXPECT_EQ(playback.seen(),
              (std::vector<std::string>{"textDelta(" + std::string(12, 'r') + ")",
                                        "textDelta(" + std::string(12, 'r') + ")",
                                        "textDelta(" + std::string(6, 'r') + ")", "finished(stop)"}));
    EXPECT_EQ(playback.outcome, DemoInferenceBackend::Outcome::finished);
}

TEST(DemoInferenceBackend, AStopDuringAPauseCancelsBeforeTheNextPieceButNotAfterTheLast) {
    {
        Playback playback(std::string(30, 'r'));
        ASSERT_TRUE(playback.clock.waitForSleepers(1, 5s));
        // The clock stands still, so the stop itself has to end the pause. No finished event
        // follows.
        playback.stop.request_stop();
        playback.thread.join();
        EXPECT_EQ(playback.seen().size(), 1u);
        EXPECT_EQ(playback.outcome, DemoInferenceBackend::Outcome::cancelled);
    }
    {
        // Five characters fit in one piece, so this pause comes after the last text. A stop here
        // changes nothing: the reply counts as finished.
        Playback playback("short");
        ASSERT_TRUE(playback.clock.waitForSleepers(1, 5s));
        playback.stop.request_stop();
        playback.thread.join();
        EXPECT_EQ(playback.seen(), (std::vector<std::string>{"textDelta(short)", "finished(stop)"}));
        EXPECT_EQ(playback.outcome, DemoInferenceBackend::Outcome::finished);
    }
}

TEST(DemoInferenceBackend, StreamsTheWholeReplyPieceByPiece) {
    auto clock = std::make_shared<VirtualClock>();
    DemoInferenceBackend backend(InferenceProviderKind::zori, clock);
    SampleRequest request;
    request.messages = {user("Bonjour")};
    const auto expected = DemoInferenceBackend::chunks(DemoReplies::reply(request.messages), 12);

    auto stream = backend.stream(request);
    std::string text;
    // Each round takes one piece and then lets its pause pass. The last round also ends the final
    // pause, without which the finished event below would not arrive.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto event = stream.next();
        ASSERT_TRUE(event);
        ASSERT_NE(event->as<SampleEvent::TextDelta>(), nullptr) << describe(*event);
        text += event->as<SampleEvent::TextDelta>()->text;
        ASSERT_TRUE(clock->waitForSleepers(1, 5s));
        clock->advance(18ms);
    }
    EXPECT_EQ(text, DemoReplies::reply(request.messages));
    EXPECT_EQ(describe(*stream.next()), "finished(stop)");
    EXPECT_FALSE(stream.next());
}

} // namespace
} // namespace kestrune
