/*
 * Reads and writes conversation messages with their content parts and tool calls as JSON, and
 * hashes them. Reading checks that each record is an object, then takes it member by member: a
 * missing required member or a wrong type throws and fails the whole message, while missing
 * optional members get defaults. Writing omits absent optional texts and a false isError, which
 * read back as the same values.
 */
#include "Model/Records/ConversationMessage.hpp"

#include "Model/Records/Hashing.hpp"
#include "Model/Records/JsonFields.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::array<std::string_view, 4> roleRawValues{"system", "user", "assistant", "tool"};

// The "image_url" value: an object of strings holding "url", else a plain string URL.
std::string imageURLFrom(const Json* value) {
    if (value && value->is_object()) {
        // One member that is not a string disqualifies the object: {"url": "a", "detail": "low"}
        // yields "a", but {"url": "a", "detail": 1} falls through to the error.
        bool allStrings = true;
        for (const auto& member : *value)
            allStrings = allStrings && member.is_string();
        auto url = value->find("url");
        if (allStrings && url != value->end())
            return url->get<std::string>();
    }
    if (value && value->is_string())
        return value->get<std::string>();
    throw DecodeError("Expected an object with \"url\" or a string for key \"image_url\"");
}

template <class Element> std::vector<Element> listOf(const Json& object, std::string_view key) {
    std::vector<Element> elements;
    // An absent or null list reads as empty, while any other value that is not an array is an
    // error. A single bad element throws out of the loop, so no partial list is returned.
    const Json* value = presentMember(object, key);
    if (!value)
        return elements;
    if (!value->is_array())
        throw DecodeError("Expected an array for key \"" + std::string(key) + "\"");
    elements.reserve(value->size());
    for (const auto& element : *value)
        elements.push_back(Element::fromJson(element));
    return elements;
}

template <class Element> Json arrayOf(const std::vector<Element>& elements) {
    Json array = Json::array();
    for (const auto& element : elements)
        array.push_back(toJson(element));
    return array;
}

} // namespace

std::string_view rawValue(MessageRole role) {
    return rawValueIn(roleRawValues, role);
}

template <> std::optional<MessageRole> fromRawValue<MessageRole>(std::string_view text) {
    return caseIn<MessageRole>(roleRawValues, text);
}

MessageContentPart MessageContentPart::fromJson(const Json& json) {
    requireObject(json, "a content part");
    std::string type = requiredString(json, "type");
    // The two known kinds must carry their content; a "text" part without "text" throws instead of
    // becoming empty.
    if (type == "text")
        return text(requiredString(json, "text"));
    if (type == "image_url")
        return imageURL(imageURLFrom(jsonFind(json, "image_url")));
    // Kinds of content this system does not know are kept as their text, never rejected.
    return text(optionalString(json, "text").value_or(""));
}

Json toJson(const MessageContentPart& part) {
    // Images are written in the object form even if they were read from a plain string. A part of
    // unknown kind was turned into text on reading, so it is written back with type "text".
    if (part.isImageURL())
        return {{"type", "image_url"}, {"image_url", {{"url", part.value}}}};
    return {{"type", "text"}, {"text", part.value}};
}

ToolCallSpec ToolCallSpec::fromJson(const Json& json) {
    requireObject(json, "a tool call");
    // All three members are required. The arguments stay as a string and are not parsed here, so
    // malformed JSON inside them does not fail the message.
    return {requiredString(json, "id"), requiredString(json, "name"), requiredString(json, "argumentsJSON")};
}

Json toJson(const ToolCallSpec& call) {
    return {{"id", call.id}, {"name", call.name}, {"argumentsJSON", call.argumentsJSON}};
}

