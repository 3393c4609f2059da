#pragma once

#include "Model/Records/ConversationMessage.hpp"
#include "Support/Stream.hpp"

#include <optional>
#include <string>
#include <variant>

namespace kestrune {

// What a backend streams. `Finished` is the model's end of reply, not the end of the stream; only the
// stream's own end says that no more events follow, and a failure is only ever that end.
struct SampleEvent {
    struct TextDelta {
        std::string text;
        bool operator==(const TextDelta&) const = default;
    };
    struct ThinkingDelta {
        std::string text;
        // The member of the server's reply it came in ("reasoning_content", "reasoning"); empty where the
        // form names none.
        std::string field;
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
    // The model declining to answer, in its own words: a part of the reply, never answer text.
    struct RefusalDelta {
        std::string text;
        bool operator==(const RefusalDelta&) const = default;
    };
    // A piece of the reply that could not be read (not JSON, or not an object) and was skipped.
    struct UnreadableChunk {
        bool operator==(const UnreadableChunk&) const = default;
    };

    using Payload = std::variant<TextDelta, ThinkingDelta, ToolCallStart, ToolCallArgsDelta, ToolCallFinish,
                                 Usage, Finished, RefusalDelta, UnreadableChunk>;
    Payload payload;

    static SampleEvent textDelta(std::string text) { return {TextDelta{std::move(text)}}; }
    static SampleEvent thinkingDelta(std::string text, std::string field = {}) {
        return {ThinkingDelta{std::move(text), std::move(field)}};
    }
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
    static SampleEvent refusalDelta(std::string text) { return {RefusalDelta{std::move(text)}}; }
    static SampleEvent unreadableChunk() { return {UnreadableChunk{}}; }

    template <typename Case> const Case* as() const { return std::get_if<Case>(&payload); }

    bool operator==(const SampleEvent&) const = default;
};

// A one-line readable form, for logs and test failure messages.
std::string describe(const SampleEvent& event);

// Unbounded, consumer-driven: dropping or cancelling it stops the producer and any HTTP transfer. A
// pass that fails ends the stream with the error object itself (SamplerError, SamplingCancelled,
// BackendError, HttpError, ...), which next() rethrows as it is.
using SampleStream = Stream<SampleEvent>;

} // namespace kestrune
