/*
 * Runs the on-device backend against a scripted model and checks the events, errors and model
 * calls that result. The model reports its text as growing snapshots, and SnapshotDeltas turns
 * them into text that can only be appended. The backend streams first, asks for one whole response
 * if no text came, and retries in a new session after a failure. A cancelled or stopped run ends
 * with "Cancelled" and no retry. A normal end is marked by a finished event, which is absent when
 * the stream fails.
 */
#include "Inference/OnDevice/AppleIntelligenceBackend.hpp"

#include "Inference/InferenceTestSupport.hpp"
#include "Inference/OnDevice/FakeOnDeviceModel.hpp"
#include "Inference/OnDevice/SnapshotDeltas.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrune {

// Lets test failures print events in describe() form. It has to stand in the namespace of
// SampleEvent, outside the unnamed one, because argument-dependent lookup from the test library
// would not find it there.
void PrintTo(const SampleEvent& event, std::ostream* out) {
    *out << describe(event);
}

namespace {

using testkit::FakeOnDeviceModel;
using testkit::message;

using testkit::tinyPng;

SampleRequest request(std::vector<ConversationMessage> messages) {
    SampleRequest result;
    result.model = "apple-intelligence";
    result.messages = std::move(messages);
    return result;
}

// The system message ends up in the session instructions and the user message in the prompt, which
// the first streaming test checks separately.
SampleRequest simpleRequest() {
    return request({message(MessageRole::system, "Be brief."), message(MessageRole::user, "Say hello")});
}

// Keeps the events received before an error, so a test can check both partial output and how the
// stream ended. With no error, `thrown` and `refusal` stay empty.
struct Outcome {
    std::vector<SampleEvent> events;
    std::optional<std::string> thrown;
    // The kind of the BackendError the stream failed with, if that was its error.
    std::optional<BackendError::Kind> refusal;
    bool cancelled = false;
};

// Takes the stream by value, so it is gone when the outcome is returned. The general handler comes
// last and records only the text, which leaves `refusal` empty and `cancelled` false for other
// errors.
Outcome readAll(SampleStream stream) {
    Outcome outcome;
    try {
        while (auto event = stream.next()) {
            outcome.events.push_back(*event);
        }
    } catch (const BackendError& error) {
        outcome.thrown = error.what();
        outcome.refusal = error.kind();
    } catch (const SamplingCancelled& error) {
        outcome.thrown = error.what();
        outcome.cancelled = true;
    } catch (const std::exception& error) {
        outcome.thrown = error.what();
    }
    return outcome;
}

// An empty list gives the finished event alone, the expected result of an answer without text.
std::vector<SampleEvent> textThenStop(std::vector<std::string> deltas) {
    std::vector<SampleEvent> events;
    for (auto& delta : deltas) {
        events.push_back(SampleEvent::textDelta(std::move(delta)));
    }
    events.push_back(SampleEvent::finished("stop"));
    return events;
}

TEST(SnapshotDeltasTest, CumulativeSnapshotsBecomeAppendOnlyDeltas) {
    struct Case {
        const char* label;
        std::vector<std::string> snapshots;
        std::vector<std::string> deltas;
    };
    // Sent text cannot be taken back, so a rewrite such as "Hello" to "Help" sends nothing, and
    // later growth is measured from the rewritten snapshot: "The dog sat down" adds " down". Text
    // that shrinks and returns is already sent, so only "!" follows. A trailing \xC3 may still
    // become a whole character and waits for its next byte, while \xFF can never start one and is
    // replaced at once.
    const std::vector<Case> cases{
        {"growing and repeated", {"Hel", "Hello", "Hello"}, {"Hel", "lo", ""}},
        {"rewrite of held text sends nothing", {"Hel", "Hello", "Hello", "Help"}, {"Hel", "lo", "", ""}},
        {"growth after a rewrite sends only the new tail",
         {"The cat sat", "The dog sat", "The dog sat down"},
         {"The cat sat", "", " down"}},
        {"shrink then regrow is not sent twice",
         {"Hello world", "Hello", "Hello world", "Hello world!"},
         {"Hello world", "", "", "!"}},
        {"empty snapshots are ignored", {"", "Hi", ""}, {"", "Hi", ""}},
        {"multi-byte text", {"Grü", "Grüße"}, {"Grü", "ße"}},
        {"a sequence cut at a snapshot's end waits for its rest",
         {"Gr\xC3", "Gr\xC3\xBC", "a\xF0\x9F", "a\xF0\x9F\x98\x80"},
         {"Gr", "\xC3\xBC", "", "\xF0\x9F\x98\x80"}},
        {"invalid bytes inside a snapshot are replaced",
         {"a\xFF", "a\xFF\xFFz"},
         {"a\xEF\xBF\xBD", "\xEF\xBF\xBDz"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // The result of an offer depends on the earlier ones, so each row needs its own object.
        SnapshotDeltas deltas;
        std::vector<std::string> emitted;
        for (const auto& snapshot : testCase.snapshots) {
            // Empty results are kept, so the position in `emitted` matches the snapshot that
            // caused it.
            emitted.push_back(deltas.offer(snapshot));
        }
        EXPECT_EQ(emitted, testCase.deltas);
    }
}

TEST(SnapshotDeltasTest, WholeAnswerAfterStreamedTextIsNeitherRepeatedNorLost) {
    struct Case {
        const char* label;
        std::vector<std::string> snapshots;
        std::string answer;
        std::string delta;
    };
    // An answer that extends the latest snapshot adds just its tail: "Hello world" after "Hello
    // wo" gives "rld". An answer already contained in the start of the text gives nothing. One
    // that does not continue it is sent whole after a blank line, so it does not run into the
    // fragment before it.
    const std::vector<Case> cases{
        {"nothing streamed", {}, "Whole answer", "Whole answer"},
        {"continues the held text", {"Hello", "Hello wo"}, "Hello world", "rld"},
        {"already held", {"Hello world"}, "Hello", ""},
        {"continues a rewritten snapshot", {"The cat", "The dog"}, "The dog sat.", " sat."},
        {"a different answer follows the fragment", {"Let me"}, "Sure: 42.", "\n\nSure: 42."},
        {"empty answer", {"Hi"}, "", ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        SnapshotDeltas deltas;
        for (const auto& snapshot : testCase.snapshots) {
            // The deltas are ignored here; the offers only build up the held text against which
            // the answer is compared.
            deltas.offer(snapshot);
        }
        EXPECT_EQ(deltas.offerAnswer(testCase.answer), testCase.delta);
    }
}

TEST(AppleIntelligenceBackendTest, StreamsSnapshotsAsDeltasThenStop) {
    auto model = std::make_shared<FakeOnDeviceModel>();
    // "Help" rewrites "Hello" and sends nothing. "Help!" then extends that last snapshot, so "!"
    // is sent, although the consumer's text now reads "Hello!".
    model->scriptStream({{"Hel", "Hello", "Hello", "Help", "Help!"}});
    AppleIntelligenceBackend backend(model, true);

    auto outcome = readAll(backend.stream(simpleRequest()));

    // The repeated and the rewritten snapshot give empty deltas, which are left out instead of
    // being sent as empty events.
    EXPECT_EQ(outcome.events, textThenStop({"Hel", "lo", "!"}));
    EXPECT_FALSE(outcome.thrown);
    ASSERT_EQ(model->sessionInstructions().size(), 1u);
    EXPECT_TRUE(model->sessionInstructions()[0].starts_with("Be brief.\n\n[Provider] Apple Intelligence"));
    auto calls = model->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, "stream");
    EXPECT_EQ(calls[0].prompt, "User:\nSay hello\n\nAssistant:");
    // The request sets no generation options, so the model must receive the default ones.
    EXPECT_EQ(calls[0].options, OnDeviceGenerationOptions{});
}

TEST(AppleIntelligenceBackendTest, EmptyStreamFallsBackToOneResponse) {
    auto model = std::make_shared<FakeOnDeviceModel>();
    // Snapshots without text count as no output, so a stream that ended without an error still
    // leads to the single response.
    model->scriptStream({{"", ""}});
    model->scriptRespond(std::string("Whole answer"));
    AppleIntelligenceBackend backend(model, true);

    auto outcome = readAll(backend.stream(simpleRequest()));

    EXPECT_EQ(outcome.events, textThenStop({"Whole answer"}));
    auto calls = model->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].kind, "respond");
    // The fallback uses the session the stream ran in; session numbers start at 0.
    EXPECT_EQ(calls[1].session, 0u);
}

TEST(AppleIntelligenceBackendTest, EmptyFallbackStillFinishes) {
    auto model = std::make_shared<FakeOnDeviceModel>();
    model->scriptStream({});
    model->scriptRespond(std::string());
    AppleIntelligenceBackend backend(model, true);

    // With neither streamed nor fallback text there is no delta, but the consumer still gets its
    // finished event and is not left without an end.
    EXPECT_EQ(readAll(backend.stream(simpleRequest())).events, textThenStop({}));
}

// The middle image has "@@" as its data, which is not valid base64, so it is named in the request
// but cannot be loaded.
SampleRequest requestWithImages() {
    return request({message(MessageRole::user, "Look",
                            {MessageContentPart::imageURL(std::string(tinyPng)),
                             MessageContentPart::imageURL("data:image/png;base64,@@"),
                             MessageContentPart::imageURL(std::string(tinyPng))})});
}

TEST(AppleIntelligenceBackendTest, FailedFallbackRetriesInANewSessionWithTheImageNote) {
    auto model = std::make_shared<FakeOnDeviceModel>();
    // Three attempts are scripted in order: an empty stream, a fallback response that fails with
    // "busy", and the retry that answers. The first two use session 0, and the retry opens session
    // 1.
    model->scriptStream({});
    model->scriptRespond(OnDeviceModelError(OnDeviceModelError::Kind::generation, "busy"));
    model->scriptRespond(std::string("Retried answer"));
    AppleIntelligenceBackend backend(model, true);

    auto outcome = readAll(backend.stream(requestWithImages()));

    EXPECT_EQ(outcome.events, textThenStop({"Retried answer"}));
    auto calls = model->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].kind, "respond");
    EXPECT_EQ(calls[2].session, 1u);
    // Three image parts are announced in the prompt, but only the two loadable ones count for the retry.
    EXPECT_EQ(calls[2].prompt,
              "User:\nLook\n[3 screenshots/images attached — inspect them carefully]\n\nAssistant:"
              "\n\n(2 image(s) attached; multimodal bind unavailable in this SDK.)");
    ASSERT_EQ(model->sessionInstructions().size(), 2u);
    // The new session must get the same instructions, or the retried answer would be given without
    // the system message.
    EXPECT_EQ(model->sessionInstructions()[0], model->sessionInstructions()[1]);
}

