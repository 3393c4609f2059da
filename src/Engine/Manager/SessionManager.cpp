/*
 * Keeps the live session actors and the dashboard rows drawn from them and from the stored
 * sessions. An open or creation by id normalizes the id, waits for the folder recovery, claims the
 * id, looks again for a live actor and only then builds one; retiring takes the actor out of the
 * map before stopping it. `mutex_` guards the maps and cached rows, while a separately locked set
 * of deleted ids filters rows on their way to the cache, the index and the callers. Sessions can
 * be created or loaded only after bootstrap.
 */
#include "Engine/Manager/SessionManager.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionIds.hpp"
#include "Engine/Manager/SessionOpenCancelled.hpp"
#include "Engine/Manager/SessionRows.hpp"
#include "Inference/Demo/DemoModeStore.hpp"
#include "Storage/SessionManagerError.hpp"
#include "Support/Log.hpp"
#include "Tools/Permissions/PermissionGate.hpp"
#include "Tools/Shell/RunTerminalTool.hpp"
#include "Tools/Todos/TodoStores.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace kestrune {

// Takes the set's own mutex. Callers may already hold `mutex_`, so the order is `mutex_` first,
// then this one; code holding this mutex must not go on to take `mutex_`.
void SessionManager::Deleted::filter(std::vector<DashboardRow>& rows) {
    std::lock_guard lock(mutex);
    if (ids.empty())
        return;
    std::erase_if(rows, [&](const DashboardRow& row) { return ids.contains(row.id); });
}

SessionManager::SessionManager(CoreServices& services) : SessionManager(services, Options{}) {}

// `indexWrites_` is chosen from `options_`, so `options_` has to be initialized before it. Without
// an executor from the caller, the manager makes a serial one of its own for the index writes.
SessionManager::SessionManager(CoreServices& services, Options options)
    : services_(services), options_(std::move(options)),
      indexWrites_(options_.indexWrites ? options_.indexWrites : std::make_shared<SerialExecutor>()) {
    if (!options_.currentDirectory)
        options_.currentDirectory = [] { return std::filesystem::current_path().string(); };
}

// The stop request comes before the gate closes, so a listing still running in the background can
// end early instead of being waited for in full.
SessionManager::~SessionManager() {
    stopReadings();
    refreshGate_->close();
    // Quitting lets every live session go as deactivating does, so what waited for a turn reaches
    // the chat history and the cards the cache.
    std::vector<std::string> live;
    {
        // Only the ids are copied: retire() takes `mutex_` itself and erases from `sessions_`, so
        // it can run neither under this lock nor inside a loop over the map.
        std::lock_guard lock(mutex_);
        for (const auto& [id, actor] : sessions_)
            live.push_back(id);
    }
    for (const std::string& id : live) {
        // Caught for each session, so one that fails does not keep the rest from being let go, and
        // no exception leaves the destructor, which would end the program.
        try {
            retire(id, true);
        } catch (const std::exception& error) {
            logError("session " + id + " not let go cleanly: " + error.what(), "sessions");
        }
    }
}

