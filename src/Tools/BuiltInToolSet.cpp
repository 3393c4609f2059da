/*
 * Builds the services that the built-in tools share and registers the tools over them. The
 * constructor makes the stores, the shell services and an empty registry; registerBuiltInTools()
 * then makes the subagent host and the tools and fills the registry. Tools that must see the same
 * state get the same pointer: the terminal, monitor, output and kill tools share one background
 * task registry, and the three scheduler tools share one store. ensureTerminalTool() can later add
 * the terminal tool again over those same services.
 */
#include "Tools/BuiltInToolSet.hpp"

#include "Tools/Background/GetTaskOutputTool.hpp"
#include "Tools/Background/KillTaskTool.hpp"
#include "Tools/Files/GrepTool.hpp"
#include "Tools/Files/ListDirTool.hpp"
#include "Tools/Files/ReadFileTool.hpp"
#include "Tools/Files/RipgrepSearch.hpp"
#include "Tools/Files/SearchReplaceTool.hpp"
#include "Tools/Goals/UpdateGoalTool.hpp"
#include "Tools/MCP/SearchToolMetaTool.hpp"
#include "Tools/MCP/UseToolMetaTool.hpp"
#include "Tools/Media/ImageEditTool.hpp"
#include "Tools/Media/ImageGenTool.hpp"
#include "Tools/Media/MediaToolServices.hpp"
#include "Tools/Media/VideoGenTool.hpp"
#include "Tools/Memory/MemorySearchTool.hpp"
#include "Tools/PlanMode/EnterPlanModeTool.hpp"
#include "Tools/PlanMode/ExitPlanModeTool.hpp"
#include "Tools/Questions/AskUserQuestionTool.hpp"
#include "Tools/Scheduler/SchedulerCreateTool.hpp"
#include "Tools/Scheduler/SchedulerDeleteTool.hpp"
#include "Tools/Scheduler/SchedulerListTool.hpp"
#include "Tools/Shell/MonitorTool.hpp"
#include "Tools/Shell/RunTerminalTool.hpp"
#include "Tools/Subagents/SpawnSubagentTool.hpp"
#include "Tools/Todos/TodoWriteTool.hpp"
#include "Tools/Web/WebFetchTool.hpp"
#include "Tools/Web/WebSearchTool.hpp"
#include "Tools/Workflows/DeepResearchTool.hpp"
#include "Tools/Workflows/WorkflowTool.hpp"