TEST(AppleIntelligenceBackendTest, FailedRetryFailsTheStreamWithoutAFinish) {
    auto model = std::make_shared<FakeOnDeviceModel>();
    // A stream that breaks goes on to another response as well. When that fails too, the consumer
    // sees its text with the provider prefix, and "stream broke" is not reported.
    model->scriptStream({{}, OnDeviceModelError(OnDeviceModelError::Kind::generation, "stream broke")});
    model->scriptRespond(
        OnDeviceModelError(OnDeviceModelError::Kind::generation, "The model is overloaded."));
    AppleIntelligenceBackend backend(model, true);

    auto outcome = readAll(backend.stream(simpleRequest()));

    // Not even a finished event may arrive, since it would make the failure look like an empty but
    // complete answer.
    EXPECT_TRUE(outcome.events.empty());
    EXPECT_EQ(outcome.thrown, "Apple Intelligence: The model is overloaded.");
    EXPECT_EQ(outcome.refusal, BackendError::Kind::failed);
}

TEST(AppleIntelligenceBackendTest, RetryAfterPartialOutputDoesNotRepeatIt) {
    auto model = std::make_shared<FakeOnDeviceModel>();
    model->scriptStream(
        {{"Hello", "Hello wo"}, OnDeviceModelError(OnDeviceModelError::Kind::generation, "lost")});
    model->scriptRespond(std::string("Hello world"));
    AppleIntelligenceBackend backend(model, true);

    auto outcome = readAll(backend.stream(simpleRequest()));

    // "Hello wo" has already been sent when the stream fails, so the whole answer "Hello world"
    // contributes just "rld".
    EXPECT_EQ(outcome.events, textThenStop({"Hello", " wo", "rld"}));
}

