#include "Tools/Background/BackgroundTaskRegistry.hpp"

#include "Support/Process.hpp"
#include "Support/Uuid.hpp"
#include "Tools/Background/PollingWait.hpp"

namespace kestrune {

namespace {

constexpr std::string_view shell = "/bin/zsh";
constexpr std::string_view shutDownText = "Background tasks have been shut down";
constexpr std::string_view detachedEndedNote =
    "\n[The task left processes running detached from it (as a daemon does); they were ended when it "
    "ended. To keep one running, run it without detaching (in the foreground, no --daemonize).]";

} // namespace

BackgroundTaskSnapshot BackgroundTaskRegistry::Entry::snapshot() const {
    return {id, description, status, output.text(), exitCode, sessionId};
}

void BackgroundTaskRegistry::Entry::failToStart(std::string_view reason) {
    output.append(reason);
    status = failed;
    exitCode = -1;
}

BackgroundTaskRegistry::BackgroundTaskRegistry(std::shared_ptr<const ShellEnvironment> environment,
                                               std::shared_ptr<Clock> clock,
                                               std::shared_ptr<ProcessGroups> groups)
    : environment_(std::move(environment)), clock_(std::move(clock)), groups_(std::move(groups)) {}

BackgroundTaskRegistry::~BackgroundTaskRegistry() {
    shutdown();
}

std::string BackgroundTaskRegistry::start(const std::string& command, const std::filesystem::path& cwd,
                                          const std::string& description, const std::string& sessionId) {
    auto owned = std::make_unique<Entry>();
    Entry& entry = *owned;
    entry.id = makeUuid();
    entry.description = description;
    entry.sessionId = sessionId;
    std::vector<std::thread> done;
    {
        std::lock_guard lock(mutex_);
        order_.push_back(&entry);
        entries_.emplace(entry.id, std::move(owned));
        if (shutDown_) {
            entry.failToStart(shutDownText);
            return entry.id;
        }
        ++launching_;
        done = takeDoneWatchers();
    }
    for (auto& watcher : done)
        watcher.join();

    ProcessRequest request{
        std::string(shell), {"-c", command}, cwd, environment_->processEntries(), std::nullopt};
    request.mergeOutput = true;
    request.leftoverJobs = ProcessRequest::LeftoverJobs::ended;
    request.groups = groups_;
    std::thread watcher;
    std::string failure;
    try {
        watcher = std::thread([this, &entry, child = ChildProcess(request),
                               stop = entry.stop.get_token()]() mutable {
            try {
                ProcessResult result =
                    child.wait(stop, [this, &entry](std::string_view bytes) { appendOutput(entry, bytes); });
                const bool endedByItself = !result.cancelled && !result.timedOut;
                finish(entry, result.exitCode,
                       endedByItself && result.detachedEnded ? detachedEndedNote : std::string_view());
            } catch (const std::exception& error) {
                finish(entry, -1, error.what());
            }
        });
    } catch (const std::exception& error) {
        failure = error.what();
    }
    {
        std::lock_guard lock(mutex_);
        if (watcher.joinable())
            entry.watcher = std::move(watcher);
        else
            entry.failToStart(failure);
        --launching_;
    }
    launchesSettled_.notify_all();
    return entry.id;
}

void BackgroundTaskRegistry::appendOutput(Entry& entry, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    entry.output.append(bytes);
}

void BackgroundTaskRegistry::finish(Entry& entry, int exitCode, std::string_view failure) {
    std::lock_guard lock(mutex_);
    entry.output.close();
    entry.output.append(failure);
    entry.exitCode = exitCode;
    if (entry.status == running)
        entry.status = exitCode == 0 ? completed : failed;
    entry.watcherDone = true;
}

std::vector<std::thread> BackgroundTaskRegistry::takeDoneWatchers() {
    std::vector<std::thread> done;
    for (Entry* entry : order_) {
        if (entry->watcherDone && entry->watcher.joinable())
            done.push_back(std::move(entry->watcher));
    }
    return done;
}

bool BackgroundTaskRegistry::kill(const std::string& id) {
    std::stop_source stop;
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(id);
        if (found == entries_.end())
            return false;
        Entry& entry = *found->second;
        if (entry.status != running)
            return true;
        entry.status = killed;
        stop = entry.stop;
    }
    stop.request_stop();
    return true;
}

std::optional<BackgroundTaskSnapshot> BackgroundTaskRegistry::snapshot(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end())
        return std::nullopt;
    return found->second->snapshot();
}

std::optional<std::string> BackgroundTaskRegistry::status(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end())
        return std::nullopt;
    return found->second->status;
}

std::vector<BackgroundTaskSnapshot> BackgroundTaskRegistry::snapshots() const {
    std::lock_guard lock(mutex_);
    std::vector<BackgroundTaskSnapshot> all;
    for (const Entry* entry : order_)
        all.push_back(entry->snapshot());
    return all;
}

std::vector<BackgroundTaskSnapshot> BackgroundTaskRegistry::wait(const std::vector<std::string>& ids,
                                                                 std::int64_t timeoutMs,
                                                                 std::stop_token stop) {
    pollWhileRunning(*clock_, std::chrono::milliseconds(timeoutMs), waitInterval, stop, [&] {
        for (const auto& id : ids) {
            if (status(id) == running)
                return true;
        }
        return false;
    });
    std::vector<BackgroundTaskSnapshot> found;
    for (const auto& id : ids) {
        if (auto snapshot = this->snapshot(id))
            found.push_back(std::move(*snapshot));
    }
    return found;
}

void BackgroundTaskRegistry::shutdown() {
    std::vector<std::stop_source> stops;
    std::vector<std::thread> watchers;
    {
        std::unique_lock lock(mutex_);
        shutDown_ = true;
        launchesSettled_.wait(lock, [this] { return launching_ == 0; });
        for (Entry* entry : order_) {
            stops.push_back(entry->stop);
            if (entry->watcher.joinable())
                watchers.push_back(std::move(entry->watcher));
        }
    }
    for (auto& stop : stops)
        stop.request_stop();
    for (auto& watcher : watchers)
        watcher.join();
}

} // namespace kestrune
