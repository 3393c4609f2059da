/*
 * Formats a snapshot of the store's jobs as text, in order of creation, with long prompts cut
 * short.
 */
#include "Tools/Scheduler/SchedulerListTool.hpp"

#include "Support/Text.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

namespace {

constexpr std::size_t listedPromptCharacters = 80;

} // namespace

SchedulerListTool::SchedulerListTool(std::shared_ptr<SchedulerStore> scheduler)
    : BuiltInTool(makeDefinition()), scheduler_(std::move(scheduler)) {}

ToolDefinition SchedulerListTool::makeDefinition() {
    return {"scheduler_list", "List scheduled tasks.", objectSchema({}, std::nullopt), ToolKind::scheduler,
            true};
}

ToolResult SchedulerListTool::run(const std::string&, const ToolContext&, std::stop_token) const {
    // These are copies made under the store's lock, so the formatting below holds up neither the
    // timer nor other sessions.
    const auto jobs = scheduler_->list();
    if (jobs.empty())
        return ToolResult::ok("No scheduled tasks");
    std::vector<std::string> lines;
    lines.reserve(jobs.size());
    // A job with the interval "5m" reads as its id, then ": every 5m", a dash and the start of its
    // prompt.
    for (const auto& job : jobs)
        lines.push_back(job.id + ": every " + job.interval + " \u2014 " +
                        graphemePrefix(job.prompt, listedPromptCharacters));
    return ToolResult::ok(joined(lines, "\n"));
}

} // namespace kestrune