// Loads what sessions depend on, then shows the cached rows and refreshes them from disk. The
// configuration is reloaded before the MCP hub starts, because the hub is started with it. Missing
// folders or credentials that fail to load do not stop the start.
void SessionManager::bootstrap() {
    try {
        services_.paths().ensureDirectories();
    } catch (const std::exception&) {
    }
    services_.sessionCache().bootstrap();
    services_.config().reload();
    try {
        services_.auth()->load();
    } catch (const std::exception& error) {
        logError(std::string("credentials not loaded: ") + error.what(), "sessions");
    }
    services_.mcpHub().start(services_.config().config());
    // The tool set was built with the agent home's services; from here on sessions may be made.
    std::vector<DashboardRow> cached = services_.sessionCache().dashboardRows(listedSessions);
    deleted_->filter(cached);
    std::vector<DashboardRow> shown;
    {
        // The flag and the cached rows change under one lock, so a thread that sees the manager
        // bootstrapped also finds the rows. An empty cache leaves `cachedRows_` as it was.
        std::lock_guard lock(mutex_);
        bootstrapped_ = true;
        if (!cached.empty())
            cachedRows_ = std::move(cached);
        shown = cachedRows_;
    }
    // The app paints these before the disk is read; the refresh then announces what it changed.
    SessionRows::Difference all{shown, {}};
    announceRows(RowsAnnouncement{true, std::move(shown), std::move(all)});
    // Without an executor the refresh runs on the calling thread, and its exceptions reach the
    // caller; the posted one below logs them instead.
    if (!options_.rowsRefresh) {
        refreshRows();
        return;
    }
    // The task holds its own reference to the gate, since it may run after the manager has gone.
    // It touches `this` only once enter() has succeeded, which a closed gate refuses.
    options_.rowsRefresh->post([this, gate = refreshGate_] {
        if (!gate->enter())
            return;
        try {
            refreshRows();
        } catch (const std::exception& error) {
            logError(std::string("session rows not refreshed: ") + error.what(), "sessions");
        }
        gate->leave();
    });
}

// An exception from the listener is logged and goes no further: the rows are already stored by the
// time they are announced, and the refresh or start under way should still finish.
void SessionManager::announceRows(const RowsAnnouncement& announcement) const {
    if (!options_.rowsAnnounced)
        return;
    try {
        options_.rowsAnnounced(announcement);
    } catch (const std::exception& error) {
        logError(std::string("session rows not announced: ") + error.what(), "sessions");
    }
}

bool SessionManager::isBootstrapped() const {
    std::lock_guard lock(mutex_);
    return bootstrapped_;
}

void SessionManager::setShellToolsEnabled(bool) {
    if (isBootstrapped())
        services_.tools().ensureTerminalTool();
}

bool SessionManager::isShellToolRegistered() const {
    return isBootstrapped() && services_.tools().registry()->has(RunTerminalTool::name);
}

std::vector<BackgroundTaskSnapshot> SessionManager::backgroundTaskSnapshots() const {
    if (!isBootstrapped())
        return {};
    return services_.tools().backgroundTasks()->snapshots();
}

std::vector<SubagentRecord> SessionManager::subagentRecords(const std::string& parentSessionId) const {
    if (!isBootstrapped())
        return {};
    // An id that cannot be normalized is passed on as it was given, so the lookup is still made
    // with the caller's text.
    return services_.tools().subagents()->records(
        SessionIds::normalized(parentSessionId).value_or(parentSessionId));
}

std::vector<SubagentRecord> SessionManager::allSubagentRecords() const {
    if (!isBootstrapped())
        return {};
    return services_.tools().subagents()->allRecords();
}

bool SessionManager::killTask(const std::string& id) {
    if (!isBootstrapped())
        return false;
    // The id may name either kind of work: subagents are tried only when no background task was
    // killed under it.
    return services_.tools().backgroundTasks()->kill(id) || services_.tools().subagents()->kill(id);
}

std::optional<std::string> SessionManager::launchSubagent(const std::string& parentSessionId,
                                                          const std::string& description,
                                                          const std::string& prompt,
                                                          const std::filesystem::path& cwd,
                                                          const std::string& type) {
    if (!isBootstrapped())
        return std::nullopt;
    return services_.tools().subagents()->spawn(
        {.parentSessionId = SessionIds::normalized(parentSessionId).value_or(parentSessionId),
         .workspace = cwd,
         .prompt = prompt,
         .description = description,
         .type = type,
         .background = true});
}

// Both members are copied under the lock and the actors are asked for their fields after it, so
// `mutex_` is not held while calling into a session.
std::vector<DashboardRow> SessionManager::currentRows() const {
    std::vector<DashboardRow> rows;
    std::map<std::string, std::shared_ptr<SessionActor>> live;
    {
        std::lock_guard lock(mutex_);
        rows = cachedRows_;
        live = sessions_;
    }
    // A live session's row as the session is now: the cached one may date from its turn's start, and
    // the list the app takes whole would show it so ("Thinking…" while its tools run).
    bool changed = false;
    for (DashboardRow& row : rows) {
        if (const auto actor = live.find(row.id); actor != live.end()) {
            row = SessionRows::fromFields(row.id, actor->second->dashboardFields());
            changed = true;
        }
    }
    if (changed)
        SessionRows::sort(rows);
    return rows;
}

