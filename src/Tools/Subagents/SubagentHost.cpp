#include "Tools/Subagents/SubagentHost.hpp"

#include "Support/Log.hpp"
#include "Support/OneShot.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::string_view running = "running";

} // namespace

SubagentHost::SubagentHost(SubagentServices services) : services_(std::move(services)) {}

SubagentHost::~SubagentHost() = default;

void SubagentHost::setEventHandler(const std::string& parentSessionId, EventHandler handler) {
    std::lock_guard lock(mutex_);
    if (handler)
        handlers_[parentSessionId] = std::move(handler);
    else
        handlers_.erase(parentSessionId);
}

std::string SubagentHost::spawn(SubagentSpawn spawn, std::stop_token parentTurn) {
    SubagentRecord record;
    record.id = makeUuid();
    record.parentSessionId = std::move(spawn.parentSessionId);
    record.description = std::move(spawn.description);
    record.type = std::move(spawn.type);
    record.isBackground = spawn.background;
    record.startedAt = services_.clock->now();
    const std::string id = record.id;
    std::stop_source stop;
    {
        std::lock_guard lock(mutex_);
        Entry& entry = entries_[id];
        entry.record = record;
        entry.sequence = nextSequence_++;
        stop = entry.stop;
    }
    deliver(SubagentSpawned{record}, true);
    SubagentAssignment assignment{id, std::move(spawn.workspace), std::move(spawn.prompt), record.type};
    tasks_.start(stop.get_token(), [this, assignment = std::move(assignment)](std::stop_token taskStop) {
        runTask(assignment, taskStop);
    });
    if (!spawn.background) {
        std::stop_callback stopWithTurn(parentTurn, [stop]() mutable { stop.request_stop(); });
        waitUntilEnded(id);
    }
    return id;
}

void SubagentHost::runTask(const SubagentAssignment& assignment, std::stop_token stop) {
    const SubagentRunLoop loop(
        services_, [this, id = assignment.id](const std::string& line) { updateActivity(id, line); });
    SubagentOutcome outcome = loop.run(assignment, stop);
    SubagentRecord finished;
    {
        std::lock_guard lock(mutex_);
        SubagentRecord& record = entries_.at(assignment.id).record;
        // A status leaves "running" once: a kill that came first stands.
        if (record.status == running) {
            record.status = outcome.status.value_or("completed");
            record.activityLine = outcome.status ? outcome.activityLine : "Done";
        }
        if (record.result.empty() || !outcome.report.empty())
            record.result = std::move(outcome.report);
        record.finishedAt = services_.clock->now();
        finished = record;
    }
    changed_.notify_all();
    deliver(SubagentFinished{std::move(finished)}, true);
    {
        std::lock_guard lock(mutex_);
        entries_.at(assignment.id).ended = true;
    }
    changed_.notify_all();
}

void SubagentHost::waitUntilEnded(const std::string& id) {
    std::unique_lock lock(mutex_);
    const Entry& entry = entries_.at(id);
    changed_.wait(lock, [&] { return entry.ended; });
}

std::optional<std::string> SubagentHost::waitForCompletion(const std::string& id, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return std::nullopt;
    const SubagentRecord& record = found->second.record;
    changed_.wait(lock, stop, [&] { return record.status != running; });
    return record.result;
}

bool SubagentHost::kill(const std::string& id) {
    SubagentRecord killed;
    std::stop_source stop;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end())
            return false;
        SubagentRecord& record = found->second.record;
        if (record.status != running)
            return true;
        record.status = SubagentRecord::killedStatus;
        record.activityLine = "Killed";
        record.finishedAt = services_.clock->now();
        killed = record;
        stop = found->second.stop;
    }
    changed_.notify_all();
    // Outside the lock: the stop runs the callbacks of whatever the run is waiting in.
    stop.request_stop();
    deliver(SubagentFinished{std::move(killed)}, false);
    return true;
}

void SubagentHost::updateActivity(const std::string& id, const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end() || found->second.record.status != running ||
            found->second.record.activityLine == line)
            return;
        found->second.record.activityLine = line;
    }
    deliver(SubagentProgress{id, line}, false);
}

void SubagentHost::deliver(SubagentEvent event, bool wait) {
    auto delivered = wait ? std::make_shared<OneShot<bool>>() : nullptr;
    delivery_.post([this, event = std::move(event), delivered] {
        if (const EventHandler handler = handlerFor(event)) {
            try {
                handler(event);
            } catch (const std::exception& error) {
                logError(std::string("event handler failed: ") + error.what(), "SubagentHost");
            }
        }
        if (delivered)
            delivered->resume(true);
    });
    if (delivered)
        delivered->wait();
}

SubagentHost::EventHandler SubagentHost::handlerFor(const SubagentEvent& event) const {
    std::lock_guard lock(mutex_);
    std::string parent;
    if (const auto* spawned = std::get_if<SubagentSpawned>(&event)) {
        parent = spawned->record.parentSessionId;
    } else if (const auto* finished = std::get_if<SubagentFinished>(&event)) {
        parent = finished->record.parentSessionId;
    } else {
        const auto found = entries_.find(std::get<SubagentProgress>(event).id);
        if (found == entries_.end())
            return {};
        parent = found->second.record.parentSessionId;
    }
    const auto handler = handlers_.find(parent);
    return handler == handlers_.end() ? EventHandler{} : handler->second;
}

std::vector<SubagentRecord>
SubagentHost::newestFirst(const std::function<bool(const SubagentRecord&)>& keep) const {
    std::vector<const Entry*> kept;
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : entries_) {
        if (keep(entry.record))
            kept.push_back(&entry);
    }
    std::ranges::sort(kept, [](const Entry* a, const Entry* b) {
        return a->record.startedAt != b->record.startedAt ? a->record.startedAt > b->record.startedAt
                                                          : a->sequence > b->sequence;
    });
    std::vector<SubagentRecord> records;
    for (const Entry* entry : kept)
        records.push_back(entry->record);
    return records;
}

std::vector<SubagentRecord> SubagentHost::records(const std::string& parentSessionId) const {
    return newestFirst(
        [&](const SubagentRecord& record) { return record.parentSessionId == parentSessionId; });
}

std::vector<SubagentRecord> SubagentHost::allRecords() const {
    return newestFirst([](const SubagentRecord&) { return true; });
}

std::optional<SubagentRecord> SubagentHost::record(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return std::nullopt;
    return found->second.record;
}

std::optional<SubagentTaskView> SubagentHost::taskView(const std::string& id) const {
    auto found = record(id);
    if (!found)
        return std::nullopt;
    return SubagentTaskView{found->id,     found->type,         found->description,
                            found->status, found->activityLine, found->result};
}

} // namespace kestrune
