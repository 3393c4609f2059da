#pragma once

#include "Model/Records/ConversationMessage.hpp"
#include "Model/Records/ToolDefinition.hpp"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrune {

// The on-device model gets no native tools: it is told to write fenced invoke blocks, which are then
// cut out of its reply and turned into ordinary tool calls.
namespace AppleToolProtocol {

// The header line of the instruction block; its presence in a system message marks the block as added.
inline constexpr std::string_view instructionsHeader = "[Tools — Apple Intelligence]";

// Tools that only the Zori provider can run.
const std::unordered_set<std::string>& zoriOnlyTools();

// `tools` without the Zori-only ones, order kept.
std::vector<ToolDefinition> availableTools(const std::vector<ToolDefinition>& tools);

// The instruction block for `tools` (it begins with a line break); empty for an empty list.
std::string instructions(const std::vector<ToolDefinition>& tools);

struct ParsedReply {
    std::string text;
    std::vector<ToolCallSpec> calls;
};

// The reply with every invoke block removed, and the blocks' calls in text order.
ParsedReply parseInvocations(std::string_view reply);

} // namespace AppleToolProtocol

} // namespace kestrune