// Merges a listing of stored sessions with the live ones. A live session's row comes from its
// actor, which is more recent than its summary, and live sessions the listing lacks are added at
// the end before sorting. Takes `mutex_` itself, so it is called without it.
std::vector<DashboardRow> SessionManager::listedRows(const SessionStore::SummaryListing& listing) const {
    std::map<std::string, std::shared_ptr<SessionActor>> live;
    {
        std::lock_guard lock(mutex_);
        live = sessions_;
    }
    // The listing may be cut at its limit, so the larger number counts: 50 summaries out of 120
    // stored sessions give 120.
    storedCount_.store(std::max(listing.storedCount, listing.summaries.size()), std::memory_order_relaxed);
    std::vector<DashboardRow> rows;
    rows.reserve(listing.summaries.size() + live.size());
    std::set<std::string> seen;
    for (const SessionSummary& summary : listing.summaries) {
        const std::string key = SessionIds::normalized(summary.info.id).value_or(summary.info.id);
        // Ids are compared in normalized form, so summaries for "ABC-1" and "abc-1" make one row,
        // and the one listed first wins.
        if (!seen.insert(key).second)
            continue;
        const auto actor = live.find(key);
        rows.push_back(actor == live.end() ? SessionRows::fromSummary(summary)
                                           : SessionRows::fromFields(key, actor->second->dashboardFields()));
    }
    for (const auto& [id, actor] : live) {
        if (!seen.contains(id))
            rows.push_back(SessionRows::fromFields(id, actor->dashboardFields(), false));
    }
    SessionRows::sort(rows);
    return rows;
}

// Adjusts the count without a lock. A negative change is added as a wrapped unsigned number: 5
// with -1 becomes 4, while 0 with -1 is held at 0 instead of wrapping to a huge count.
void SessionManager::countStoredSessions(int change) {
    std::size_t count = storedCount_.load(std::memory_order_relaxed);
    std::size_t changed;
    // When another thread changed the count in between, or the weak exchange fails for no reason,
    // `count` is reloaded and the new value is worked out again from it.
    do {
        changed = change < 0 && count == 0 ? 0 : count + static_cast<std::size_t>(change);
    } while (!storedCount_.compare_exchange_weak(count, changed, std::memory_order_relaxed));
}

void SessionManager::stopReadings() {
    // A stop request cannot be withdrawn: listings that take their token from this source
    // afterwards find it already stopped.
    readings_.request_stop();
}

std::vector<DashboardRow> SessionManager::refreshRows() {
    // Taken first: a session whose cache rows are written after it may be missing from the listing.
    const SessionCacheStore::IndexMark listedAfter = services_.sessionCache().indexMark();
    const std::stop_token stop = readings_.get_token();
    SessionStore::SummaryListing listing = services_.sessions().listSummaries(listedSessions, stop);
    // A stopped listing may be incomplete. Storing it would drop sessions from the cached rows and
    // the index, so it is thrown away and the rows known so far are returned.
    if (stop.stop_requested())
        return currentRows();
    std::vector<DashboardRow> rows = listedRows(listing);
    std::vector<DashboardRow> before;
    {
        // Filtered under the lock: a deletion drops its rows under it too, after it marked the id.
        std::lock_guard lock(mutex_);
        deleted_->filter(rows);
        // Swapping in the new rows and taking the old ones is one step under the lock, so the
        // difference announced below is measured against exactly what this refresh replaced.
        before = std::exchange(cachedRows_, rows);
    }
    writeIndex(rows, listing.extent, listedAfter);
    if (options_.rowsAnnounced)
        announceRows(RowsAnnouncement{false, rows, SessionRows::difference(before, rows)});
    return rows;
}

