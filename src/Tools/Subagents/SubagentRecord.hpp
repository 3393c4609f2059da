#pragma once

#include "Support/Dates.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrune {

// One subagent as its parent and the processes panel see it.
struct SubagentRecord {
    // The status of a subagent its user stopped.
    static constexpr std::string_view killedStatus = "killed";
    // The type of the read-only subagent that searches and reads the codebase.
    static constexpr std::string_view exploreType = "explore";

    // A fresh upper-case UUID.
    std::string id;
    // The session (or other owner) that started it; its events go to that owner's handler.
    std::string parentSessionId;
    std::string description;
    // "explore", "plan", "general-purpose" or any other text.
    std::string type;
    // "running", then exactly one of "completed", "failed", "cancelled" (its parent turn or the app
    // stopped it) or "killed".
    std::string status = "running";
    // The report: empty while running.
    std::string result;
    // "Starting…", the run's progress lines, then "Done", "Killed", "Cancelled" or "Failed — …".
    std::string activityLine = "Starting…";
    // Whether the starter returned at once instead of waiting for the report.
    bool isBackground = true;
    Date startedAt{};
    std::optional<Date> finishedAt;

    bool operator==(const SubagentRecord&) const = default;
};

struct SubagentSpawned {
    SubagentRecord record;
};

struct SubagentProgress {
    std::string id;
    std::string activityLine;
};

// The record as it stood when the subagent ended or was killed.
struct SubagentFinished {
    SubagentRecord record;
};

// What a parent session hears of its subagents.
using SubagentEvent = std::variant<SubagentSpawned, SubagentProgress, SubagentFinished>;

} // namespace kestrune
