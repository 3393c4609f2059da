#pragma once

#include "Engine/Manager/SessionClaims.hpp"
#include "Engine/Manager/SessionRows.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Model/Records/DashboardRow.hpp"
#include "Storage/ListingExtent.hpp"
#include "Storage/SessionCacheStore.hpp"
#include "Storage/SessionDeleteTrash.hpp"
#include "Storage/SessionStore.hpp"
#include "Support/WorkGate.hpp"
#include "Tools/Background/BackgroundTaskRegistry.hpp"
#include "Tools/Subagents/SubagentRecord.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrune {

class CoreServices;

// The one way the application reaches its sessions as a whole: it owns every live SessionActor (one
// per session, keyed by the lower-cased id), keeps the rows of the session list in one order, and
// opens, creates, deactivates, renames, archives, deletes and restores sessions. The app makes one
// over the agent home's services and keeps it for the whole run.
//
// Session ids handed in are trimmed and lower-cased first; an id that cannot name a session folder
// is "not found" (or InvalidSessionIdError where a session would be created under it). Lifecycle work
// on one session runs one at a time (SessionClaims): of two concurrent opens the second returns the
// first's actor, and a deletion waits for an open in progress. Deleting or deactivating a live session
// stops its turn and waits (bounded) for it to stop writing, then closes the retired actor's writes,
// so no second writer and no recreated folder can follow.
//
// Concurrency: the state sits behind one private mutex, never held across a call to a session, a
// store, the cache or a hook. Operations block the calling thread (the app calls them off the GUI
// thread). The session-list index is written to the cache one write at a time on `indexWrites`.
class SessionManager {
  public:
    struct Options {
        // Where the session-list index is written to the cache, in order; null: a thread of its own.
        std::shared_ptr<Executor> indexWrites;
        // How long deleting or deactivating a session waits for its running turn to stop writing.
        std::chrono::milliseconds turnStopBound{2000};
        // The working folder of a session created without one; null: the process's current directory.
        std::function<std::string()> currentDirectory;
        // Where each session's follow-up work runs; null: a thread of the session's own while it has
        // follow-up work.
        std::shared_ptr<Executor> sessionFollowUps;
        // Runs for each actor the manager makes, after its activation and its subagent handler, and
        // before it becomes live. Not for an open that was cancelled.
        std::function<void(SessionActor&)> attachActor;
        // Runs for each live actor the manager drops (deactivated or deleted), once it is detached
        // from the subagent host and before its turn is stopped.
        std::function<void(SessionActor&)> detachActor;
        // Where bootstrap's refresh from disk runs once the cached rows are announced; null: bootstrap
        // refreshes before it returns.
        std::shared_ptr<Executor> rowsRefresh;
        // Told of the rows (RowsAnnouncement) at bootstrap and after every refresh from disk, on the
        // thread that rebuilt them, outside the manager's lock.
        std::function<void(const RowsAnnouncement&)> rowsAnnounced;
    };

    // The rows built at bootstrap, refresh and the disk listing: the 200 most recently active.
    static constexpr std::size_t listedSessions = 200;

    // `services` outlives the manager.
    explicit SessionManager(CoreServices& services);
    SessionManager(CoreServices& services, Options options);
    // Lets every live session go as `deactivateSession` does (without refreshing the rows).
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Folders, the cache, configuration, credentials and MCP servers; then the rows: first the cached
    // ones, announced as soon as they are read, then from disk (on `Options::rowsRefresh` when given,
    // else before it returns). Absorbs every failure. Call once.
    void bootstrap();
    bool isBootstrapped() const;

    // --- Tool services (empty answers before bootstrap)

    // Registers the terminal tool whatever `enabled` says: whether a command may run is decided when it
    // runs.
    void setShellToolsEnabled(bool enabled);
    bool isShellToolRegistered() const;
    std::vector<BackgroundTaskSnapshot> backgroundTaskSnapshots() const;
    std::vector<SubagentRecord> subagentRecords(const std::string& parentSessionId) const;
    // Newest first.
    std::vector<SubagentRecord> allSubagentRecords() const;
    // A background task first, else a subagent.
    bool killTask(const std::string& id);
    // Starts a background subagent of `parentSessionId` working in `cwd` and returns its id once the
    // parent has heard `spawned` (so it blocks: call it off the GUI thread); nullopt before bootstrap.
    std::optional<std::string> launchSubagent(const std::string& parentSessionId,
                                              const std::string& description, const std::string& prompt,
                                              const std::filesystem::path& cwd, const std::string& type);