// Lists the stored sessions without the limit that refreshRows sets, and leaves the cached rows
// and the index alone. Gives an empty list once the gate is closed or the reading was stopped, so
// an empty result does not prove that nothing is stored.
std::vector<DashboardRow> SessionManager::storedRows() const {
    // Read on a worker that a quit stops waiting for after a while, and long with many sessions: it
    // runs only while the manager stands, which waits for it as it goes.
    if (!refreshGate_->enter())
        return {};
    // Leaves the gate on every way out, exceptions included; a missed leave would keep the closing
    // manager waiting. Being declared before the listing and the rows, it is destroyed after them.
    struct Leave {
        WorkGate& gate;
        ~Leave() { gate.leave(); }
    } leave{*refreshGate_};
    const std::stop_token stop = readings_.get_token();
    SessionStore::SummaryListing listing =
        services_.sessions().listSummaries(std::numeric_limits<std::size_t>::max(), stop);
    if (stop.stop_requested())
        return {};
    std::vector<DashboardRow> rows = listedRows(listing);
    deleted_->filter(rows);
    return rows;
}

void SessionManager::writeIndex(std::vector<DashboardRow> rows, ListingExtent extent,
                                SessionCacheStore::IndexMark listedAfter) {
    // The task captures the cache and its own handle on the deleted ids, not `this`, so it can
    // still run after the manager has gone, as long as the services stand. The ids are filtered
    // again when it runs, because time may have passed since it was posted.
    indexWrites_->post([&cache = services_.sessionCache(), deleted = deleted_, rows = std::move(rows), extent,
                        listedAfter]() mutable {
        // A session deleted after the listing was read must not come back into the index, nor may one
        // made after it leave.
        deleted->filter(rows);
        cache.syncIndex(rows, extent, listedAfter);
    });
}

// Replaces or adds the cached row of one live session and sorts the rows again. An invalid id or a
// session that is not live changes nothing. It neither announces the rows nor writes the index.
void SessionManager::refreshRow(const std::string& sessionId) {
    const std::optional<std::string> id = SessionIds::normalized(sessionId);
    if (!id)
        return;
    const std::shared_ptr<SessionActor> actor = liveSession(*id);
    if (!actor)
        return;
    std::vector<DashboardRow> rows{SessionRows::fromFields(*id, actor->dashboardFields())};
    std::lock_guard lock(mutex_);
    // Checked under `mutex_`, as in refreshRows, so a session deleted while its fields were being
    // read does not get its row back.
    deleted_->filter(rows);
    if (rows.empty())
        return;
    DashboardRow& row = rows.front();
    const auto found =
        std::ranges::find_if(cachedRows_, [&](const DashboardRow& candidate) { return candidate.id == *id; });
    if (found == cachedRows_.end())
        cachedRows_.push_back(std::move(row));
    else
        *found = std::move(row);
    SessionRows::sort(cachedRows_);
}

// The copy is made under the lock, so the actor stays alive for the caller even if it is retired
// right after. releaseViewedSession also relies on this when it counts the holders.
std::shared_ptr<SessionActor> SessionManager::liveSession(const std::string& sessionId) const {
    const std::optional<std::string> id = SessionIds::normalized(sessionId);
    if (!id)
        return nullptr;
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(*id);
    return found == sessions_.end() ? nullptr : found->second;
}

void SessionManager::awaitSessionFolderRecovery(std::stop_token stop) const {
    if (!services_.sessionFolderRecovery().waitUntilDone(stop))
        throw SessionOpenCancelled();
}

// Waits for the folder recovery first, so no claim is held during that wait. Either wait ends in
// SessionOpenCancelled when stop is requested; a default token can never request it, so such a
// caller waits as long as it takes.
SessionClaims::Claim SessionManager::claimOrCancel(const std::string& id, std::stop_token stop) {
    awaitSessionFolderRecovery(stop);
    std::optional<SessionClaims::Claim> claim = claims_.claim(id, stop);
    if (!claim)
        throw SessionOpenCancelled();
    return std::move(*claim);
}

