/*
 * Keeps the runs in one map under one mutex and moves each through its steps on a task of its own.
 * The right to change a run rests on a number: a stepping thread passes its driver number with
 * every change, which lands only while the slot still holds that number. Stopping, pausing or
 * reaching a final phase sets the number to 0 and parks the task in a released list. A later start
 * drops the parked tasks that have ended and the destructor drops the rest, both outside the lock.
 */
#include "Tools/Workflows/WorkflowStore.hpp"

#include "Support/Uuid.hpp"
#include "Tools/Workflows/WorkflowCatalog.hpp"

#include <algorithm>
#include <utility>

namespace kestrune {

WorkflowStore::WorkflowStore(ZoriPaths paths, std::shared_ptr<Clock> clock)
    : paths_(std::move(paths)), clock_(std::move(clock)) {}

// The tasks are moved out under the lock but dropped after it. A stepping thread takes the same
// mutex to check its driver number, so joining it with the lock held would deadlock.
WorkflowStore::~WorkflowStore() {
    std::vector<std::shared_ptr<Task>> tasks;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, slot] : slots_)
            release(slot);
        tasks = std::move(released_);
    }
    // Each joins here, while the store's members are still alive for a body about to notice.
    tasks.clear();
}

// Needs no lock: it reads only paths_, which is const.
std::vector<WorkflowDefinition>
WorkflowStore::definitions(const std::optional<std::filesystem::path>& workspace) const {
    return workflowCatalog(paths_, workspace);
}

std::vector<WorkflowRun> WorkflowStore::runs(const std::optional<std::string>& sessionId) const {
    // Sorting pointers means each chosen run is copied once, at the end. They stay valid because
    // the lock is held until the return.
    std::vector<const Slot*> chosen;
    std::lock_guard lock(mutex_);
    for (const auto& [id, slot] : slots_) {
        if (!sessionId || slot.run.sessionId == *sessionId)
            chosen.push_back(&slot);
    }
    // Of two runs started at the same instant with sequences 4 and 5, 5 comes first. std::sort is
    // not stable, so without the sequence their order would be unspecified.
    std::sort(chosen.begin(), chosen.end(), [](const Slot* a, const Slot* b) {
        if (a->run.startedAt != b->run.startedAt)
            return a->run.startedAt > b->run.startedAt;
        return a->sequence > b->sequence;
    });
    std::vector<WorkflowRun> result;
    result.reserve(chosen.size());
    for (const Slot* slot : chosen)
        result.push_back(slot->run);
    return result;
}

std::string WorkflowStore::start(const std::string& name, const std::string& sessionId,
                                 std::vector<std::string> steps, StepHook hook) {
    if (steps.empty())
        steps.push_back("Complete: " + name);
    const std::string id = makeUuid();
    std::uint64_t driver = 0;
    std::vector<std::shared_ptr<Task>> ended;
    {
        std::lock_guard lock(mutex_);
        // Incrementing first makes 1 the lowest number, which leaves 0 free to mean that no task
        // drives the run.
        driver = ++lastSequence_;
        WorkflowRun run{
            id,           name,          sessionId,   WorkflowRun::Phase::running, "Starting\u2026",
            std::nullopt, clock_->now(), std::nullopt};
        // The slot must be in the map before the task starts, since the first step looks the run
        // up and gives up when it is not found. The task pointer stays null until it is filed
        // below.
        slots_.emplace(id, Slot{std::move(run), driver, driver, nullptr});
        ended = takeEndedTasks();
    }
    ended.clear();

    auto task = std::make_shared<Task>();
    // The body owns its copies of the id, steps and hook because start returns before they are
    // used up. It holds the store by plain pointer, which works because the destructor waits for
    // the tasks.
    task->start([this, id, driver, steps = std::move(steps), hook = std::move(hook)](std::stop_token stop) {
        stepThrough(id, driver, steps, hook, stop);
    });
    std::lock_guard lock(mutex_);
    Slot& slot = slots_.at(id);
    // A stop, pause or final update may have come between the two locks and set the driver to 0.
    // It found no task in the slot to cancel, so that is made up for here.
    if (slot.driver == driver) {
        slot.task = std::move(task);
    } else {
        // Stopped or paused before its task was filed.
        task->cancel();
        released_.push_back(std::move(task));
    }
    return id;
}