    // --- Rows

    std::vector<DashboardRow> currentRows() const;
    // Rebuilds the rows from the 200 most recently active stored sessions and every live one, and
    // hands them to the cache's index.
    std::vector<DashboardRow> refreshRows();
    // The row of a live session, rebuilt in place; nothing for a session that is not live.
    void refreshRow(const std::string& sessionId);
    // Every stored session's row, not only the listed ones (a live session's as it is now), and every
    // live one, in row order; deleted ones left out. Reads every summary (the store keeps them
    // decoded), so call it off the GUI thread.
    std::vector<DashboardRow> storedRows() const;
    // Stops the listings of stored sessions under way (a refresh, `storedRows`) at the next file they
    // read, and every later one at once: a quit does not wait for 100,000 summaries to be read. They
    // then change no row and announce nothing. Going does it first.
    void stopReadings();
    // The sessions on disk as counted by the last listing, and as this manager made, deleted and
    // restored sessions since: more than the rows when the listing was cut.
    std::size_t storedSessionCount() const { return storedCount_.load(std::memory_order_relaxed); }

    // --- Live sessions

    std::shared_ptr<SessionActor> createSession(const std::string& cwd);
    // With an id: the live session, else the stored one opened, else a new session under that id.
    // Without: a new session. Throws notBootstrapped, InvalidSessionIdError, the store's errors, or
    // SessionOpenCancelled when `stop` is requested while it opens a stored session.
    std::shared_ptr<SessionActor> createOrLoadSession(std::optional<std::string> cwd,
                                                      std::optional<std::string> sessionId,
                                                      std::stop_token stop = {});
    // The live session, else the stored one made live for viewing. Throws notBootstrapped, notFound,
    // or SessionOpenCancelled when `stop` is requested before it became live (nothing of it stays).
    std::shared_ptr<SessionActor> openSession(const std::string& sessionId, bool updateRow = true,
                                              std::stop_token stop = {});
    // A fork just written, made live for work (not for viewing: it is the session the user goes on
    // in) with `todos`, its source's list, as its own. Throws what openSession throws.
    std::shared_ptr<SessionActor> openFork(const std::string& forkId, const std::vector<TodoItem>& todos);
    // Writes its scrollback to the cache and drops the live actor once its turn stopped; then
    // refreshes the rows.
    void deactivateSession(const std::string& sessionId);
    // Lets a session that was only opened for viewing go (scrollback written, writes closed) when
    // nothing but the manager holds it and it never became active; the rows stay as they are, since
    // a viewed session's row is its stored one. False, and the session stays live, otherwise.
    bool releaseViewedSession(const std::string& sessionId);
    std::shared_ptr<SessionActor> liveSession(const std::string& sessionId) const;

    // --- Rename, archive, delete, restore (SessionManagerLifecycle.cpp)

    // Throws invalidTitle for a blank title, notFound, or the store's save error.
    void renameSession(const std::string& sessionId, const std::string& title);
    void setArchived(const std::string& sessionId, bool archived);
    // Moves the session folder to `destination` (prepared by the caller in the trash) and drops its
    // rows and cache rows; returns its working folder. The rows are not rebuilt. Throws notFound or
    // the store's move error (a live session has then already been dropped).
    std::string deleteSession(const std::string& sessionId, const std::filesystem::path& destination,
                              const std::optional<std::string>& cwdHint = std::nullopt);
    // Moves the folder back from `source` and shows its row (inactive). Throws the store's error.
    void restoreDeletedSession(const DeletedSessionRecord& record, const std::filesystem::path& source);
    void insertRestoredRow(const DashboardRow& row);
    // Makes a session put back from the trash live again in the state its row showed before the
    // delete (`SessionActor::resumeRestoredState`), so it returns to the same section of the list;
    // inactive leaves it stored. Throws what openSession throws.
    void resumeRestoredSession(const std::string& sessionId, AgentRuntimeState shown);
    void removeRows(const std::set<std::string>& sessionIds);

    // --- Demo mode (SessionManagerDemo.cpp)