std::shared_ptr<SessionActor> SessionManager::createSession(const std::string& cwd) {
    return createOrLoadSession(cwd, std::nullopt);
}

// Returns the live session, opens the stored one or creates a new one, in that order. `cwd`
// matters only for a creation: an existing session keeps the folder in its own summary.
std::shared_ptr<SessionActor> SessionManager::createOrLoadSession(std::optional<std::string> cwd,
                                                                  std::optional<std::string> sessionId,
                                                                  std::stop_token stop) {
    if (!isBootstrapped())
        throw SessionManagerError(SessionManagerError::Kind::notBootstrapped);
    const std::string folder = cwd ? *cwd : options_.currentDirectory();
    std::optional<std::string> id;
    std::optional<SessionClaims::Claim> claim;
    if (sessionId) {
        id = SessionIds::normalized(*sessionId);
        if (!id)
            throw InvalidSessionIdError("Invalid session id \"" + *sessionId + "\"");
        // Looked up before claiming, so a session that is already live is returned without waiting
        // for other work on its id.
        if (std::shared_ptr<SessionActor> actor = liveSession(*id))
            return actor;
        claim.emplace(claimOrCancel(*id, stop));
        // Whoever held the claim before may have made it live or created it.
        if (std::shared_ptr<SessionActor> actor = liveSession(*id))
            return actor;
        if (std::optional<SessionSummary> summary = services_.sessions().findSummary(*id))
            return openClaimed(*id, std::move(*summary), true, stop);
    }
    // A creation without an id has nothing to claim, so it skipped the recovery wait that
    // claimOrCancel includes and makes it here, before anything is written.
    if (!claim)
        awaitSessionFolderRecovery(stop);
    const std::string model = DemoModeStore(services_.defaults()).isActive()
                                  ? std::string(DemoModeStore::guideSessionId)
                                  : services_.config().config().defaultModel;
    SessionSummary summary = services_.sessions().createSession(folder, model, id);
    countStoredSessions(1);
    const std::string key = SessionIds::normalized(summary.info.id).value_or(summary.info.id);
    // The actor must carry the same form of the id that keys `sessions_`, or lookups by the
    // actor's id and by the map's key could part ways.
    summary.info.id = key;
    std::shared_ptr<SessionActor> actor = makeActor(std::move(summary));
    actor->markViewingHistory(true);
    // Activated before it becomes live, so other threads find only a session that has finished
    // activating, and one whose activation throws never enters the map.
    actor->activate();
    becomeLive(key, actor);
    refreshRow(key);
    return actor;
}

// A live session is returned even before the bootstrap check. Here an id that cannot be normalized
// counts as not found, whereas createOrLoadSession reports it as invalid.
std::shared_ptr<SessionActor> SessionManager::openSession(const std::string& sessionId, bool updateRow,
                                                          std::stop_token stop) {
    const std::optional<std::string> id = SessionIds::normalized(sessionId);
    if (id) {
        if (std::shared_ptr<SessionActor> actor = liveSession(*id))
            return actor;
    }
    if (!isBootstrapped())
        throw SessionManagerError(SessionManagerError::Kind::notBootstrapped);
    if (!id)
        throw SessionManagerError(SessionManagerError::Kind::notFound);
    SessionClaims::Claim claim = claimOrCancel(*id, stop);
    // The open this one waited for made it live.
    if (std::shared_ptr<SessionActor> actor = liveSession(*id))
        return actor;
    std::optional<SessionSummary> summary = findSummary(*id);
    if (!summary)
        throw SessionManagerError(SessionManagerError::Kind::notFound);
    return openClaimed(*id, std::move(*summary), updateRow, stop);
}

