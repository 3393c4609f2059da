#include "Engine/Compaction/CompactionEngine.hpp"

#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune::CompactionEngine {

namespace {

// The markers the middle cut and the text budget leave in a text they shortened.
bool wasCutShort(std::string_view arguments) {
    return arguments.find("…[+") != std::string_view::npos ||
           arguments.find("[truncated") != std::string_view::npos;
}

} // namespace

bool isUsableToolArguments(std::string_view arguments) {
    if (trimmed(arguments).empty())
        return true;
    if (wasCutShort(arguments))
        return false;
    return Json::accept(arguments);
}

ConversationMessage repairToolCallArguments(ConversationMessage message) {
    if (message.role != MessageRole::assistant || message.toolCalls.empty())
        return message;
    // A call whose arguments were cut short goes, and its result with it. A call the model sent with
    // arguments that are not JSON stays, with an empty object in their place (servers refuse such
    // text): the model is sent its error result and learns what was wrong, rather than sending the same
    // call again for ever.
    std::erase_if(message.toolCalls,
                  [](const ToolCallSpec& call) { return wasCutShort(call.argumentsJSON); });
    for (ToolCallSpec& call : message.toolCalls) {
        if (!isUsableToolArguments(call.argumentsJSON))
            call.argumentsJSON = "{}";
    }
    if (message.toolCalls.empty() && message.content.empty())
        message.content = invalidArgumentsPlaceholder;
    return message;
}

} // namespace kestrune::CompactionEngine
