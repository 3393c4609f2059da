/*
 * Cancels a job by handing the id from the arguments to the shared store, whose answer decides
 * between success and failure.
 */
#include "Tools/Scheduler/SchedulerDeleteTool.hpp"

#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

SchedulerDeleteTool::SchedulerDeleteTool(std::shared_ptr<SchedulerStore> scheduler)
    : BuiltInTool(makeDefinition()), scheduler_(std::move(scheduler)) {}

ToolDefinition SchedulerDeleteTool::makeDefinition() {
    return {"scheduler_delete", "Cancel a scheduled task.",
            objectSchema({{"id", "string"}}, std::vector<std::string>{"id"}), ToolKind::scheduler, false};
}

ToolResult SchedulerDeleteTool::run(const std::string& argumentsJSON, const ToolContext&,
                                    std::stop_token) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    const std::string id = JSONArgs::string(arguments, "id").value_or("");
    // False also covers a one-off job that has already come due, since the timer takes it out of
    // the store when it claims it.
    if (!scheduler_->remove(id))
        return ToolResult::fail("Not found");
    return ToolResult::ok("Deleted " + id);
}

} // namespace kestrune