ConversationMessage ConversationMessage::fromJson(const Json& json) {
    requireObject(json, "a message");
    ConversationMessage message;
    auto id = optionalString(json, "id");
    // A record without an id gets a new one on each read, so reading it twice gives messages with
    // different ids. Save the message after reading if the id has to last.
    message.id = id ? *std::move(id) : makeUuid();
    // The role is the one member of the message itself that has no default.
    message.role = enumFromJson<MessageRole>(requiredMember(json, "role"), "a message role");
    message.content = optionalString(json, "content").value_or("");
    message.parts = listOf<MessageContentPart>(json, "parts");
    message.toolCallId = optionalString(json, "toolCallId");
    message.toolCalls = listOf<ToolCallSpec>(json, "toolCalls");
    message.thinking = optionalString(json, "thinking");
    message.thinkingField = optionalString(json, "thinkingField");
    auto createdAt = optionalDate(json, "createdAt");
    // Without a stored date the message takes the time of reading, so this too can differ between
    // two reads.
    message.createdAt = createdAt ? *createdAt : currentDate();
    message.isStreaming = optionalBool(json, "isStreaming").value_or(false);
    message.isSynthetic = optionalBool(json, "isSynthetic").value_or(false);
    message.isError = optionalBool(json, "isError").value_or(false);
    return message;
}

Json toJson(const ConversationMessage& message) {
    Json json = {
        {"id", message.id},
        {"role", enumToJson(message.role)},
        {"content", message.content},
        {"parts", arrayOf(message.parts)},
        {"toolCalls", arrayOf(message.toolCalls)},
        {"createdAt", dateToJson(message.createdAt)},
        {"isStreaming", message.isStreaming},
        {"isSynthetic", message.isSynthetic},
    };
    // Absent texts leave their key out instead of writing null. An empty string is a present value
    // and remains distinct from an absent one.
    putIfPresent(json, "toolCallId", message.toolCallId);
    putIfPresent(json, "thinking", message.thinking);
    putIfPresent(json, "thinkingField", message.thinkingField);
    // Written only when true; the reader takes a missing key as false.
    if (message.isError)
        json["isError"] = true;
    return json;
}

// Gives "[1 image]" for 1 and "[3 images]" for 3; zero takes the plural too. Only an "s" is added,
// so the noun must form its plural that way.
std::string attachmentCount(std::size_t count, std::string_view noun) {
    return "[" + std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s") + "]";
}

std::size_t imageCount(const ConversationMessage& message) {
    return static_cast<std::size_t>(std::ranges::count_if(message.parts, &MessageContentPart::isImageURL));
}

} // namespace kestrune

// The kind is the seed, so a text part and an image part with the same value start from different
// seeds.
std::size_t
std::hash<kestrune::MessageContentPart>::operator()(const kestrune::MessageContentPart& part) const noexcept {
    std::size_t seed = static_cast<std::size_t>(part.kind);
    kestrune::hashCombine(seed, part.value);
    return seed;
}

std::size_t std::hash<kestrune::ToolCallSpec>::operator()(const kestrune::ToolCallSpec& call) const noexcept {
    // Fields are combined one after another, and the order here is part of the result.
    std::size_t seed = 0;
    kestrune::hashCombine(seed, call.id);
    kestrune::hashCombine(seed, call.name);
    kestrune::hashCombine(seed, call.argumentsJSON);
    return seed;
}

std::size_t std::hash<kestrune::ConversationMessage>::operator()(
    const kestrune::ConversationMessage& message) const noexcept {
    std::size_t seed = 0;
    kestrune::hashCombine(seed, message.id);
    kestrune::hashCombine(seed, message.role);
    kestrune::hashCombine(seed, message.content);
    // Parts and tool calls go in element by element through their own hashes above; an empty list
    // adds nothing to the seed.
    for (const auto& part : message.parts)
        kestrune::hashCombine(seed, part);
    kestrune::hashCombine(seed, message.toolCallId);
    for (const auto& call : message.toolCalls)
        kestrune::hashCombine(seed, call);
    kestrune::hashCombine(seed, message.thinking);
    kestrune::hashCombine(seed, message.thinkingField);
    // The date enters as its raw tick count since the clock's epoch, at the full resolution of the
    // in-memory value.
    kestrune::hashCombine(seed, message.createdAt.time_since_epoch().count());
    kestrune::hashCombine(seed, message.isStreaming);
    kestrune::hashCombine(seed, message.isSynthetic);
    kestrune::hashCombine(seed, message.isError);
    return seed;
}
