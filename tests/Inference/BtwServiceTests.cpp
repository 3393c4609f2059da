/*
 * Checks how a short side question becomes one model request and how the streamed answer, or a
 * failure, comes back to the caller. FakeRouter takes the place of routing: its service() gives
 * BtwService a callback that records the request and provider and returns a stream filled from the
 * next script. The fixture's ask() adds a fixed session, folder and configuration. Tests push
 * their scripts before asking and read the recorded requests afterwards. The stop test builds its
 * own service, because it needs a stream that stays open.
 */
#include "Inference/BtwService.hpp"

#include "Support/Text.hpp"
#include "Support/Uuid.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kestrune {
namespace {

// Plays the router: records each request with its provider and answers with scripted events.
struct FakeRouter {
    // The events are delivered first. Then the stream ends in one way: with error if it is set,
    // otherwise with failure, otherwise normally.
    struct Script {
        std::vector<SampleEvent> events;
        std::optional<std::string> failure = std::nullopt;
        // An error object the stream fails with, in place of a plain message.
        std::exception_ptr error = nullptr;
    };

    std::vector<Script> scripts;
    std::vector<SampleRequest> requests;
    std::vector<InferenceProviderKind> providers;
    InferenceProviderKind chosenProvider = InferenceProviderKind::zori;

    // The callbacks keep a pointer to this router, so it must outlive the service. Scripts and
    // records stay in the router, which lets ask() build a new service for each question.
    BtwService service() {
        return BtwService(
            [this](SampleRequest request, InferenceProviderKind provider) {
                requests.push_back(std::move(request));
                providers.push_back(provider);
                // Without a script the stream is empty and finishes at once, so tests that look
                // only at the request need none. The script is copied out before its place in the
                // list is erased.
                Script script = scripts.empty() ? Script{} : scripts.front();
                if (!scripts.empty()) {
                    scripts.erase(scripts.begin());
                }
                // The events and the ending are put in before the stream is handed over, so no
                // second thread is needed to produce them.
                auto [stream, continuation] = makeStream<SampleEvent>();
                for (auto& event : script.events) {
                    continuation->yield(event);
                }
                if (script.error) {
                    continuation->fail(script.error);
                } else if (script.failure) {
                    continuation->fail(*script.failure);
                } else {
                    continuation->finish();
                }
                // A structured binding is not moved implicitly on return; without std::move this
                // would ask for a copy.
                return std::move(stream);
            },
            [this] { return chosenProvider; });
    }
};

class BtwServiceTest : public ::testing::Test {
  protected:
    BtwServiceTest() {
        config.setDefaultModel("zori-configured");
        config.setBaseURL("http://127.0.0.1:9/v1");
    }

    std::string ask(const std::string& question, const std::string& model = "",
                    const std::string& context = "") {
        return router.service().ask(question, "session-7", "/work/project", model, context, config);
    }

