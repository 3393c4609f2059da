#include "Engine/Compaction/CompactionEngine.hpp"

#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune::CompactionEngine {

bool isUsableToolArguments(std::string_view arguments) {
    if (trimmed(arguments).empty())
        return true;
    if (arguments.find("…[+") != std::string_view::npos ||
        arguments.find("[truncated") != std::string_view::npos)
        return false;
    return Json::accept(arguments);
}

ConversationMessage repairToolCallArguments(ConversationMessage message) {
    if (message.role != MessageRole::assistant || message.toolCalls.empty())
        return message;
    std::erase_if(message.toolCalls,
                  [](const ToolCallSpec& call) { return !isUsableToolArguments(call.argumentsJSON); });
    if (message.toolCalls.empty() && message.content.empty())
        message.content = invalidArgumentsPlaceholder;
    return message;
}

} // namespace kestrune::CompactionEngine
