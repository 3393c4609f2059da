#pragma once

#include "Tools/Subagents/SubagentServices.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace kestrune {

struct SubagentAssignment {
    std::string id;
    std::filesystem::path workspace;
    std::string prompt;
    std::string type;
};

struct SubagentOutcome {
    // The final reply's text, "(no output)", "(cancelled)" or "Subagent failed: …".
    std::string report;
    // Set when the run ended early: "failed" or "cancelled", with the activity line that says so.
    std::optional<std::string> status;
    std::string activityLine;
};

// One subagent's conversation: a role prompt chosen by type, the assignment, and up to 12 model requests,
// each reply's tool calls answered by the three read-only tools. Never throws: a stream that fails ends
// the run "failed"; a stop (kill, or the parent turn of a foreground run) ends it "cancelled" at the next
// stream event, tool or round. `activity` hears each new progress line.
class SubagentRunLoop {
  public:
    static constexpr int maxRequests = 12;
    static constexpr int maxCompletionTokens = 4096;

    SubagentRunLoop(const SubagentServices& services, std::function<void(const std::string&)> activity);

    SubagentOutcome run(const SubagentAssignment& assignment, std::stop_token stop) const;

    static std::string rolePrompt(const std::string& type);

  private:
    const SubagentServices& services_;
    std::function<void(const std::string&)> activity_;
};

} // namespace kestrune