    // Builds the showcase roster in `workspacePath`, one blueprint after the other in roster order:
    // each session (made, opened or already live under "demo-show-<id>") seeded and back-dated, and
    // its row refreshed; then every row. Returns the formatting showcase (a new session when the
    // roster has none). Throws what createOrLoadSession throws; sessions built so far stay.
    std::shared_ptr<SessionActor> buildDemoShowcase(const std::string& workspacePath);
    // Lets every live showcase session go as "Make Inactive" does, so none is left seeming to work
    // or wait once demo mode is left; their stored rows stay listed.
    void deactivateDemoShowcase();

  private:
    // Ids deleted this run and not restored: a listing or an index write that began before a
    // deletion shows none of them. Shared with the index writes, which may run after the manager.
    // Its lock may be taken under the manager's, never the other way round.
    struct Deleted {
        std::mutex mutex;
        std::set<std::string> ids;

        void filter(std::vector<DashboardRow>& rows);
    };

    // Every change to a session, and every session made live (whose writes follow), waits for the
    // sweep of the session folders a crash may have left; SessionOpenCancelled when `stop` comes first.
    void awaitSessionFolderRecovery(std::stop_token stop) const;
    SessionClaims::Claim claimOrCancel(const std::string& id, std::stop_token stop);
    // The summary of `id`: at the folder its cached row names, else in any project folder.
    std::optional<SessionSummary> findSummary(const std::string& id) const;
    // The summary of a session that is not live, for rename and archive: searched in every project
    // folder, not only among the most recent ones.
    SessionSummary storedSummary(const std::string& id) const;
    // Changes a live session through its actor, else its stored summary (dated now and saved; the save
    // error is thrown on).
    void changeSession(const std::string& id, const std::function<void(SessionActor&)>& live,
                       const std::function<void(SessionSummary&)>& stored);
    // Opens a stored session under a held claim, for viewing.
    std::shared_ptr<SessionActor> openClaimed(const std::string& id, SessionSummary summary, bool updateRow,
                                              std::stop_token stop);
    // A new actor over `summary`, with its own permission gate bound to the session and its workspace.
    std::shared_ptr<SessionActor> makeActor(SessionSummary summary);
    // Attached to the subagent host and the attach hook, then stored as the live session `id`.
    void becomeLive(const std::string& id, const std::shared_ptr<SessionActor>& actor);
    // Takes a live session out of `sessions_` and retires it: subagent handler and hook detached, turn
    // stopped (bounded wait), scrollback written when `keepScrollback`, writes closed.
    void retire(const std::string& id, bool keepScrollback);
    // Retires `actor`, already taken out of `sessions_`.
    void retireTaken(const std::string& id, std::shared_ptr<SessionActor> actor, bool keepScrollback);
    // Dropping an actor joins its turn, so one whose turn outlived the bound is kept aside (silenced)
    // instead of blocking its retirement, and dropped by a later retirement once its turn has ended.
    void dropRetired(std::shared_ptr<SessionActor> actor);
    std::optional<std::string> cachedRowCwd(const std::string& id) const;
    // The rows of `listing`'s summaries (a live session's from its actor) and of every live session,
    // in row order; counts the stored sessions as the listing found them.
    std::vector<DashboardRow> listedRows(const SessionStore::SummaryListing& listing) const;
    // A session folder made, deleted or put back since the last listing counted them.
    void countStoredSessions(int change);
    void writeIndex(std::vector<DashboardRow> rows, ListingExtent extent,
                    SessionCacheStore::IndexMark listedAfter);
    void announceRows(const RowsAnnouncement& announcement) const;
    void dropCacheRows(const std::string& id);

    CoreServices& services_;
    Options options_;
    SessionClaims claims_;
    const std::shared_ptr<Deleted> deleted_ = std::make_shared<Deleted>();

    mutable std::mutex mutex_;
    bool bootstrapped_ = false;
    std::map<std::string, std::shared_ptr<SessionActor>> sessions_;
    // Retired actors whose turn had not ended at the bound.
    std::vector<std::shared_ptr<SessionActor>> retiredRunning_;
    // Always in row order.
    std::vector<DashboardRow> cachedRows_;
    mutable std::atomic<std::size_t> storedCount_{0};

    // Last: destroyed first, so index writes still queued run while the rest stands.
    std::shared_ptr<Executor> indexWrites_;
    // A refresh posted at bootstrap, and a reading of every stored row, run only while the manager
    // stands.
    const std::shared_ptr<WorkGate> refreshGate_ = std::make_shared<WorkGate>();
    std::stop_source readings_;
};

} // namespace kestrune
