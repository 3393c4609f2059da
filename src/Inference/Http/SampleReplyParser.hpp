#pragma once

#include "Inference/Http/ChatToolCallAssembler.hpp"
#include "Inference/Http/SseDecoder.hpp"
#include "Inference/InferenceBackend.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Turns the data payloads of a successful reply into sample events. One parser serves both wire forms:
// every object is read as a chat-completions chunk ("choices") and then as a responses event ("type").
// A whole chat-completions reply (a choice with a "message" in place of a "delta"), which some servers
// send to a stream request, reads as one chunk.
class SampleReplyParser {
  public:
    using Emit = std::function<void(SampleEvent)>;

    explicit SampleReplyParser(Emit emit);

    // False once "[DONE]" or an error object was seen: the rest of the body is not read.
    bool handlePayload(std::string_view payload);

    // An event of the stream: its data as a payload, unless it is the server's error (an "error" field,
    // or an event of type "error"), which ends the reply as an error object does.
    bool handleEvent(const SseEvent& event);

    // The server's own error, sent inside the reply (a chat chunk with an error object, a responses
    // "error" event, an "error" field or event): the reply ends with it, whatever came before.
    const std::optional<SamplerError>& failure() const { return failure_; }

    // Why the reply cannot count as complete, when it ended (at "[DONE]" or at the end of the body):
    // it never reached an end marker ("[DONE]", a finish reason, "response.completed" or the server's
    // error), or a chat
    // tool call was still open. A cut connection must not pass for a finished reply.
    std::optional<std::string> incompleteReason() const;

    // Whether the reply's end has been read: an end marker or the server's error.
    bool reachedEnd() const { return sawEndMarker_; }

    static constexpr std::string_view truncatedReplyMessage =
        "The model's reply ended before it was complete. Try again.";
    static constexpr std::string_view openToolCallMessage =
        "The model's reply ended in the middle of a tool call. Try again.";

  private:
    void handleChatChunk(const Json& object);
    void handleResponsesEvent(const Json& object);
    // The call an output item started, for argument deltas keyed by the item's own id.
    std::optional<std::string> callIdentifier(const Json& event) const;
    void fail(const std::string& message);

    Emit emit_;
    ChatToolCallAssembler toolCalls_;
    // Responses form: output item id -> the identifier its toolCallStart carried.
    std::map<std::string, std::string> itemCalls_;
    bool sawEndMarker_ = false;
    std::optional<SamplerError> failure_;
};

} // namespace kestrune
