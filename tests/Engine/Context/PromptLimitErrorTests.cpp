/*
 * Checks which errors are taken to mean that a prompt was too long for the model. For HTTP errors
 * the status and the body text decide together, while other exceptions are judged by their
 * message. Letter case does not matter in either.
 */
#include "Engine/Context/PromptLimitError.hpp"
#include "Inference/InferenceBackend.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrune;

namespace {

TEST(PromptLimitError, RecognisesOverlongPromptsByStatusAndText) {
    // One body serves two rows, so the different answers for 400 and 500 can come only from the
    // status.
    const std::string maximumPrompt = R"({"error":"This model's Maximum Prompt length is 131072 tokens"})";
    struct Case {
        std::string name;
        std::exception_ptr error;
        bool tooLong;
    };
    const std::vector<Case> cases{
        {"400 with maximum prompt", std::make_exception_ptr(SamplerError::http(400, maximumPrompt)), true},
        {"500 with the same body", std::make_exception_ptr(SamplerError::http(500, maximumPrompt)), false},
        {"413 entity too large only",
         std::make_exception_ptr(SamplerError::http(413, "Request Entity Too Large")), false},
        {"413 with token limit", std::make_exception_ptr(SamplerError::http(413, "over the TOKEN LIMIT")),
         true},
        {"400 invalid-argument with token",
         std::make_exception_ptr(SamplerError::http(400, "INVALID-ARGUMENT: input token count")), true},
        {"400 invalid-argument without token",
         std::make_exception_ptr(SamplerError::http(400, "invalid-argument: bad temperature")), false},
        // The status is not part of the text tested: "HTTP 400" alone says nothing.
        {"400 with an empty body", std::make_exception_ptr(SamplerError::http(400, "")), false},
        {"other error with context_length",
         std::make_exception_ptr(std::runtime_error("upstream said CONTEXT_LENGTH_EXCEEDED")), true},
        {"other sampler error", std::make_exception_ptr(SamplerError::emptyResponse()), false},
        {"other error", std::make_exception_ptr(std::runtime_error("connection reset")), false},
    };
    for (const Case& c : cases) {
        try {
            // Rethrowing turns the stored pointer back into a reference that keeps the dynamic
            // type, which lets the check tell a SamplerError from other exceptions. Catching by
            // value would slice that type away.
            std::rethrow_exception(c.error);
        } catch (const std::exception& error) {
            EXPECT_EQ(PromptLimitError::isPromptTooLong(error), c.tooLong) << c.name;
        }
    }
}

} // namespace
