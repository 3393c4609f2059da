#pragma once

#include "Tools/Subagents/SubagentRecord.hpp"

#include <chrono>
#include <string>

namespace kestrune::testkit {

// A subagent "Map the auth code" of type "explore" started at 1,000 s, still running.
inline SubagentRecord runningSubagent(std::string id, bool background = true) {
    SubagentRecord record;
    record.id = std::move(id);
    record.parentSessionId = "parent";
    record.description = "Map the auth code";
    record.type = "explore";
    record.activityLine = "Starting…";
    record.isBackground = background;
    record.startedAt = Date{std::chrono::seconds{1'000}};
    return record;
}

// The same subagent ended 2.5 s after its start with `status` and `result`.
inline SubagentRecord finishedSubagent(std::string id, std::string status, std::string result,
                                       bool background = true) {
    SubagentRecord record = runningSubagent(std::move(id), background);
    record.status = std::move(status);
    record.result = std::move(result);
    record.activityLine = "Done";
    record.finishedAt = record.startedAt + std::chrono::milliseconds{2'500};
    return record;
}

} // namespace kestrune::testkit
