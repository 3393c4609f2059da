/*
 * Reads the model's JSON arguments, records a job in the shared store and answers with the id that
 * scheduler_delete takes. The interval is passed on as text; the store works out whether it names
 * a period.
 */
#include "Tools/Scheduler/SchedulerCreateTool.hpp"

#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

SchedulerCreateTool::SchedulerCreateTool(std::shared_ptr<SchedulerStore> scheduler)
    : BuiltInTool(makeDefinition()), scheduler_(std::move(scheduler)) {}

ToolDefinition SchedulerCreateTool::makeDefinition() {
    return {"scheduler_create", "Create a scheduled recurring prompt.",
            objectSchema({{"interval", "string"}, {"prompt", "string"}, {"recurring", "boolean"}},
                         std::vector<std::string>{"interval", "prompt"}),
            ToolKind::scheduler, false};
}

ToolResult SchedulerCreateTool::run(const std::string& argumentsJSON, const ToolContext&,
                                    std::stop_token) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    // The schema lists the interval as required, yet a call without one still makes a job, and the
    // answer below then names the default.
    const std::string interval = JSONArgs::string(arguments, "interval").value_or("5m");
    // Only an explicit false makes a one-off job.
    const bool recurring = JSONArgs::boolean(arguments, "recurring") != false;
    const std::string id =
        scheduler_->create(interval, JSONArgs::string(arguments, "prompt").value_or(""), recurring);
    return ToolResult::ok("Scheduled " + id + " every " + interval);
}

} // namespace kestrune