namespace kestrune {

// Members are initialized in the order the class declares them, whatever the order written here,
// so shellEnvironment_ must stay declared before shellRunner_ and backgroundTasks_, which take it.
// subagents_ is missing from the list and stays null until registerBuiltInTools() sets it. The
// inputs are copied from, not moved, because registerBuiltInTools() reads several of the same
// fields again.
BuiltInToolSet::BuiltInToolSet(ToolSetInputs inputs)
    : shellEnvironment_(std::make_shared<ShellEnvironment>(inputs.userHome)),
      shellRunner_(std::make_shared<ShellRunner>(shellEnvironment_, inputs.processGroups)),
      backgroundTasks_(
          std::make_shared<BackgroundTaskRegistry>(shellEnvironment_, inputs.clock, inputs.processGroups)),
      shellGate_(std::make_shared<ShellCommandGate>(inputs.shellTools, inputs.terminalToolsBroker, inputs.bus,
                                                    std::make_shared<WorkspaceAccessStore>())),
      todoStores_(std::make_shared<TodoStores>()),
      askUser_(std::make_shared<AskUserBridge>(inputs.bus, inputs.clock)),
      goals_(std::make_shared<GoalStore>(inputs.clock)),
      scheduler_(std::make_shared<SchedulerStore>(inputs.clock, inputs.onScheduledPrompt)),
      workflows_(std::make_shared<WorkflowStore>(inputs.paths, inputs.clock)),
      media_(std::make_shared<MediaGenClient>(inputs.paths, inputs.http, std::make_shared<MediaGenCounter>(),
                                              inputs.placeholderRenderer)),
      registry_(std::make_shared<ToolRegistry>(inputs.paths, inputs.userHome)) {
    // Must come last: it uses the shell environment, the stores and the registry made above.
    registerBuiltInTools(inputs);
}

// Works in order of dependency: the file tools come first because the subagent host takes them,
// and the host comes before the tools that are given subagents_. Making one of those earlier would
// hand it a null pointer.
void BuiltInToolSet::registerBuiltInTools(const ToolSetInputs& inputs) {
    // The access store here is a different instance from the one given to the shell gate. The
    // environment entries are taken once, at construction, whereas ShellRunner::run() asks for
    // them anew on each run.
    FileToolServices files{inputs.userHome, std::make_shared<WorkspaceAccessStore>(),
                           shellEnvironment_->processEntries()};
    // These three are kept in named variables because the same instances go both to the subagent
    // host and into the registry.
    auto readFile = std::make_shared<ReadFileTool>(files);
    auto listDir = std::make_shared<ListDirTool>(files);
    auto grep = std::make_shared<GrepTool>(files, defaultRipgrepLocations(inputs.userHome));
    // Subagents run the three read-only file tools directly, outside the registry and the gate.
    subagents_ = std::make_shared<SubagentHost>(SubagentServices{inputs.router,
                                                                 inputs.providers,
                                                                 inputs.config,
                                                                 {readFile, listDir, grep},
                                                                 inputs.cutToolOutput,
                                                                 inputs.clock,
                                                                 inputs.userHome,
                                                                 inputs.paths});
    // The three media tools are built from this one bundle, so they work through the single media
    // client and the counter it was given.
    MediaToolServices media{media_, inputs.credentials, inputs.apiBase, inputs.providers};

    // The order of registration is the registry's own order; definitions() sorts by name.
    const std::shared_ptr<const ToolExecutor> tools[] = {
        readFile,
        listDir,
        grep,
        std::make_shared<SearchReplaceTool>(files, inputs.paths, inputs.rewindSnapshots, inputs.bus),
        std::make_shared<RunTerminalTool>(shellGate_, shellRunner_, backgroundTasks_),
        std::make_shared<GetTaskOutputTool>(backgroundTasks_, subagents_, inputs.clock),
        std::make_shared<KillTaskTool>(backgroundTasks_, subagents_),
        std::make_shared<TodoWriteTool>(todoStores_),
        std::make_shared<WebFetchTool>(inputs.http),
        std::make_shared<WebSearchTool>(inputs.http, inputs.credentials, inputs.apiBase),
        std::make_shared<AskUserQuestionTool>(askUser_),
        std::make_shared<EnterPlanModeTool>(inputs.paths, inputs.planMode),
        std::make_shared<ExitPlanModeTool>(inputs.paths, inputs.bus),
        std::make_shared<MemorySearchTool>(inputs.memory),
        std::make_shared<SpawnSubagentTool>(subagents_),
        std::make_shared<UpdateGoalTool>(goals_),
        std::make_shared<SchedulerCreateTool>(scheduler_),
        std::make_shared<SchedulerListTool>(scheduler_),
        std::make_shared<SchedulerDeleteTool>(scheduler_),
        std::make_shared<MonitorTool>(shellGate_, backgroundTasks_),
        std::make_shared<ImageGenTool>(media),
        std::make_shared<ImageEditTool>(media),
        std::make_shared<VideoGenTool>(media),
        std::make_shared<WorkflowTool>(workflows_),
        std::make_shared<DeepResearchTool>(workflows_),
        std::make_shared<SearchToolMetaTool>(inputs.mcpHub),
        std::make_shared<UseToolMetaTool>(inputs.mcpHub),
    };
    // From here on the tools are reached through the registry; the local array and its pointers go
    // away when this method returns.
    for (const auto& tool : tools)
        registry_->registerTool(tool);
}

// Can be const because it changes the registry behind the pointer, not the pointer itself. The new
// tool gets the existing gate, runner and task registry, so the output and kill tools work on the
// same task registry as it does. The tool is built before the registry decides, and the return
// value tells whether it was taken.
bool BuiltInToolSet::ensureTerminalTool() const {
    return registry_->registerIfAbsent(
        std::make_shared<RunTerminalTool>(shellGate_, shellRunner_, backgroundTasks_));
}

} // namespace kestrune
