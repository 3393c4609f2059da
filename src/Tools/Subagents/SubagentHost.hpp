#pragma once

#include "Support/Executor.hpp"
#include "Support/ProducerThreads.hpp"
#include "Tools/Subagents/SubagentDirectory.hpp"
#include "Tools/Subagents/SubagentRecord.hpp"
#include "Tools/Subagents/SubagentRunLoop.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrune {

// What a subagent is asked to do.
struct SubagentSpawn {
    std::string parentSessionId;
    std::filesystem::path workspace;
    std::string prompt;
    std::string description = "subagent";
    std::string type = "general-purpose";
    // False: spawn() returns only once the subagent has ended.
    bool background = true;
};

// Runs subagents inside the process, each on its own thread, and keeps the record of every subagent
// started since launch. A parent session hears of its subagents through the handler it registers:
// events are delivered one at a time, in the order they happened, on the host's own delivery thread.
// One host per application, made by the composition root.
class SubagentHost : public SubagentDirectory {
  public:
    using EventHandler = std::function<void(const SubagentEvent& event)>;

    explicit SubagentHost(SubagentServices services);
    // Stops every subagent still running and waits for each to end.
    ~SubagentHost() override;
    SubagentHost(const SubagentHost&) = delete;
    SubagentHost& operator=(const SubagentHost&) = delete;

    // Replaces the parent's handler; an empty one removes it. Events for a parent without a handler are
    // dropped (the records still show the outcome). A handler must not wait for a thread that calls
    // spawn(), which waits for the delivery of its `spawned`.
    void setEventHandler(const std::string& parentSessionId, EventHandler handler);

    // Starts a subagent and returns its id once its parent has received `spawned`. A foreground spawn
    // returns once the subagent has ended and its parent has received `finished`; a stop of `parentTurn`
    // then stops the subagent ("cancelled"). A background subagent outlives the turn: only kill() stops it.
    std::string spawn(SubagentSpawn spawn, std::stop_token parentTurn = {});

    // The report once the subagent no longer runs; at once nullopt for an unknown id. A stop ends the
    // wait early with the report as it stands.
    std::optional<std::string> waitForCompletion(const std::string& id, std::stop_token stop = {});

    // A running subagent is marked "killed" at once (its parent hears `finished`) and stopped; when its
    // run has wound down the record gets its report and the parent a second `finished`. A finished
    // subagent keeps its status. False only for an unknown id.
    bool kill(const std::string& id) override;

    // Newest first.
    std::vector<SubagentRecord> records(const std::string& parentSessionId) const;
    std::vector<SubagentRecord> allRecords() const;
    std::optional<SubagentRecord> record(const std::string& id) const;
    std::optional<SubagentTaskView> taskView(const std::string& id) const override;

    // A running subagent's new progress line; its parent hears `progress` unless the line is unchanged.
    void updateActivity(const std::string& id, const std::string& line);

  private:
    struct Entry {
        SubagentRecord record;
        // Start order: breaks ties between equal start times.
        std::uint64_t sequence = 0;
        std::stop_source stop;
        // Its task's closing steps are done, `finished` delivered included.
        bool ended = false;
    };

    void runTask(const SubagentAssignment& assignment, std::stop_token stop);
    // Hands the event to the delivery thread; with `wait`, returns once the handler has run.
    void deliver(SubagentEvent event, bool wait);
    EventHandler handlerFor(const SubagentEvent& event) const;
    void waitUntilEnded(const std::string& id);
    std::vector<SubagentRecord> newestFirst(const std::function<bool(const SubagentRecord&)>& keep) const;

    const SubagentServices services_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::string, Entry> entries_;
    std::uint64_t nextSequence_ = 0;
    std::map<std::string, EventHandler> handlers_;
    // Declared after what the deliveries and the tasks use, and the tasks last: destruction stops and
    // joins the tasks first, whose last events the delivery thread then still hands out.
    SerialExecutor delivery_;
    ProducerThreads tasks_;
};

} // namespace kestrune