// The token goes only to the sleep; the failed driver check is what ends the loop early. Three
// steps are recorded at about 0, 400 and 800 ms of the clock, plus the hook's own time, and the
// run completes at about 1200 ms.
void WorkflowStore::stepThrough(const std::string& runId, std::uint64_t driver,
                                const std::vector<std::string>& steps, const StepHook& hook,
                                std::stop_token stop) {
    const std::string count = std::to_string(steps.size());
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const std::string progress = "Step " + std::to_string(index + 1) + "/" + count + ": " + steps[index];
        const bool driving = changeIfDriving(runId, driver, [&](Slot& slot) {
            slot.run.phase = WorkflowRun::Phase::running;
            slot.run.progress = progress;
            slot.run.result.reset();
        });
        if (!driving)
            return;
        // Called without the lock, so a hook that calls back into the store does not block on its
        // own thread's mutex.
        if (hook)
            hook(progress);
        clock_->sleepFor(stepInterval, stop);
    }
    changeIfDriving(runId, driver, [&](Slot& slot) {
        slot.run.phase = WorkflowRun::Phase::completed;
        slot.run.progress = "Done";
        slot.run.result = "Workflow " + slot.run.name + " finished " + count + " steps.";
        slot.run.finishedAt = clock_->now();
        // This runs on the task's own thread, so the task is parked and not destroyed: a thread
        // cannot join itself.
        release(slot);
    });
}

// Check and change happen under one lock, so no stop can slip in between them. The mutex is not
// recursive, so `change` must not call a method that takes it.
bool WorkflowStore::changeIfDriving(const std::string& runId, std::uint64_t driver,
                                    const std::function<void(Slot&)>& change) {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(runId);
    if (found == slots_.end() || found->second.driver != driver)
        return false;
    change(found->second);
    return true;
}

void WorkflowStore::stop(const std::string& runId) {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(runId);
    if (found == slots_.end() || isFinal(found->second.run.phase))
        return;
    Slot& slot = found->second;
    release(slot);
    slot.run.phase = WorkflowRun::Phase::stopped;
    slot.run.progress = "Stopped";
    slot.run.finishedAt = clock_->now();
}

void WorkflowStore::pause(const std::string& runId) {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(runId);
    if (found == slots_.end() || found->second.run.phase != WorkflowRun::Phase::running)
        return;
    // Gives up the stepping task just as a stop does, but no finish time is set.
    release(found->second);
    found->second.run.phase = WorkflowRun::Phase::paused;
    found->second.run.progress = "Paused";
}

void WorkflowStore::update(const std::string& runId, WorkflowRun::Phase phase, std::string progress,
                           std::optional<std::string> result) {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(runId);
    if (found == slots_.end())
        return;
    Slot& slot = found->second;
    slot.run.phase = phase;
    slot.run.progress = std::move(progress);
    slot.run.result = std::move(result);
    // After a phase that is not final the driver stays, so the next step, if one is due, writes
    // over the three fields set above.
    if (isFinal(phase)) {
        slot.run.finishedAt = clock_->now();
        release(slot);
    }
}

void WorkflowStore::release(Slot& slot) {
    // Cleared even when there is no task yet: start compares this number to learn that the run was
    // taken from its task before filing.
    slot.driver = 0;
    if (!slot.task)
        return;
    // Only asks the body to stop (it may be the caller's own thread); the join comes later.
    slot.task->cancel();
    released_.push_back(std::move(slot.task));
}

std::vector<std::shared_ptr<Task>> WorkflowStore::takeEndedTasks() {
    std::vector<std::shared_ptr<Task>> ended;
    // Running tasks go to the front and ended ones to the back. With A running, B ended and C
    // running, B is handed out while A and C stay.
    auto running = std::partition(released_.begin(), released_.end(),
                                  [](const std::shared_ptr<Task>& task) { return task->isRunning(); });
    std::move(running, released_.end(), std::back_inserter(ended));
    // The moved-from pointers are null and must go, or the next partition would call isRunning
    // through them.
    released_.erase(running, released_.end());
    return ended;
}

} // namespace kestrune