std::shared_ptr<SessionActor> SessionManager::openFork(const std::string& forkId,
                                                       const std::vector<TodoItem>& todos) {
    // Held until the actor holds it too: a list nobody holds is forgotten.
    const std::shared_ptr<TodoStore> list = services_.tools().todoStores()->hold(forkId);
    list->write(todos, false);
    // The row is not updated by the open itself: it is refreshed two steps later, once the actor
    // is marked activated, so it is taken from the fork's final state.
    std::shared_ptr<SessionActor> actor = openSession(forkId, false);
    actor->markActivated();
    refreshRow(actor->id());
    actor->notifyDashboard();
    return actor;
}

std::optional<SessionSummary> SessionManager::findSummary(const std::string& id) const {
    // The cached row gives the project folder, so the summary can be loaded directly without
    // searching for it.
    if (const std::optional<std::string> cwd = cachedRowCwd(id)) {
        try {
            return services_.sessions().loadSummary(id, *cwd);
        } catch (const std::exception&) {
            // A stale row: the search through every project folder follows.
        }
    }
    return services_.sessions().findSummary(id);
}

// The caller holds the claim on `id` and has found no live actor under it; without that, two
// actors could be made for one session.
std::shared_ptr<SessionActor> SessionManager::openClaimed(const std::string& id, SessionSummary summary,
                                                          bool updateRow, std::stop_token stop) {
    // Needed although the claim took the same token: a claim on a free id succeeds even after a
    // stop request.
    if (stop.stop_requested())
        throw SessionOpenCancelled();
    summary.info.id = id;
    std::shared_ptr<SessionActor> actor = makeActor(std::move(summary));
    actor->markViewingHistory(false);
    actor->activate();
    // Cancelled while it loaded: the actor goes with this frame; its follow-ups find it gone.
    if (stop.stop_requested()) {
        // The actor never became live, so there is nothing to take out of the map; closing its
        // writes is enough to keep leftover work from writing to the session.
        actor->closeWrites();
        throw SessionOpenCancelled();
    }
    becomeLive(id, actor);
    if (updateRow)
        refreshRow(id);
    return actor;
}

// Each actor gets a permission gate of its own, started with the permission mode configured now,
// while the grants and the broker are shared among sessions. The provider is likewise loaded at
// this moment.
std::shared_ptr<SessionActor> SessionManager::makeActor(SessionSummary summary) {
    auto gate = std::make_shared<PermissionGate>(services_.config().config().permissionMode,
                                                 services_.permissionGrants(), services_.permissionBroker(),
                                                 services_.clock(), services_.userHome());
    // Has to come before the summary is moved into the setup, which would leave the id and folder
    // read here unspecified.
    gate->bind(summary.info.id, summary.info.cwd);
    SessionActor::Setup setup;
    setup.summary = std::move(summary);
    setup.provider = services_.providerStore().load();
    setup.permissions = std::move(gate);
    // The session's todo list is the one the todo tool writes for it.
    setup.followUps = options_.sessionFollowUps;
    return SessionActor::create(services_, std::move(setup));
}

// Puts the actor in the map last, after the subagent host and the caller's hook are attached, so
// whoever finds it there finds it connected.
void SessionManager::becomeLive(const std::string& id, const std::shared_ptr<SessionActor>& actor) {
    actor->attachSubagentHost(*services_.tools().subagents());
    if (options_.attachActor)
        options_.attachActor(*actor);
    // A session made again under a deleted id is listed again.
    {
        std::lock_guard lock(deleted_->mutex);
        // Must happen before the row is refreshed, since refreshRow would filter the row out while
        // the id is still marked. The two locks are taken one after the other here, not nested.
        deleted_->ids.erase(id);
    }
    std::lock_guard lock(mutex_);
    sessions_[id] = actor;
}

// The claim covers just the retiring and is released before the rows are listed again. An id that
// cannot be normalized still leads to the refresh.
void SessionManager::deactivateSession(const std::string& sessionId) {
    if (const std::optional<std::string> id = SessionIds::normalized(sessionId)) {
        SessionClaims::Claim claim = claimOrCancel(*id, {});
        retire(*id, true);
    }
    refreshRows();
}

