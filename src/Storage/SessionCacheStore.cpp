/*
 * Keeps a SQLite copy of the session list and of each session's newest scrollback cards, and
 * answers from it while the database is open. Scrollback saves gather in a map by session id until
 * a delayed task or an immediate save flushes the whole map in one transaction, while index
 * changes and deletions are written at once. One mutex guards the database and the pending map;
 * methods ending in "Locked" expect it to be held already and must not take it again. A generation
 * number retires delayed flushes that were overtaken, and write marks keep an older session
 * listing from undoing newer index rows.
 */
#include "Storage/SessionCacheStore.hpp"

#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/ChatHistory.hpp"
#include "Storage/SessionCacheTables.hpp"
#include "Storage/SqliteDatabase.hpp"

#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace kestrune {

namespace {

// The fixed "%s" format keeps percent signs in the line from being read as conversions.
void writeToSystemLog(const std::string& line) {
    ::syslog(LOG_ERR, "%s", line.c_str());
}

// The index row a flush writes for a session: the meta's values over the stored row (or a new one); the
// archived flag is left to the session-list sync.
SDSessionIndex indexRowFromMeta(std::optional<SDSessionIndex> stored, const std::string& sessionId,
                                const SessionCacheStore::ScrollbackMeta& meta, std::int64_t cardCount,
                                Date now) {
    // The archived flag is the one value not set below, so a stored row keeps its own and a new
    // row starts unarchived.
    SDSessionIndex row = stored ? std::move(*stored) : SDSessionIndex{};
    row.sessionId = sessionId;
    row.cwd = meta.cwd;
    row.title = meta.title;
    row.modelId = meta.modelId;
    row.pinned = meta.pinned;
    row.updatedAt = meta.updatedAt;
    row.lastActiveAt = meta.lastActiveAt;
    row.contextTokensUsed = meta.contextTokensUsed;
    row.historyMTime = meta.historyMTime;
    row.scrollbackCount = cardCount;
    row.cachedAt = now;
    return row;
}

// Whether the session's folder may still be there; a folder that cannot be checked counts as there.
bool isOnDisk(const ZoriPaths& paths, const SessionCacheTables::IndexedSession& session) {
    try {
        std::error_code error;
        bool exists = std::filesystem::exists(paths.sessionDirectory(session.cwd, session.sessionId), error);
        // A missing folder gives false with no error set, so an error here means the check itself
        // failed, and the row is kept.
        return exists || error;
    } catch (const InvalidSessionIdError&) {
        // An id that cannot name a folder has none on disk, so its row may go.
        return false;
    }
}

// An unknown history date cannot prove the cache old, so it counts as fresh; a known one with no
// cached date to compare counts as stale. A history 1000 ms newer than the cached date still
// passes, 1001 ms does not, and an older history passes too.
bool isFresh(std::optional<Date> historyDate, std::optional<Date> cachedDate) {
    if (!historyDate)
        return true;
    if (!cachedDate)
        return false;
    return *historyDate - *cachedDate <= std::chrono::milliseconds{1000};
}

} // namespace

SessionCacheStore::SessionCacheStore(std::shared_ptr<Clock> clock, LogSink log, ZoriPaths paths)
    : clock_(std::move(clock)), log_(log ? std::move(log) : LogSink(writeToSystemLog)),
      paths_(std::move(paths)) {}

// Pending scrollback is not written here, so flush first to keep it. The lock ends with this body,
// before the task member is destroyed, so a flush body waiting for the mutex can get it, see that
// it is superseded and finish.
SessionCacheStore::~SessionCacheStore() {
    std::lock_guard lock(mutex_);
    cancelScheduledFlushLocked();
}

