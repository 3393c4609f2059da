#include "Storage/ChatHistory.hpp"

#include "Support/Files.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

namespace kestrune::ChatHistory {

namespace {

// Moves a string member out of a line that is about to be dropped: histories run to tens of megabytes.
std::optional<std::string> takeString(Json& object, std::string_view key) {
    Json* value = jsonFind(object, key);
    if (value && value->is_string())
        return std::move(value->get_ref<std::string&>());
    return std::nullopt;
}

std::string takeLineText(Json& line) {
    Json* content = jsonFind(line, "content");
    if (content && content->is_string())
        return std::move(content->get_ref<std::string&>());
    if (content && content->is_array())
        return lineText(line);
    return takeString(line, "output").value_or("");
}

ConversationMessage message(MessageRole role, std::string content, Date loadedAt) {
    ConversationMessage result;
    result.id = makeUuid();
    result.role = role;
    result.content = std::move(content);
    result.createdAt = loadedAt;
    return result;
}

std::vector<ToolCallSpec> assistantToolCalls(Json& line) {
    Json* calls = jsonFind(line, "tool_calls");
    if (!calls || !calls->is_array())
        return {};
    for (const auto& call : *calls) {
        if (!call.is_object())
            return {};
    }
    std::vector<ToolCallSpec> result;
    for (auto& call : *calls) {
        ToolCallSpec toolCall;
        auto id = takeString(call, "id");
        toolCall.id = id ? std::move(*id) : makeUuid();
        Json* function = jsonFind(call, "function");
        bool hasFunction = function && function->is_object();
        auto functionName = hasFunction ? takeString(*function, "name") : std::nullopt;
        toolCall.name = functionName ? std::move(*functionName) : takeString(call, "name").value_or("tool");
        toolCall.argumentsJSON = hasFunction ? takeString(*function, "arguments").value_or("") : "";
        result.push_back(std::move(toolCall));
    }
    return result;
}

std::optional<ConversationMessage> decodeLine(Json& line, Date loadedAt) {
    auto type = jsonOptionalString(line, "type");
    if (!type)
        return std::nullopt;
    if (*type == "system") {
        // A titled line records a notice card (a finished subagent): the report itself is in the
        // conversation once, as the user line that follows it.
        if (line.contains("title"))
            return std::nullopt;
        auto result = message(MessageRole::system, takeLineText(line), loadedAt);
        result.isSynthetic = true;
        return result;
    }
    if (*type == "user") {
        bool synthetic = !isPromptLine(line);
        auto result = message(MessageRole::user, takeLineText(line), loadedAt);
        result.isSynthetic = synthetic;
        return result;
    }
    if (*type == "assistant") {
        auto result = message(MessageRole::assistant, takeLineText(line), loadedAt);
        result.toolCalls = assistantToolCalls(line);
        return result;
    }
    if (*type == "function_call" || *type == "tool_call") {
        auto result = message(MessageRole::assistant, "", loadedAt);
        ToolCallSpec toolCall;
        auto callId = takeString(line, "call_id");
        auto id = callId ? std::move(callId) : takeString(line, "id");
        toolCall.id = id ? std::move(*id) : makeUuid();
        toolCall.name = takeString(line, "name").value_or("tool");
        toolCall.argumentsJSON = takeString(line, "arguments").value_or("");
        result.toolCalls.push_back(std::move(toolCall));
        return result;
    }
    if (*type == "function_call_output" || *type == "tool_result") {
        auto callId = takeString(line, "call_id");
        if (!callId)
            callId = takeString(line, "tool_call_id");
        auto result = message(MessageRole::tool, takeLineText(line), loadedAt);
        result.toolCallId = std::move(callId);
        return result;
    }
    return std::nullopt;
}

} // namespace

std::string lineText(const Json& line) {
    const Json* content = jsonFind(line, "content");
    if (content && content->is_string())
        return content->get<std::string>();
    if (content && content->is_array()) {
        bool allObjects = true;
        for (const auto& part : *content)
            allObjects = allObjects && part.is_object();
        if (allObjects) {
            std::string text;
            bool first = true;
            for (const auto& part : *content) {
                auto partText = jsonOptionalString(part, "text");
                if (!partText)
                    continue;
                if (!first)
                    text += '\n';
                text += *partText;
                first = false;
            }
            return text;
        }
    }
    return jsonOptionalString(line, "output").value_or("");
}

bool isPromptLine(const Json& line) {
    if (jsonOptionalString(line, "type") != "user" || line.contains("synthetic_reason"))
        return false;
    const Json* synthetic = jsonFind(line, "synthetic");
    return !(synthetic && synthetic->is_boolean() && synthetic->get<bool>());
}

std::optional<PromptCut> cutAtPrompt(std::string_view text, std::int64_t promptIndex, bool keepPrompt) {
    if (promptIndex < 0)
        return std::nullopt;
    std::int64_t prompts = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view piece = text.substr(start, next - start);
        // Only a line that names the user role, plainly or through an escape, can be a prompt: the
        // others are not parsed.
        const bool mayBePrompt =
            piece.find("\"user\"") != std::string_view::npos || piece.find("\\u") != std::string_view::npos;
        if (mayBePrompt && isValidUtf8(piece)) {
            std::optional<Json> line = parseJson(piece);
            if (line && line->is_object() && isPromptLine(*line)) {
                if (prompts == promptIndex) {
                    PromptCut cut{std::string(text.substr(0, keepPrompt ? next : start)), lineText(*line)};
                    if (!cut.kept.empty() && cut.kept.back() != '\n')
                        cut.kept += '\n';
                    return cut;
                }
                ++prompts;
            }
        }
        start = next;
    }
    return std::nullopt;
}

