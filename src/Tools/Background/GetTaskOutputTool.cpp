#include "Tools/Background/GetTaskOutputTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/Background/PollingWait.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

#include <algorithm>
#include <set>

namespace kestrune {

namespace {

constexpr std::string_view subagentRunning = "running";

// The listed ids when "task_ids" is an array of strings only, in order, duplicates kept.
std::vector<std::string> taskIds(const Json& arguments) {
    auto found = arguments.find("task_ids");
    if (found == arguments.end() || !found->is_array())
        return {};
    std::vector<std::string> ids;
    for (const auto& element : *found) {
        if (!element.is_string())
            return {};
        ids.push_back(element.get<std::string>());
    }
    return ids;
}

} // namespace

GetTaskOutputTool::GetTaskOutputTool(std::shared_ptr<const BackgroundTaskRegistry> tasks,
                                     std::shared_ptr<const SubagentDirectory> subagents,
                                     std::shared_ptr<Clock> clock)
    : BuiltInTool(makeDefinition()), tasks_(std::move(tasks)), subagents_(std::move(subagents)),
      clock_(std::move(clock)) {}

ToolDefinition GetTaskOutputTool::makeDefinition() {
    auto schema = objectSchema({{"task_ids", "array"}, {"timeout_ms", "integer"}},
                               std::vector<std::string>{"task_ids"});
    auto properties = schema.at("properties").asObject();
    properties.at("task_ids") =
        AnyCodable::Object{{"type", "array"}, {"items", AnyCodable::Object{{"type", "string"}}}};
    schema.at("properties") = std::move(properties);
    return {
        "get_task_output",
        "Get output/status from background shells, monitors, or subagents. Pass spawn_subagent ids here to "
        "wait for and read their final report (same role as zori-build get_command_or_subagent_output).",
        std::move(schema), ToolKind::other, true};
}

ToolResult GetTaskOutputTool::run(const std::string& argumentsJSON, const ToolContext& context,
                                  std::stop_token stop) const {
    Json arguments = JSONArgs::parseObject(argumentsJSON);
    std::vector<std::string> ids = taskIds(arguments);
    auto timeoutMs = JSONArgs::integer(arguments, "timeout_ms").value_or(0);
    if (ids.empty())
        throw ToolError::invalidArguments("task_ids required");
    pollWhileRunning(*clock_, std::chrono::milliseconds(timeoutMs), pollInterval, stop,
                     [&] { return anyRunning(ids, context.sessionId); });
    return ToolResult::ok(report(ids, context.sessionId));
}

std::optional<BackgroundTaskSnapshot> GetTaskOutputTool::ownTask(const std::string& id,
                                                                 const std::string& sessionId) const {
    auto task = tasks_->snapshot(id);
    if (!task || task->sessionId != sessionId)
        return std::nullopt;
    return task;
}

bool GetTaskOutputTool::anyRunning(const std::vector<std::string>& ids, const std::string& sessionId) const {
    return std::ranges::any_of(ids, [&](const std::string& id) {
        if (auto task = ownTask(id, sessionId))
            return task->status == BackgroundTaskRegistry::running;
        auto subagent = subagents_->taskView(id);
        return subagent && subagent->status == subagentRunning;
    });
}

std::string GetTaskOutputTool::report(const std::vector<std::string>& ids,
                                      const std::string& sessionId) const {
    std::vector<std::string> sections;
    std::set<std::string, std::less<>> shellIds;
    for (const auto& id : ids) {
        if (auto task = ownTask(id, sessionId)) {
            shellIds.insert(id);
            sections.push_back("### shell " + id + " [" + task->status + "] " + task->description + "\n" +
                               graphemeSuffix(task->output, shellOutputShown));
        }
    }
    for (const auto& id : ids) {
        if (shellIds.contains(id))
            continue;
        auto subagent = subagents_->taskView(id);
        if (!subagent)
            continue;
        std::string section = "### subagent " + id + " [" + subagent->status + "] " + subagent->type +
                              " \u2014 " + subagent->description;
        if (!subagent->activityLine.empty())
            section += "\nactivity: " + subagent->activityLine;
        section += "\n" + (subagent->result.empty() ? std::string("(no output yet)")
                                                    : graphemeSuffix(subagent->result, subagentResultShown));
        sections.push_back(std::move(section));
    }
    if (sections.empty())
        return "No tasks or subagents found for those ids";
    return joined(sections, "\n\n");
}

} // namespace kestrune