void SessionCacheStore::bootstrap() {
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        // Once open, further calls do nothing; after a failure, a later call tries again.
        if (database_)
            return;
        try {
            paths_.ensureDirectories();
            auto database = std::make_unique<SqliteDatabase>(paths_.sessionCacheStoreURL());
            // Set before the schema work, so that preparing the tables also waits for another
            // connection. The member is assigned last, so other methods never see a database
            // without its schema.
            database->waitWhileBusy(clock_, busyTimeout);
            SessionCacheTables::prepareSchema(*database);
            database_ = std::move(database);
            return;
        } catch (const std::exception& error) {
            database_.reset();
            failure = std::string("[SessionCacheStore] bootstrap failed: ") + error.what();
        }
    }
    // Outside the lock: the sink is the caller's code.
    log_(failure);
}

// A closed store, an unknown session, a stale row and a database error all give the same nullopt,
// so a caller has one case to handle: read the history instead.
std::optional<SessionCacheStore::CachedSession>
SessionCacheStore::cachedSession(const std::string& sessionId, std::optional<Date> historyDate) {
    std::lock_guard lock(mutex_);
    if (!database_)
        return std::nullopt;
    try {
        SessionCacheTables tables(*database_);
        auto row = tables.indexRow(sessionId);
        if (!row || !isFresh(historyDate, row->historyMTime))
            return std::nullopt;
        // Filled by position, so the order must match the fields of CachedSession; bodiesCut keeps
        // its default and is raised by the loop.
        CachedSession cached{{}, row->historyMTime, row->title, row->modelId, row->contextTokensUsed};
        for (const auto& card : tables.cards(sessionId)) {
            // A card of an unknown kind is skipped and the rest are still served.
            if (auto entry = card.scrollbackEntry()) {
                cached.bodiesCut = cached.bodiesCut || card.bodyWasCut();
                cached.scrollback.push_back(std::move(*entry));
            }
        }
        // Reached with nothing when the session has an index row but no usable cards, as after
        // upsertIndex alone; that counts as a miss.
        if (cached.scrollback.empty())
            return std::nullopt;
        return cached;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<DashboardRow> SessionCacheStore::dashboardRows(std::size_t limit) {
    std::lock_guard lock(mutex_);
    if (!database_)
        return {};
    std::vector<SDSessionIndex> rows;
    try {
        // Bounded so that doubling can neither wrap nor turn into SQLite's "no limit".
        std::size_t bounded = std::min<std::size_t>(limit, std::size_t{1} << 40);
        // A limit of 20 reads 70 rows and one of 100 reads 200. The surplus lets pinned rows that
        // are somewhat older rise to the top; a pinned row older than the whole window is not
        // found.
        auto window = static_cast<std::int64_t>(std::max(2 * bounded, bounded + 50));
        rows = SessionCacheTables(*database_).newestIndexRows(window);
    } catch (const std::exception&) {
        return {};
    }
    // The stable sort keeps the query's order between rows with equal pin and date.
    std::stable_sort(rows.begin(), rows.end(), [](const SDSessionIndex& a, const SDSessionIndex& b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        return a.updatedAt > b.updatedAt;
    });
    std::vector<DashboardRow> result;
    for (std::size_t i = 0; i < std::min(rows.size(), limit); ++i)
        result.push_back(rows[i].dashboardRow());
    return result;
}

// A later call for the same session replaces its waiting entries but does not restart the delay:
// calls at 0 and 200 ms lead to one flush at about 250 ms, with the second call's entries.
void SessionCacheStore::scheduleScrollbackSave(const std::string& sessionId,
                                               std::vector<ScrollbackEntry> entries, ScrollbackMeta meta) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        pendingScrollback_[sessionId] = Pending{std::move(entries), std::move(meta)};
        if (flushScheduled_)
            return;
        flushScheduled_ = true;
        generation = flushGeneration_.next();
    }
    // Started outside the lock: starting joins the body of an earlier flush, which may be waiting for
    // the lock only to find that it was superseded.
    flushTask_.start([this, generation](std::stop_token stop) {
        clock_->sleepFor(flushDelay, stop);
        flushIfCurrent(generation);
    });
}

