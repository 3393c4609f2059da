/*
 * Decides from an error's text whether the prompt was too long, with HTTP failures first filtered
 * by status.
 */
#include "Engine/Context/PromptLimitError.hpp"

#include "Inference/InferenceBackend.hpp"
#include "Support/Text.hpp"

#include <array>
#include <string>
#include <string_view>

namespace kestrune::PromptLimitError {

namespace {

// Expects lower-cased text, as the phrases are lower case and `find` is case-sensitive.
bool mentionsPromptLimit(const std::string& text) {
    static constexpr std::array<std::string_view, 6> phrases{
        "maximum prompt",  "prompt length", "context length",
        "too many tokens", "token limit",   "context_length",
    };
    for (std::string_view phrase : phrases) {
        if (text.find(phrase) != std::string::npos)
            return true;
    }
    // "invalid-argument" alone could mean any bad request, so "token" must appear too.
    return text.find("invalid-argument") != std::string::npos && text.find("token") != std::string::npos;
}

} // namespace

bool isPromptTooLong(const std::exception& error) {
    // The pointer form of the cast gives null for other exception types; those, and sampler errors
    // of another kind, are judged by `what()` below.
    if (const auto* sampler = dynamic_cast<const SamplerError*>(&error);
        sampler && sampler->kind() == SamplerError::Kind::http) {
        if (sampler->code() != 400 && sampler->code() != 413)
            return false;
        return mentionsPromptLimit(lowercased(sampler->body()));
    }
    return mentionsPromptLimit(lowercased(error.what()));
}

} // namespace kestrune::PromptLimitError
