#pragma once

#include "Inference/InferenceProviderKind.hpp"
#include "Model/Records/ConversationMessage.hpp"
#include "Model/Records/Modes.hpp"
#include "Model/Records/RawValue.hpp"
#include "Model/Records/ToolDefinition.hpp"
#include "Support/Stream.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrune {

// The wire form the HTTP backend speaks; the caller picks it per request, the client never does.
enum class ApiBackend { chatCompletions, responses };

std::string_view rawValue(ApiBackend backend);
// Exact raw values only: "Responses" is no backend.
template <> std::optional<ApiBackend> fromRawValue<ApiBackend>(std::string_view text);

// One sampling pass. Backends other than the HTTP one read only what they need.
struct SampleRequest {
    std::string model;
    std::vector<ConversationMessage> messages;
    std::vector<ToolDefinition> tools;
    double temperature = 0;
    double topP = 1;
    // 0 or less: no limit is sent.
    int maxTokens = 0;
    std::optional<ReasoningEffort> reasoningEffort;
    std::string sessionId;
    std::string conversationId;
    std::string baseURL;
    ApiBackend backend = ApiBackend::chatCompletions;
};

// What a backend streams. `Finished` is the model's end of reply, not the end of the stream; only the
// stream's own end says that no more events follow.
struct SampleEvent {
    struct TextDelta {
        std::string text;
        bool operator==(const TextDelta&) const = default;
    };
    struct ThinkingDelta {
        std::string text;
        bool operator==(const ThinkingDelta&) const = default;
    };
    struct ToolCallStart {
        std::string id;
        std::string name;
        bool operator==(const ToolCallStart&) const = default;
    };
    struct ToolCallArgsDelta {
        std::string id;
        std::string jsonDelta;
        bool operator==(const ToolCallArgsDelta&) const = default;
    };
    struct ToolCallFinish {
        ToolCallSpec call;
        bool operator==(const ToolCallFinish&) const = default;
    };
    struct Usage {
        std::optional<long long> input;
        std::optional<long long> output;
        bool operator==(const Usage&) const = default;
    };
    struct Finished {
        std::optional<std::string> finishReason;
        bool operator==(const Finished&) const = default;
    };
    struct Error {
        std::string text;
        bool operator==(const Error&) const = default;
    };

    using Payload = std::variant<TextDelta, ThinkingDelta, ToolCallStart, ToolCallArgsDelta, ToolCallFinish,
                                 Usage, Finished, Error>;
    Payload payload;

    static SampleEvent textDelta(std::string text) { return {TextDelta{std::move(text)}}; }
    static SampleEvent thinkingDelta(std::string text) { return {ThinkingDelta{std::move(text)}}; }
    static SampleEvent toolCallStart(std::string id, std::string name) {
        return {ToolCallStart{std::move(id), std::move(name)}};
    }
    static SampleEvent toolCallArgsDelta(std::string id, std::string jsonDelta) {
        return {ToolCallArgsDelta{std::move(id), std::move(jsonDelta)}};
    }
    static SampleEvent toolCallFinish(ToolCallSpec call) { return {ToolCallFinish{std::move(call)}}; }
    static SampleEvent usage(std::optional<long long> input, std::optional<long long> output) {
        return {Usage{input, output}};
    }
    static SampleEvent finished(std::optional<std::string> finishReason) {
        return {Finished{std::move(finishReason)}};
    }
    static SampleEvent error(std::string text) { return {Error{std::move(text)}}; }

    template <typename Case> const Case* as() const { return std::get_if<Case>(&payload); }

    bool operator==(const SampleEvent&) const = default;
};

// A one-line readable form, for logs and test failure messages.
std::string describe(const SampleEvent& event);

// Unbounded, consumer-driven: dropping or cancelling it stops the producer and any HTTP transfer.
// A pass fails either with one `Error` event then a normal end, or with the stream's own error.
using SampleStream = Stream<SampleEvent>;

// Failures of the HTTP client; what() is the user-facing description, shown as it stands.
class SamplerError : public std::runtime_error {
  public:
    enum class Kind { http, notAuthenticated, invalidURL, emptyResponse, cancelled };

    static SamplerError http(int code, std::string body);
    static SamplerError notAuthenticated();
    static SamplerError invalidURL();
    static SamplerError emptyResponse();
    static SamplerError cancelled();

    Kind kind() const { return kind_; }
    int code() const { return code_; }
    const std::string& body() const { return body_; }
    std::string errorDescription() const { return what(); }

  private:
    SamplerError(Kind kind, int code, std::string body, const std::string& description);

    Kind kind_;
    int code_;
    std::string body_;
};

// Every backend: returns at once, does all work in its own producer, never fails at call time.
class InferenceBackend {
  public:
    virtual ~InferenceBackend() = default;
    virtual InferenceProviderKind kind() const = 0;
    virtual SampleStream stream(SampleRequest request) = 0;
};

} // namespace kestrune
