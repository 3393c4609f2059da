#pragma once

#include "Model/Records/AgentRuntimeState.hpp"
#include "Model/Records/ProcessItem.hpp"
#include "Model/Records/RawValue.hpp"
#include "Model/Records/ScrollbackEntry.hpp"
#include "Model/Records/TodoItem.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The scripted sessions that fill the sidebar in demo mode, so every kind of card, panel and row can be
// seen without a model. Plain content and small makers; the engine and the app model seed from it.
namespace DemoShowcase {

enum class ContentPack { featureGuide, formatting, planReview, subagents, toolsWorking, shipping, archived };

struct SessionBlueprint {
    std::string id;
    std::string title;
    AgentRuntimeState state;
    std::string activityLine;
    std::string modelId;
    bool pinned;
    bool archived;
    std::int64_t contextTokens;
    double minutesAgo;
    ContentPack pack;

    bool operator==(const SessionBlueprint&) const = default;
};

inline constexpr std::string_view idPrefix = "demo-show-";
inline constexpr std::string_view workspaceFolderName = "DemoWorkspace";

const std::vector<SessionBlueprint>& roster();
std::string sessionId(const SessionBlueprint& blueprint);
bool isShowcaseSession(std::string_view sessionId);
std::string formattingSessionId();

// Fresh card ids and dates on every call.
std::vector<ScrollbackEntry> scrollback(ContentPack pack);
std::vector<ProcessItem> processItems(ContentPack pack);
std::vector<TodoItem> todos(ContentPack pack);
// The demo plan for the plan-review pack only.
std::optional<std::string> planMarkdown(ContentPack pack);
std::string_view demoPlan();

// Titled "Thought for <n>s": whole seconds, at least 1.
ScrollbackEntry thinkingEntry(std::string body, std::int64_t milliseconds);

} // namespace DemoShowcase

std::string_view rawValue(DemoShowcase::ContentPack pack);
template <>
std::optional<DemoShowcase::ContentPack> fromRawValue<DemoShowcase::ContentPack>(std::string_view text);

} // namespace kestrune
