#pragma once

#include "Model/Records/RawValue.hpp"
#include "Support/Dates.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// One run of a workflow: a checklist stepped through in the background, kept in memory only.
struct WorkflowRun {
    // completed, failed and stopped are final.
    enum class Phase { running, paused, completed, failed, stopped };

    // Upper-case UUID.
    std::string id{};
    std::string name{};
    std::string sessionId{};
    Phase phase = Phase::running;
    // One line: the current step, or how the run ended.
    std::string progress{};
    // The closing message of a completed run.
    std::optional<std::string> result{};
    Date startedAt{};
    std::optional<Date> finishedAt{};

    bool operator==(const WorkflowRun&) const = default;
};

bool isFinal(WorkflowRun::Phase phase);
// The word the workflows sheet shows.
std::string_view rawValue(WorkflowRun::Phase phase);

} // namespace kestrune
