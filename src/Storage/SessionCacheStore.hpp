#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Records/DashboardRow.hpp"
#include "Model/Records/ScrollbackEntry.hpp"
#include "Storage/ListingExtent.hpp"
#include "Support/Clock.hpp"
#include "Support/Dates.hpp"
#include "Support/Task.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune {

class SqliteDatabase;

// The local cache of the session list and of each session's scrollback, in `SessionCache.store`
// (SQLite) in the application-support folder. Only an accelerator: every failure is swallowed and shows
// as an empty answer or a write that did not happen. Scrollback writes are collected and written in one
// transaction 250 ms after the first schedule. While another connection holds the file, a statement
// waits up to `busyTimeout` (on the injected clock) before it gives up.
class SessionCacheStore {
  public:
    // The index values that travel with a session's scrollback.
    struct ScrollbackMeta {
        std::string cwd;
        std::string title;
        std::string modelId;
        bool pinned = false;
        bool archived = false;
        Date updatedAt{};
        std::optional<Date> lastActiveAt;
        std::int64_t contextTokensUsed = 0;
        std::optional<Date> historyMTime;
    };

    struct CachedSession {
        // In stored order; never empty.
        std::vector<ScrollbackEntry> scrollback;
        std::optional<Date> historyMTime;
        std::string title;
        std::string modelId;
        std::int64_t contextTokensUsed = 0;
        // A card's body was cut for the cache: the history holds it whole.
        bool bodiesCut = false;
    };

    using LogSink = std::function<void(const std::string& line)>;
    // Counts this store's writes of index rows: a listing of the sessions on disk read after the mark
    // was taken saw every session whose row was written up to it.
    using IndexMark = std::uint64_t;
    inline static constexpr IndexMark latestMark = std::numeric_limits<IndexMark>::max();

    inline static constexpr std::size_t maximumCachedCards = 400;
    inline static constexpr std::chrono::milliseconds flushDelay{250};
    inline static constexpr std::chrono::milliseconds busyTimeout{2000};

    // `log` receives the one line of a failed bootstrap; by default it goes to the system log.
    explicit SessionCacheStore(std::shared_ptr<Clock> clock = systemClock(), LogSink log = {},
                               ZoriPaths paths = ZoriPaths::fromEnvironment());
    ~SessionCacheStore();
    SessionCacheStore(const SessionCacheStore&) = delete;
    SessionCacheStore& operator=(const SessionCacheStore&) = delete;

    // Opens the store; on failure logs "[SessionCacheStore] bootstrap failed: <error>" and stays off.
    void bootstrap();

    // The cached scrollback, unless the chat history changed more than one second after it was cached.
    std::optional<CachedSession> cachedSession(const std::string& sessionId, std::optional<Date> historyDate);
    // Pinned rows first, then the newest, from a window of the max(2 x limit, limit + 50) newest rows.
    std::vector<DashboardRow> dashboardRows(std::size_t limit);
    void scheduleScrollbackSave(const std::string& sessionId, std::vector<ScrollbackEntry> entries,
                                ScrollbackMeta meta);
    void saveScrollbackNow(const std::string& sessionId, std::vector<ScrollbackEntry> entries,
                           ScrollbackMeta meta);
    void upsertIndex(const std::string& sessionId, const ScrollbackMeta& meta, std::int64_t cardCount);
    // The mark to take before reading the listing that `syncIndex` will be given.
    IndexMark indexMark() const;
    // Mirrors the session list into the index. A row the list does not show is removed with its cards
    // when the list is whole, or when it was cut at its maximum and the session's folder is gone from
    // disk; a partial list (a read failed) removes nothing. A row written after `listedAfter` is newer
    // than the list: the list neither changes nor removes it (a session made while the list was read).
    void syncIndex(const std::vector<DashboardRow>& rows, ListingExtent extent,
                   IndexMark listedAfter = latestMark);
    void deleteSession(const std::string& sessionId);
    // Writes every pending scrollback now and cancels the waiting flush.
    void flush();

    // Blocks until a scheduled flush whose delay has already passed has run. For shutdown and tests.
    void waitForScheduledFlush();

  private:
    struct Pending {
        std::vector<ScrollbackEntry> entries;
        ScrollbackMeta meta;
    };

    void flushLocked();
    bool writtenAfterLocked(const std::string& sessionId, IndexMark mark) const;
    void cancelScheduledFlushLocked();
    void flushIfCurrent(std::uint64_t generation);

    std::shared_ptr<Clock> clock_;
    LogSink log_;
    const ZoriPaths paths_;
    mutable std::mutex mutex_;
    std::unique_ptr<SqliteDatabase> database_;
    std::map<std::string, Pending> pendingScrollback_;
    // Read without the lock, so a listing never waits for a write in progress to take its mark.
    std::atomic<IndexMark> indexWrites_{0};
    // The mark of each session's last index-row write in this run, other than by `syncIndex`.
    std::unordered_map<std::string, IndexMark> indexWrittenAt_;
    bool flushScheduled_ = false;
    // Moves on whenever the waiting flush is cancelled or has run, so a superseded flush does nothing.
    Generation flushGeneration_;
    // Last, so it is joined before the state its body flushes goes away.
    Task flushTask_;
};

// Facts about a session's files on disk.
namespace SessionDiskMeta {

// Modification date of the session's chat history file; nullopt when it is missing or unreadable.
std::optional<Date> historyMTime(const ZoriPaths& paths, const std::string& sessionId,
                                 const std::string& cwd);

} // namespace SessionDiskMeta

} // namespace kestrune
