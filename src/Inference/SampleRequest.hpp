#pragma once

#include "Model/Records/ConversationMessage.hpp"
#include "Model/Records/Modes.hpp"
#include "Model/Records/RawValue.hpp"
#include "Model/Records/ToolDefinition.hpp"

#include <optional>
#include <string>
#include <string_view>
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

} // namespace kestrune
