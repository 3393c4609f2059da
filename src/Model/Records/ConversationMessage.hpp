#pragma once

#include "Model/Records/RawValue.hpp"
#include "Support/Dates.hpp"
#include "Support/Json.hpp"
#include "Support/SharedText.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

enum class MessageRole { system, user, assistant, tool };

std::string_view rawValue(MessageRole role);
template <> std::optional<MessageRole> fromRawValue<MessageRole>(std::string_view text);

// One part of a message's content: a piece of text, or an image given by URL (usually a data
// URL made from a pasted or attached image).
struct MessageContentPart {
    enum class Kind { text, imageURL };

    Kind kind = Kind::text;
    // The text of a text part; the URL of an image part.
    std::string value{};

    static MessageContentPart text(std::string text) { return {Kind::text, std::move(text)}; }
    static MessageContentPart imageURL(std::string url) { return {Kind::imageURL, std::move(url)}; }

    bool isImageURL() const { return kind == Kind::imageURL; }

    // {"type":"text","text":…} or {"type":"image_url","image_url":{"url":…}}.
    static MessageContentPart fromJson(const Json& json);
    bool operator==(const MessageContentPart&) const = default;
};

Json toJson(const MessageContentPart& part);

// One tool call requested by the model. The arguments stay raw JSON text, exactly as assembled
// from the model's stream.
struct ToolCallSpec {
    std::string id{};
    std::string name{};
    std::string argumentsJSON{};

    static ToolCallSpec fromJson(const Json& json);
    bool operator==(const ToolCallSpec&) const = default;
};

Json toJson(const ToolCallSpec& call);

struct ConversationMessage {
    std::string id{};
    MessageRole role = MessageRole::user;
    // Shared with the answer's card, which shows the same text.
    SharedText content{};
    std::vector<MessageContentPart> parts{};
    // For a tool message: the id of the call it answers.
    std::optional<std::string> toolCallId{};
    // For an assistant message: the calls it requested, in the model's order.
    std::vector<ToolCallSpec> toolCalls{};
    // Shared with the reply's thought card.
    std::optional<SharedText> thinking{};
    // For an assistant message with thinking: the member of the server's reply it came in
    // ("reasoning_content"), when the form named one. A server that gave it there is sent it back there
    // with the message's calls.
    std::optional<std::string> thinkingField{};
    Date createdAt{};
    bool isStreaming = false;
    // Made up by the system rather than by the user or the model.
    bool isSynthetic = false;
    // For a tool message: the call failed, and its card shows so.
    bool isError = false;

    // Lenient where keys are absent (fresh upper-case UUID id, empty content and lists, the
    // current time, false flags); strict where present values have the wrong type. "role" is
    // required. Throws DecodeError.
    static ConversationMessage fromJson(const Json& json);
    bool operator==(const ConversationMessage&) const = default;
};

// camelCase keys; "toolCallId", "thinking" and "thinkingField" only when present, "isError" only when
// true.
Json toJson(const ConversationMessage& message);

// The note the system makes of an answer that never ended (stopped, or cut off by an error): a synthetic
// assistant message without calls, holding what the answer showed and how it ended. Its card is the
// answer's own, kept beside the conversation.
inline bool isCutReply(const ConversationMessage& message) {
    return message.role == MessageRole::assistant && message.isSynthetic && message.toolCalls.empty();
}

// How a prompt's card counts its attachments of one kind: "[1 image]", "[3 files]".
std::string attachmentCount(std::size_t count, std::string_view noun);

// The pictures a message carries.
std::size_t imageCount(const ConversationMessage& message);

} // namespace kestrune

template <> struct std::hash<kestrune::MessageContentPart> {
    std::size_t operator()(const kestrune::MessageContentPart& part) const noexcept;
};
template <> struct std::hash<kestrune::ToolCallSpec> {
    std::size_t operator()(const kestrune::ToolCallSpec& call) const noexcept;
};
template <> struct std::hash<kestrune::ConversationMessage> {
    std::size_t operator()(const kestrune::ConversationMessage& message) const noexcept;
};