TEST(AppleIntelligenceBackendTest, DifferentRetryAnswerAfterPartialOutputIsNotLost) {
    auto model = std::make_shared<FakeOnDeviceModel>();
    model->scriptStream({{"Let me"}, OnDeviceModelError(OnDeviceModelError::Kind::generation, "lost")});
    model->scriptRespond(std::string("Sure: 42."));
    AppleIntelligenceBackend backend(model, true);

    auto outcome = readAll(backend.stream(simpleRequest()));

    // "Sure: 42." does not continue "Let me", and the sent fragment cannot be withdrawn, so the
    // answer follows in full after a blank line.
    EXPECT_EQ(outcome.events, textThenStop({"Let me", "\n\nSure: 42."}));
}

TEST(AppleIntelligenceBackendTest, UnavailableModelFailsTheStreamWithItsText) {
    struct Case {
        const char* label;
        bool systemSupportsModel;
        std::string reason;
        std::string text;
    };
    // The reason word selects the text only where the system supports the model. In the last row
    // the flag is false, and the general sentence is used although a reason is given.
    const std::vector<Case> cases{
        {"switched off", true, "appleIntelligenceNotEnabled",
         "Turn on Apple Intelligence in system settings, then try again."},
        {"still downloading", true, "modelNotReady",
         "Apple Intelligence is still downloading or preparing. Try again shortly."},
        {"no framework on this system", false, "deviceNotEligible", "Apple Intelligence is not available."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        auto model = std::make_shared<FakeOnDeviceModel>();
        model->availabilityValue = OnDeviceAvailability::unavailable(testCase.reason);
        AppleIntelligenceBackend backend(model, testCase.systemSupportsModel);

        auto outcome = readAll(backend.stream(simpleRequest()));

        EXPECT_TRUE(outcome.events.empty());
        EXPECT_EQ(outcome.thrown, testCase.text);
        EXPECT_EQ(outcome.refusal, BackendError::Kind::unavailable);
        // Availability is checked before a session is opened, so a refusal leaves no session
        // behind.
        EXPECT_TRUE(model->sessionInstructions().empty());
    }
}

TEST(AppleIntelligenceBackendTest, LinuxSystemModelIsUnavailable) {
    EXPECT_EQ(systemOnDeviceModel()->availability(), OnDeviceAvailability::unavailable("deviceNotEligible"));
    // A backend made without arguments uses the system's own model and support check. The reason
    // "deviceNotEligible" has a text of its own, but the missing system support comes first and
    // gives the general sentence.
    AppleIntelligenceBackend backend;
    auto outcome = readAll(backend.stream(simpleRequest()));
    EXPECT_TRUE(outcome.events.empty());
    EXPECT_EQ(outcome.thrown, "Apple Intelligence is not available.");
    EXPECT_EQ(outcome.refusal, BackendError::Kind::unavailable);
}

TEST(AppleIntelligenceBackendTest, PlatformCancellationEndsWithCancelled) {
    auto model = std::make_shared<FakeOnDeviceModel>();
    // A cancellation reported by the model is not treated as a failed generation, which would lead
    // to a retry. The text already sent stays, and neither a finished event nor a BackendError
    // follows.
    model->scriptStream({{"Partial"}, OnDeviceModelError::cancelled()});
    AppleIntelligenceBackend backend(model, true);

    auto outcome = readAll(backend.stream(simpleRequest()));

    ASSERT_EQ(outcome.events.size(), 1u);
    EXPECT_EQ(outcome.events[0], SampleEvent::textDelta("Partial"));
    EXPECT_EQ(outcome.thrown, "Cancelled");
    EXPECT_TRUE(outcome.cancelled);
}

TEST(AppleIntelligenceBackendTest, CancelledFallbackEndsWithCancelledAndNoRetry) {
    auto model = std::make_shared<FakeOnDeviceModel>();
    model->scriptStream({});
    model->scriptRespond(OnDeviceModelError::cancelled());
    AppleIntelligenceBackend backend(model, true);

    auto outcome = readAll(backend.stream(simpleRequest()));

    EXPECT_TRUE(outcome.events.empty());
    EXPECT_EQ(outcome.thrown, "Cancelled");
    EXPECT_TRUE(outcome.cancelled);
    // The two calls are the stream and the fallback response; a retry would make a third.
    EXPECT_EQ(model->calls().size(), 2u);
}

TEST(AppleIntelligenceBackendTest, DestroyingTheBackendStopsItsProducerWithoutARetry) {
    // However the platform reports the interruption, a stopped producer starts no retry.
    const std::vector<std::optional<OnDeviceModelError>> interruptions{
        std::nullopt, OnDeviceModelError(OnDeviceModelError::Kind::generation, "interrupted")};
    for (const auto& interruption : interruptions) {
        SCOPED_TRACE(interruption ? interruption->what() : "cancellation error");
        auto model = std::make_shared<FakeOnDeviceModel>();
        model->scriptStream({{"Thinking"}, interruption, true});
        // Declared outside the block so that it outlives the backend and can still be read
        // afterwards.
        SampleStream stream;
        {
            AppleIntelligenceBackend backend(model, true);
            stream = backend.stream(simpleRequest());
            // Waiting for the first delta makes sure the producer is in the middle of its stream
            // when the backend is destroyed.
            EXPECT_EQ(stream.next(), SampleEvent::textDelta("Thinking"));
        }
        // The backend joined its producer on the way out, so the stream has already ended.
        EXPECT_TRUE(model->stopped()->waitFor(std::chrono::seconds(0)).has_value());
        // The stream is the one call; a retry would appear as a second.
        EXPECT_EQ(model->calls().size(), 1u);
        auto rest = readAll(std::move(stream));
        EXPECT_TRUE(rest.events.empty());
        EXPECT_EQ(rest.thrown, "Cancelled");
        EXPECT_TRUE(rest.cancelled);
    }
}

TEST(AppleIntelligenceBackendTest, ConsumerCancellationStopsTheProducer) {
    auto model = std::make_shared<FakeOnDeviceModel>();
    model->scriptStream({{"Thinking"}, std::nullopt, true});
    AppleIntelligenceBackend backend(model, true);

    auto stream = backend.stream(simpleRequest());
    EXPECT_EQ(stream.next(), SampleEvent::textDelta("Thinking"));
    // The backend stays alive here, so the stop has to travel from the consumer to the producer.
    // Nothing has joined the producer yet, which is why the check below waits up to five seconds,
    // while the test above can wait zero.
    stream.cancel();

    EXPECT_TRUE(model->stopped()->waitFor(std::chrono::seconds(5)).has_value());
    EXPECT_EQ(model->calls().size(), 1u);
}

TEST(AppleIntelligenceBackendTest, SnapshotTextPrefersContentThenShortDescriptions) {
    EXPECT_EQ(AppleIntelligenceBackend::snapshotText({"content", "description"}), "content");
    EXPECT_EQ(AppleIntelligenceBackend::snapshotText({std::nullopt, "described"}), "described");
    EXPECT_EQ(AppleIntelligenceBackend::snapshotText({std::nullopt, std::string(11999, 'd')}),
              std::string(11999, 'd'));
    // A description stands in for missing content only below 12000 characters: 11999 are returned
    // whole, and 12000 give an empty text instead of a shortened one.
    EXPECT_EQ(AppleIntelligenceBackend::snapshotText({std::nullopt, std::string(12000, 'd')}), "");
}

} // namespace
} // namespace kestrune
