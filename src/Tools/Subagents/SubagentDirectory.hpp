#pragma once

#include <optional>
#include <string>

namespace kestrune {

// What the task tools (get_task_output, kill_task) see of one subagent.
struct SubagentTaskView {
    std::string id;
    std::string type;
    std::string description;
    // "running", "completed", "failed" or "killed".
    std::string status;
    std::string activityLine;
    std::string result;
};

// The subagents as the task tools reach them; the subagent host implements it, so the task tools do
// not depend on how subagents run.
class SubagentDirectory {
  public:
    virtual ~SubagentDirectory() = default;
    // The subagent with that id, of any session; nullopt when there is none.
    virtual std::optional<SubagentTaskView> taskView(const std::string& id) const = 0;
    // Stops a running subagent and marks it killed; false for an unknown id. A finished subagent keeps
    // its final status.
    virtual bool kill(const std::string& id) = 0;
};

} // namespace kestrune