// Lets a session go only if it was merely looked at: not activated, no turn running and nobody
// else holding it. Returns false and leaves it live otherwise. The rows are not refreshed here.
bool SessionManager::releaseViewedSession(const std::string& sessionId) {
    const std::optional<std::string> id = SessionIds::normalized(sessionId);
    if (!id)
        return false;
    SessionClaims::Claim claim = claimOrCancel(*id, {});
    const std::shared_ptr<SessionActor> live = liveSession(*id);
    if (!live || live->isActivated() || live->turnBodiesRunning())
        return false;
    std::shared_ptr<SessionActor> actor;
    {
        // Every copy handed out of `sessions_` is taken under this lock: with none but the map's and
        // `live`, no open, view or prompt holds the session, and none can take it once it is out.
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(*id);
        // Example: an open that still holds the actor makes the count 3, so the session stays. The
        // identity check makes sure the count read belongs to the actor that is in the map now.
        if (found == sessions_.end() || found->second != live || live.use_count() != 2)
            return false;
        actor = std::move(found->second);
        sessions_.erase(found);
    }
    retireTaken(*id, std::move(actor), true);
    return true;
}

// Does nothing when the session is not live. Once the actor is out of the map, no new caller can
// find it while it is being stopped.
void SessionManager::retire(const std::string& id, bool keepScrollback) {
    std::shared_ptr<SessionActor> actor;
    {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(id);
        if (found == sessions_.end())
            return;
        actor = std::move(found->second);
        sessions_.erase(found);
    }
    retireTaken(id, std::move(actor), keepScrollback);
}

// Ends an actor already taken out of `sessions_`. The order matters: nothing new may reach it,
// then its turn stops, then what is left is saved, and only then are its writes closed.
void SessionManager::retireTaken(const std::string& id, std::shared_ptr<SessionActor> actor,
                                 bool keepScrollback) {
    // Before the turn stops: a report being delivered then neither waits for that turn nor wakes one.
    actor->detachSubagentHost(*services_.tools().subagents());
    if (options_.detachActor)
        options_.detachActor(*actor);
    // The wait is bounded, so a turn that will not stop cannot block the caller for good; the
    // steps below go ahead either way.
    if (!actor->stopTurnAndWait(options_.turnStopBound))
        logError("session " + id + ": the turn did not stop in time; its writes are closed", "sessions");
    // Interjections that waited for the stopped turn (typed ones and subagent reports) are written
    // while the folder is still the session's (a deleted one moves to the trash after), or the next
    // actor would never see them.
    actor->keepWaitingInterjections();
    if (keepScrollback)
        actor->persistScrollbackCacheNow();
    actor->closeWrites();
    dropRetired(std::move(actor));
}

// Keeps a retired actor for as long as its turn bodies run, and lets go of earlier ones whose
// turns have ended. That check happens only here, so an ended actor may stay until the next
// session is retired.
void SessionManager::dropRetired(std::shared_ptr<SessionActor> actor) {
    std::vector<std::shared_ptr<SessionActor>> ended;
    {
        std::lock_guard lock(mutex_);
        // Those still running first; the subrange returned holds the others.
        const auto endedTurns = std::ranges::partition(
            retiredRunning_, [](const auto& retired) { return retired->turnBodiesRunning(); });
        ended.assign(std::make_move_iterator(endedTurns.begin()), std::make_move_iterator(endedTurns.end()));
        retiredRunning_.erase(endedTurns.begin(), endedTurns.end());
        if (actor->turnBodiesRunning())
            retiredRunning_.push_back(std::move(actor));
    }
    // `ended` and `actor` are released here, outside the lock.
}

// Returns a copy of the folder, since the row may be replaced as soon as the lock is released.
// `id` must already be normalized, as it is compared as it stands.
std::optional<std::string> SessionManager::cachedRowCwd(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found =
        std::ranges::find_if(cachedRows_, [&](const DashboardRow& row) { return row.id == id; });
    if (found == cachedRows_.end())
        return std::nullopt;
    return found->cwd;
}

} // namespace kestrune