// The sleep may end because the delay passed or because a stop was requested, so the decision is
// made here, under the lock. If saveScrollbackNow ran during the delay, the generation has moved
// on and this does nothing.
void SessionCacheStore::flushIfCurrent(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (flushGeneration_.isCurrent(generation) && flushScheduled_)
        flushLocked();
}

void SessionCacheStore::waitForScheduledFlush() {
    flushTask_.join();
}

void SessionCacheStore::saveScrollbackNow(const std::string& sessionId, std::vector<ScrollbackEntry> entries,
                                          ScrollbackMeta meta) {
    std::lock_guard lock(mutex_);
    pendingScrollback_[sessionId] = Pending{std::move(entries), std::move(meta)};
    // Writes the other sessions' pending scrollback as well, and retires the waiting flush.
    flushLocked();
}

void SessionCacheStore::flush() {
    std::lock_guard lock(mutex_);
    flushLocked();
}

// Also runs on the flush task's own thread, by way of flushIfCurrent and flushLocked, so nothing
// here may join that task.
void SessionCacheStore::cancelScheduledFlushLocked() {
    if (flushScheduled_)
        flushTask_.cancel();
    flushScheduled_ = false;
    // Moved even when nothing is scheduled; a body already past its sleep and waiting for the
    // mutex then finds its number outdated.
    flushGeneration_.next();
}

void SessionCacheStore::flushLocked() {
    cancelScheduledFlushLocked();
    // The local copy lets a failed write put everything back. The clear is needed because a
    // moved-from map has no guaranteed content. With the store off, the pending entries are
    // dropped on return.
    auto pending = std::move(pendingScrollback_);
    pendingScrollback_.clear();
    if (!database_ || pending.empty())
        return;
    try {
        Date now = clock_->now();
        SqliteTransaction transaction(*database_);
        SessionCacheTables tables(*database_);
        for (const auto& [sessionId, value] : pending) {
            // The cards are replaced as a whole, so entries that left the scrollback do not linger
            // and positions start again at 0.
            tables.deleteCards(sessionId);
            // Keeps the newest end of the list: of 450 entries, the first 50 are skipped and
            // entries 50 to 449 get sort indexes 0 to 399.
            std::size_t first =
                value.entries.size() > maximumCachedCards ? value.entries.size() - maximumCachedCards : 0;
            std::int64_t sortIndex = 0;
            for (std::size_t i = first; i < value.entries.size(); ++i)
                tables.insertCard(SDScrollbackEntry(sessionId, sortIndex++, value.entries[i]));
            // After the loop sortIndex equals the number of cards written, 400 in that example,
            // and becomes the row's card count. The stored row is read first so its archived flag
            // survives.
            tables.writeIndexRow(
                indexRowFromMeta(tables.indexRow(sessionId), sessionId, value.meta, sortIndex, now));
        }
        transaction.commit();
        // Marks are set only after the commit, so a failed write never makes a row look newer than
        // a listing. The sessions of one transaction share one mark.
        const IndexMark mark = ++indexWrites_;
        for (const auto& [sessionId, value] : pending)
            indexWrittenAt_[sessionId] = mark;
    } catch (const std::exception&) {
        // The values wait for the next flush, as a failed save would leave them for the next save; nothing
        // can have been scheduled meanwhile, since the lock is held throughout.
        pendingScrollback_ = std::move(pending);
    }
}

// Writes the index row without touching cards or pending scrollback; the card count is taken from
// the caller as given.
void SessionCacheStore::upsertIndex(const std::string& sessionId, const ScrollbackMeta& meta,
                                    std::int64_t cardCount) {
    std::lock_guard lock(mutex_);
    if (!database_)
        return;
    try {
        SqliteTransaction transaction(*database_);
        SessionCacheTables tables(*database_);
        auto row = indexRowFromMeta(tables.indexRow(sessionId), sessionId, meta, cardCount, clock_->now());
        // Unlike a flush, this call does set the archived flag, over the stored one that
        // indexRowFromMeta kept.
        row.archived = meta.archived;
        tables.writeIndexRow(row);
        transaction.commit();
        indexWrittenAt_[sessionId] = ++indexWrites_;
    } catch (const std::exception&) {
    }
}

