#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Clock.hpp"
#include "Support/Task.hpp"
#include "Tools/Workflows/WorkflowDefinition.hpp"
#include "Tools/Workflows/WorkflowRun.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrune {

// The workflow catalogue and the runs of all sessions. A run steps through its checklist on its own
// thread, one step every 0.4 seconds of the injected clock; the steps do no work themselves (the model
// does it). Runs live in memory for the life of the store.
class WorkflowStore {
  public:
    // Called on the run's thread with each step's progress once it is recorded; should return at once and
    // not throw.
    using StepHook = std::function<void(const std::string& progress)>;

    static constexpr std::chrono::milliseconds stepInterval{400};

    WorkflowStore(ZoriPaths paths, std::shared_ptr<Clock> clock);
    // Stops every run's stepping and waits for it.
    ~WorkflowStore();
    WorkflowStore(const WorkflowStore&) = delete;
    WorkflowStore& operator=(const WorkflowStore&) = delete;

    std::vector<WorkflowDefinition> definitions(const std::optional<std::filesystem::path>& workspace) const;
    // Newest first; only one session's when an id is given.
    std::vector<WorkflowRun> runs(const std::optional<std::string>& sessionId = std::nullopt) const;

    // Records a running run and starts stepping it; returns its id at once. No steps means the one step
    // "Complete: <name>".
    std::string start(const std::string& name, const std::string& sessionId, std::vector<std::string> steps,
                      StepHook hook = {});
    // A running or paused run becomes stopped; a run that already ended keeps its final state.
    void stop(const std::string& runId);
    // A running run stops stepping and stays paused.
    void pause(const std::string& runId);
    // Sets phase, progress and result; a final phase also ends the run's stepping.
    void update(const std::string& runId, WorkflowRun::Phase phase, std::string progress,
                std::optional<std::string> result);

  private:
    struct Slot {
        WorkflowRun run;
        // Order of starting, for runs started at the same instant.
        std::uint64_t sequence = 0;
        // Identifies the stepping task allowed to change the run; 0 once none is.
        std::uint64_t driver = 0;
        std::shared_ptr<Task> task;
    };

    void stepThrough(const std::string& runId, std::uint64_t driver, const std::vector<std::string>& steps,
                     const StepHook& hook, std::stop_token stop);
    // Changes the run through `change` only while `driver` still drives it.
    bool changeIfDriving(const std::string& runId, std::uint64_t driver,
                         const std::function<void(Slot&)>& change);
    // No task may change the run any more; its task is cancelled and kept until it has ended. The caller
    // holds the lock.
    void release(Slot& slot);
    // Tasks whose body has ended, taken out to be joined outside the lock. The caller holds the lock.
    std::vector<std::shared_ptr<Task>> takeEndedTasks();

    const ZoriPaths paths_;
    const std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::map<std::string, Slot> slots_;
    // Released tasks, joined once their body has ended, so no thread outlives the store.
    std::vector<std::shared_ptr<Task>> released_;
    std::uint64_t lastSequence_ = 0;
};

} // namespace kestrune
