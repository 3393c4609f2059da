#pragma once

#include "Inference/InferenceProviderStore.hpp"
#include "Inference/InferenceRouter.hpp"
#include "Model/Configuration/ConfigStore.hpp"
#include "Model/Configuration/MCPHub.hpp"
#include "Model/Configuration/MemoryStore.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Vendor/SignInDestinations.hpp"
#include "Storage/RewindSnapshotStore.hpp"
#include "Support/Clock.hpp"
#include "Support/EventBus.hpp"
#include "Support/Http.hpp"
#include "Tools/Background/BackgroundTaskRegistry.hpp"
#include "Tools/Background/ShellRunner.hpp"
#include "Tools/Files/FileToolServices.hpp"
#include "Tools/Goals/GoalStore.hpp"
#include "Tools/Media/MediaGenClient.hpp"
#include "Tools/Media/PlaceholderImage.hpp"
#include "Tools/Permissions/TerminalToolsEnableBroker.hpp"
#include "Tools/PlanMode/PlanModeStore.hpp"
#include "Tools/Questions/AskUserBridge.hpp"
#include "Tools/Scheduler/SchedulerStore.hpp"
#include "Tools/Shell/ShellCommandGate.hpp"
#include "Tools/Shell/ShellEnvironment.hpp"
#include "Tools/Shell/ShellToolsPreference.hpp"
#include "Tools/Subagents/SubagentHost.hpp"
#include "Tools/Todos/TodoStores.hpp"
#include "Tools/ToolRegistry.hpp"
#include "Tools/Workflows/WorkflowStore.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune {

// What the tool layer is built from: services of the layers below, made by the composition root.
struct ToolSetInputs {
    ZoriPaths paths;
    // The account's home folder: "~" in paths the model names, and where tools look for programs.
    std::filesystem::path userHome;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<EventBus> bus;
    std::shared_ptr<HttpClient> http;
    // The account's credential, for the base each request goes to.
    std::shared_ptr<const DestinationCredentials> credentials;
    // The API base in force at the moment of a call.
    std::function<std::string()> apiBase;
    std::shared_ptr<InferenceRouter> router;
    std::shared_ptr<InferenceProviderStore> providers;
    std::shared_ptr<const ConfigStore> config;
    std::shared_ptr<RewindSnapshotStore> rewindSnapshots;
    std::shared_ptr<MemoryStore> memory;
    std::shared_ptr<const MCPHub> mcpHub;
    std::shared_ptr<ShellToolsPreference> shellTools;
    std::shared_ptr<TerminalToolsEnableBroker> terminalToolsBroker;
    std::shared_ptr<PlanModeStore> planMode;
    // Records the process groups of the shell tools and keeps the jobs their commands leave running.
    std::shared_ptr<ProcessGroups> processGroups;
    // Cuts a tool's output before a subagent's conversation takes it (the engine's budget).
    std::function<std::string(std::string_view)> cutToolOutput;
    // Draws media placeholders; null: a failed request writes no placeholder.
    std::shared_ptr<const PlaceholderImageRenderer> placeholderRenderer;
    // Where scheduled prompts fall due; runs on the scheduler's thread, so it only hands them on.
    SchedulerStore::DueHandler onScheduledPrompt;
};

// The services every session's tools share for the life of an agent home, and the one registry of
// the built-in tools over them.
class BuiltInToolSet {
  public:
    explicit BuiltInToolSet(ToolSetInputs inputs);

    // The registry with the 27 built-in tools, made once.
    const std::shared_ptr<ToolRegistry>& registry() const { return registry_; }

    const std::shared_ptr<const ShellEnvironment>& shellEnvironment() const { return shellEnvironment_; }
    const std::shared_ptr<BackgroundTaskRegistry>& backgroundTasks() const { return backgroundTasks_; }
    const std::shared_ptr<SubagentHost>& subagents() const { return subagents_; }
    const std::shared_ptr<TodoStores>& todoStores() const { return todoStores_; }
    const std::shared_ptr<AskUserBridge>& askUser() const { return askUser_; }
    const std::shared_ptr<GoalStore>& goals() const { return goals_; }
    const std::shared_ptr<SchedulerStore>& scheduler() const { return scheduler_; }
    const std::shared_ptr<WorkflowStore>& workflows() const { return workflows_; }
    const std::shared_ptr<MediaGenClient>& media() const { return media_; }

    // Registers run_terminal_command unless a tool of that name is there; true when it did.
    bool ensureTerminalTool() const;

  private:
    void registerBuiltInTools(const ToolSetInputs& inputs);

    std::shared_ptr<const ShellEnvironment> shellEnvironment_;
    std::shared_ptr<const ShellRunner> shellRunner_;
    std::shared_ptr<BackgroundTaskRegistry> backgroundTasks_;
    std::shared_ptr<const ShellCommandGate> shellGate_;
    std::shared_ptr<SubagentHost> subagents_;
    std::shared_ptr<TodoStores> todoStores_;
    std::shared_ptr<AskUserBridge> askUser_;
    std::shared_ptr<GoalStore> goals_;
    std::shared_ptr<SchedulerStore> scheduler_;
    std::shared_ptr<WorkflowStore> workflows_;
    std::shared_ptr<MediaGenClient> media_;
    std::shared_ptr<ToolRegistry> registry_;
};

} // namespace kestrune