SessionCacheStore::IndexMark SessionCacheStore::indexMark() const {
    return indexWrites_;
}

// With a mark of 5, a row written at 6 is newer and one written at 5 is not. A session without a
// recorded write is never newer, and against latestMark none is, so the default lets the listing
// win everywhere.
bool SessionCacheStore::writtenAfterLocked(const std::string& sessionId, IndexMark mark) const {
    const auto written = indexWrittenAt_.find(sessionId);
    return written != indexWrittenAt_.end() && written->second > mark;
}

void SessionCacheStore::syncIndex(const std::vector<DashboardRow>& rows, ListingExtent extent,
                                  IndexMark listedAfter) {
    std::lock_guard lock(mutex_);
    if (!database_)
        return;
    try {
        Date now = clock_->now();
        SqliteTransaction transaction(*database_);
        SessionCacheTables tables(*database_);
        std::set<std::string> listed;
        for (const auto& row : rows) {
            // Recorded before the skip below, so a row that is too new to update still counts as
            // listed in the removal pass.
            listed.insert(row.id);
            if (writtenAfterLocked(row.id, listedAfter))
                continue;
            // Updating the stored row instead of building a new one keeps its history date and
            // card count, without which cachedSession would treat its cards as stale.
            auto stored = tables.indexRow(row.id);
            if (stored)
                stored->update(row, now);
            tables.writeIndexRow(stored ? *stored : SDSessionIndex::fromDashboardRow(row, now));
        }
        if (extent != ListingExtent::partial) {
            for (const auto& session : tables.allSessions()) {
                // An unlisted row written since the mark belongs to a session the listing may have
                // been too early to see.
                if (listed.contains(session.sessionId) || writtenAfterLocked(session.sessionId, listedAfter))
                    continue;
                // Beyond the cut, only a session whose folder is gone is known to be gone.
                if (extent == ListingExtent::cut && isOnDisk(paths_, session))
                    continue;
                // Row and cards go in the same transaction, so no cards stay behind without an
                // index row.
                tables.deleteIndexRow(session.sessionId);
                tables.deleteCards(session.sessionId);
            }
        }
        transaction.commit();
    } catch (const std::exception&) {
    }
}

void SessionCacheStore::deleteSession(const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    // Also while the store is off: a bootstrap before the next flush would otherwise write it back.
    pendingScrollback_.erase(sessionId);
    // Forgotten with the session, so the map does not grow with deleted ids.
    indexWrittenAt_.erase(sessionId);
    if (!database_)
        return;
    try {
        SqliteTransaction transaction(*database_);
        SessionCacheTables tables(*database_);
        tables.deleteIndexRow(sessionId);
        tables.deleteCards(sessionId);
        transaction.commit();
    } catch (const std::exception&) {
    }
}

namespace SessionDiskMeta {

// The result can serve both as the date stored with a scrollback and as the one cachedSession
// compares it with. An id that cannot name a folder makes sessionDirectory throw, which also ends
// in nullopt.
std::optional<Date> historyMTime(const ZoriPaths& paths, const std::string& sessionId,
                                 const std::string& cwd) {
    try {
        auto file = paths.sessionDirectory(cwd, sessionId) / ChatHistory::fileName;
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0)
            return std::nullopt;
        auto sinceEpoch =
            std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::nanoseconds{info.st_mtim.tv_nsec};
        // Rounded down to whole milliseconds, so 12.3456 s becomes 12.345 s and an unchanged file
        // gives the same date each time.
        return Date{std::chrono::floor<std::chrono::milliseconds>(sinceEpoch)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace SessionDiskMeta

} // namespace kestrune