    testkit::TempHome home;
    ConfigStore config;
    FakeRouter router;
};

TEST_F(BtwServiceTest, RequestCarriesTheAsideWithContextAndFixedSampling) {
    // Differs from the default provider, so the recorded value shows that the service asked the
    // second callback.
    router.chosenProvider = InferenceProviderKind::appleIntelligence;
    router.scripts.push_back({{SampleEvent::textDelta("Yes.")}});

    // The blanks and the newline around the question must be gone from the last message, which is
    // compared below.
    EXPECT_EQ(ask("  Is this safe?\n", "zori-fast", "Earlier we edited main.cpp."), "Yes.");

    ASSERT_EQ(router.requests.size(), 1u);
    const SampleRequest& request = router.requests[0];
    EXPECT_EQ(router.providers[0], InferenceProviderKind::appleIntelligence);
    EXPECT_EQ(request.model, "zori-fast");
    EXPECT_TRUE(request.tools.empty());
    EXPECT_DOUBLE_EQ(request.temperature, 0.5);
    EXPECT_DOUBLE_EQ(request.topP, 0.95);
    EXPECT_EQ(request.maxTokens, 1024);
    EXPECT_FALSE(request.reasoningEffort.has_value());
    EXPECT_EQ(request.sessionId, "session-7");
    EXPECT_EQ(request.baseURL, "http://127.0.0.1:9/v1");
    EXPECT_EQ(request.backend, ApiBackend::chatCompletions);
    // Four characters of "btw-" and the 36 of a UUID make 40.
    ASSERT_EQ(request.conversationId.size(), 40u);
    EXPECT_TRUE(request.conversationId.starts_with("btw-"));
    EXPECT_TRUE(isUuid(request.conversationId.substr(4)));

    ASSERT_EQ(request.messages.size(), 3u);
    EXPECT_EQ(request.messages[0].role, MessageRole::system);
    EXPECT_EQ(request.messages[0].content,
              "You are a quick side-channel assistant (BTW). Answer briefly and helpfully. Do not run tools. "
              "Do not continue the main task — only answer the aside. Workspace: /work/project");
    EXPECT_TRUE(request.messages[0].isSynthetic);
    EXPECT_EQ(request.messages[1].role, MessageRole::user);
    EXPECT_EQ(request.messages[1].content,
              "Recent context (for reference only):\nEarlier we edited main.cpp.");
    // The instructions and the context are marked synthetic; only the user's own question is not.
    EXPECT_TRUE(request.messages[1].isSynthetic);
    EXPECT_EQ(request.messages[2].role, MessageRole::user);
    EXPECT_EQ(request.messages[2].content, "Is this safe?");
    EXPECT_FALSE(request.messages[2].isSynthetic);
    for (const auto& message : request.messages) {
        EXPECT_TRUE(isUuid(message.id));
        EXPECT_TRUE(message.parts.empty());
        EXPECT_FALSE(message.isStreaming);
    }
}

// An empty context leaves out the context message, so two remain. Asking twice shows that each
// question gets a conversation id of its own.
TEST_F(BtwServiceTest, EmptyContextAndModelUseTwoMessagesAndTheDefaultModel) {
    ask("Why?");
    ask("And now?");
    ASSERT_EQ(router.requests.size(), 2u);
    EXPECT_EQ(router.requests[0].messages.size(), 2u);
    EXPECT_EQ(router.requests[0].model, "zori-configured");
    EXPECT_NE(router.requests[0].conversationId, router.requests[1].conversationId);
}

// The text has 1000 + 2000 * 2 = 5000 characters but 7000 bytes, as "é" takes two. The newest 4000
// characters are the 6000 bytes after the "o" run, so a limit counted in bytes would fail here.
TEST_F(BtwServiceTest, LongContextKeepsItsNewestFourThousandCharacters) {
    std::string context = std::string(1000, 'o');
    for (int i = 0; i < 2000; ++i) {
        context += "é\n";
    }
    EXPECT_EQ(graphemeCount(context), 5000u);

    ask("Where were we?", "", context);

    const std::string& content = router.requests[0].messages[1].content;
    // The lead-in is taken off by its byte length; what is left must be the unbroken end of the
    // context.
    std::string excerpt = content.substr(BtwService::contextLeadIn.size());
    EXPECT_EQ(graphemeCount(excerpt), 4000u);
    EXPECT_TRUE(context.ends_with(excerpt));
}

TEST_F(BtwServiceTest, BlankQuestionSendsNothing) {
    EXPECT_EQ(ask(" \n\t "), "");
    EXPECT_TRUE(router.requests.empty());
}

// "  Hel" and "lo " join to "  Hello ", which is trimmed to "Hello". The second delta comes after
// a finished event, so reading goes on until the stream itself ends.
TEST_F(BtwServiceTest, AnswerJoinsDeltasAndIgnoresOtherEvents) {
    router.scripts.push_back({{SampleEvent::textDelta("  Hel"), SampleEvent::thinkingDelta("hmm"),
                               SampleEvent::finished("stop"), SampleEvent::textDelta("lo ")}});
    EXPECT_EQ(ask("Greet me"), "Hello");
}

// Text received before a failure is dropped in favour of the exception. An error object arrives
// with its own type, kind and code, while a plain message arrives as a StreamError.
TEST_F(BtwServiceTest, FailuresReachTheCallerAsTheyAre) {
    router.scripts.push_back({{SampleEvent::textDelta("partial")},
                              std::nullopt,
                              std::make_exception_ptr(BackendError(BackendError::Kind::notConfigured,
                                                                   "Zori backend not configured"))});
    try {
        ask("Q1");
        FAIL() << "expected the router's refusal";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.kind(), BackendError::Kind::notConfigured);
        EXPECT_STREQ(error.what(), "Zori backend not configured");
    }

    router.scripts.push_back(
        {{}, std::nullopt, std::make_exception_ptr(SamplerError::http(429, "slow down"))});
    try {
        ask("Q3");
        FAIL() << "expected the client's error";
    } catch (const SamplerError& error) {
        EXPECT_EQ(error.kind(), SamplerError::Kind::http);
        EXPECT_EQ(error.code(), 429);
        EXPECT_STREQ(error.what(), "HTTP 429: slow down");
    }

    router.scripts.push_back({{SampleEvent::textDelta("partial")}, "HTTP 502: bad gateway"});
    try {
        ask("Q2");
        FAIL() << "expected the stream's own error";
    } catch (const StreamError& error) {
        EXPECT_STREQ(error.what(), "HTTP 502: bad gateway");
    }
}

TEST_F(BtwServiceTest, StoppedAskIsCancelledNotAPartialAnswer) {
    std::stop_source stop;
    // Held open by the test, so only the stop can end the read.
    std::shared_ptr<StreamContinuation<SampleEvent>> producer;
    BtwService service(
        [&](SampleRequest, InferenceProviderKind) {
            auto [stream, continuation] = makeStream<SampleEvent>();
            continuation->yield(SampleEvent::textDelta("partial"));
            // The stop is requested inside the callback, after a piece of text is already waiting,
            // so ask() has a partial answer at hand and must still throw.
            stop.request_stop();
            producer = continuation;
            return std::move(stream);
        },
        [] { return InferenceProviderKind::zori; });

    try {
        service.ask("Q", "s", "/", "m", "", config, stop.get_token());
        FAIL() << "expected cancellation";
    } catch (const SamplerError& error) {
        EXPECT_EQ(error.kind(), SamplerError::Kind::cancelled);
    }
    // The token is already stopped when this second call starts. The exception can be caught both
    // as SamplerError, as above, and as the narrower SamplingCancelled.
    EXPECT_THROW(service.ask("Q", "s", "/", "m", "", config, stop.get_token()), SamplingCancelled)
        << "cancellation is a type of its own";
}

} // namespace
} // namespace kestrune