Json rewriteLine(const ConversationMessage& message) {
    switch (message.role) {
    case MessageRole::system:
        return Json{{"type", "system"}, {"content", message.content}};
    case MessageRole::user: {
        Json line{{"type", "user"},
                  {"content", Json::array({Json{{"type", "text"}, {"text", message.content}}})}};
        if (message.isSynthetic)
            line["synthetic_reason"] = "synthetic";
        return line;
    }
    case MessageRole::assistant: {
        Json line{{"type", "assistant"}, {"content", message.content}};
        if (!message.toolCalls.empty()) {
            Json calls = Json::array();
            for (const auto& call : message.toolCalls)
                calls.push_back(
                    Json{{"id", call.id},
                         {"function", Json{{"name", call.name}, {"arguments", call.argumentsJSON}}}});
            line["tool_calls"] = std::move(calls);
        }
        return line;
    }
    case MessageRole::tool: {
        Json line{{"type", "function_call_output"}, {"content", message.content}};
        if (message.toolCallId)
            line["call_id"] = *message.toolCallId;
        return line;
    }
    }
    return Json::object();
}

std::string encodeRewrite(const std::vector<ConversationMessage>& messages) {
    std::string text;
    for (const auto& message : messages) {
        text += encodeJsonLine(rewriteLine(message));
        text += '\n';
    }
    return text;
}

std::vector<ConversationMessage> decode(std::string_view text, Date loadedAt) {
    std::vector<ConversationMessage> messages;
    for (std::string_view piece : splitDroppingEmpty(text, '\n')) {
        // A line with ill-formed UTF-8 is skipped on its own rather than read with replaced bytes; the
        // shared reader repairs what else can be read (a lone surrogate escape from a cut emoji).
        if (!isValidUtf8(piece))
            continue;
        auto line = parseJson(piece);
        if (!line || !line->is_object())
            continue;
        if (auto message = decodeLine(*line, loadedAt))
            messages.push_back(std::move(*message));
    }
    return messages;
}

std::vector<ConversationMessage> load(const std::filesystem::path& file) {
    std::optional<std::string> text;
    try {
        text = readFileIfExists(file);
    } catch (const std::exception&) {
        return {};
    }
    return text ? decode(*text, currentDate()) : std::vector<ConversationMessage>{};
}

} // namespace kestrune::ChatHistory
