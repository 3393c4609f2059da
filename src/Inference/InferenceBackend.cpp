#include "Inference/InferenceBackend.hpp"

#include "Support/Text.hpp"

namespace kestrune {

namespace {

constexpr std::array<std::string_view, 2> apiBackendRawValues{"chatCompletions", "responses"};

} // namespace

std::string_view rawValue(ApiBackend backend) {
    return rawValueIn(apiBackendRawValues, backend);
}

template <> std::optional<ApiBackend> fromRawValue<ApiBackend>(std::string_view text) {
    return caseIn<ApiBackend>(apiBackendRawValues, text);
}

std::string describe(const SampleEvent& event) {
    struct Describer {
        std::string operator()(const SampleEvent::TextDelta& e) const { return "textDelta(" + e.text + ")"; }
        std::string operator()(const SampleEvent::ThinkingDelta& e) const {
            return "thinkingDelta(" + e.text + ")";
        }
        std::string operator()(const SampleEvent::ToolCallStart& e) const {
            return "toolCallStart(" + e.id + ", " + e.name + ")";
        }
        std::string operator()(const SampleEvent::ToolCallArgsDelta& e) const {
            return "toolCallArgsDelta(" + e.id + ", " + e.jsonDelta + ")";
        }
        std::string operator()(const SampleEvent::ToolCallFinish& e) const {
            return "toolCallFinish(" + e.call.id + ", " + e.call.name + ", " + e.call.argumentsJSON + ")";
        }
        std::string operator()(const SampleEvent::Usage& e) const {
            auto count = [](const std::optional<long long>& value) {
                return value ? std::to_string(*value) : std::string("-");
            };
            return "usage(" + count(e.input) + ", " + count(e.output) + ")";
        }
        std::string operator()(const SampleEvent::Finished& e) const {
            return "finished(" + e.finishReason.value_or("-") + ")";
        }
        std::string operator()(const SampleEvent::Error& e) const { return "error(" + e.text + ")"; }
    };
    return std::visit(Describer{}, event.payload);
}

SamplerError::SamplerError(Kind kind, int code, std::string body, const std::string& description)
    : std::runtime_error(description), kind_(kind), code_(code), body_(std::move(body)) {}

SamplerError SamplerError::http(int code, std::string body) {
    auto description = "HTTP " + std::to_string(code) + ": " + graphemePrefix(body, 400);
    return SamplerError(Kind::http, code, std::move(body), description);
}

SamplerError SamplerError::notAuthenticated() {
    return SamplerError(Kind::notAuthenticated, 0, {}, "Not authenticated");
}

SamplerError SamplerError::invalidURL() {
    return SamplerError(Kind::invalidURL, 0, {}, "Invalid API URL");
}

SamplerError SamplerError::emptyResponse() {
    return SamplerError(Kind::emptyResponse, 0, {}, "Empty response");
}

SamplerError SamplerError::cancelled() {
    return SamplerError(Kind::cancelled, 0, {}, "Cancelled");
}

} // namespace kestrune
