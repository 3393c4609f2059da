/*
 * Keeps the tools in a vector searched by name under one mutex, and decides whether a call may
 * run. A call goes from execute to admit, which finds the tool and, in plan mode only, has
 * checkPlanMode look at its definition and arguments. Either step refuses by throwing a ToolError,
 * so a refused call never reaches the tool's run.
 */
#include "Tools/ToolRegistry.hpp"

#include "Model/Records/ToolError.hpp"
#include "Tools/NamedPath.hpp"
#include "Tools/PlanMode/PlanFile.hpp"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::string_view enterPlanModeName = "enter_plan_mode";
constexpr std::string_view exitPlanModeName = "exit_plan_mode";

// A monitor runs a shell command as the terminal tool does, so plan mode refuses it alike.
bool changesFiles(ToolKind kind) {
    return kind == ToolKind::edit || kind == ToolKind::write || kind == ToolKind::delete_ ||
           kind == ToolKind::execute || kind == ToolKind::monitor;
}

} // namespace

ToolRegistry::ToolRegistry(ZoriPaths paths, std::filesystem::path userHome)
    : paths_(std::move(paths)), userHome_(std::move(userHome)) {}

void ToolRegistry::registerTool(ToolPointer tool) {
    std::lock_guard lock(mutex_);
    // Lookup and change share one lock, so two threads registering the same name cannot both
    // append. The name is read here, before the pointer is moved from.
    std::size_t index = indexOf(tool->definition().name);
    if (index < tools_.size())
        tools_[index] = std::move(tool);
    else
        tools_.push_back(std::move(tool));
}

bool ToolRegistry::registerIfAbsent(ToolPointer tool) {
    std::lock_guard lock(mutex_);
    if (indexOf(tool->definition().name) < tools_.size())
        return false;
    tools_.push_back(std::move(tool));
    return true;
}

void ToolRegistry::remove(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (std::size_t index = indexOf(name); index < tools_.size())
        tools_.erase(tools_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool ToolRegistry::has(std::string_view name) const {
    return find(name) != nullptr;
}

ToolRegistry::ToolPointer ToolRegistry::find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::size_t index = indexOf(name);
    return index < tools_.size() ? tools_[index] : nullptr;
}

std::size_t ToolRegistry::indexOf(std::string_view name) const {
    // Takes no lock: the mutex is not recursive, and the callers already hold it.
    auto found = std::ranges::find_if(
        tools_, [&](const ToolPointer& tool) { return tool->definition().name == name; });
    return static_cast<std::size_t>(found - tools_.begin());
}

std::vector<std::string> ToolRegistry::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& tool : tools_)
        names.push_back(tool->definition().name);
    return names;
}

std::vector<ToolDefinition> ToolRegistry::definitions() const {
    std::vector<ToolDefinition> definitions;
    {
        std::lock_guard lock(mutex_);
        for (const auto& tool : tools_)
            definitions.push_back(tool->definition());
    }
    // Sorts the copy, after the lock is released, so tools_ keeps the registration order that
    // names() reports.
    std::ranges::stable_sort(definitions, {}, &ToolDefinition::name);
    return definitions;
}

ToolRegistry::ToolPointer ToolRegistry::admit(const std::string& name, const std::string& argumentsJSON,
                                              const ToolContext& context) const {
    ToolPointer tool = find(name);
    if (!tool)
        throw ToolError::unknownTool(name);
    if (context.planModeActive)
        checkPlanMode(*tool, argumentsJSON, context);
    return tool;
}

ToolResult ToolRegistry::execute(const std::string& name, const std::string& argumentsJSON,
                                 const ToolContext& context, std::stop_token stop) const {
    // The pointer admit returns lives until this statement ends, so the tool outlasts its run even
    // if another thread removes or replaces it meanwhile.
    return admit(name, argumentsJSON, context)->run(argumentsJSON, context, stop);
}

void ToolRegistry::checkPlanMode(const ToolExecutor& tool, const std::string& argumentsJSON,
                                 const ToolContext& context) const {
    const ToolDefinition& definition = tool.definition();
    // A read-only tool passes whatever its kind, and so do the two plan mode tools, which are
    // known by name.
    if (definition.isReadOnly || definition.name == enterPlanModeName || definition.name == exitPlanModeName)
        return;
    bool writes = definition.kind == ToolKind::edit || definition.kind == ToolKind::write;
    if (writes) {
        // The plan file exception is for edit and write kinds alone. With no path in the
        // arguments, or one that names another file, the call falls through to the refusal below;
        // a delete or execute call gets there without its path being read.
        auto path = namedPath(argumentsJSON);
        if (path && namesSessionPlanFile(*path, paths_, context.cwd, context.sessionId, userHome_))
            return;
    }
    // A kind that changesFiles does not list is let through, so a new kind that can alter files
    // has to be added there to be refused.
    if (changesFiles(definition.kind))
        throw ToolError::planModeBlocked("Cannot run " + definition.name +
                                         " while plan mode is active (only plan.md edits allowed)");
}

} // namespace kestrune
