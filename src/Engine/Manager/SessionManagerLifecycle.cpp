/*
 * Carries out the lasting changes to one session: new title, archive flag, move to the trash and
 * return from it. Rename, archive, delete and restore bring the id to its key form and hold a
 * claim on it while they touch the session. Rename and archive go through the live actor if there
 * is one, else through the stored summary; delete retires a live actor before its folder moves.
 * The cached rows and the set of deleted ids have separate locks, taken here one after the other,
 * never nested.
 */
#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionIds.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Manager/SessionRows.hpp"
#include "Storage/SessionManagerError.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune {

namespace {

std::string sessionKeyOrNotFound(const std::string& sessionId) {
    std::optional<std::string> id = SessionIds::normalized(sessionId);
    if (!id)
        throw SessionManagerError(SessionManagerError::Kind::notFound);
    return std::move(*id);
}

} // namespace

SessionSummary SessionManager::storedSummary(const std::string& id) const {
    std::optional<SessionSummary> summary = findSummary(id);
    if (!summary)
        throw SessionManagerError(SessionManagerError::Kind::notFound);
    return std::move(*summary);
}

// Callers hold the claim on `id`, so the session cannot become live or be retired between the
// lookup and the save. Only one callback runs; a live session is left to its actor, and no summary
// is saved from here.
void SessionManager::changeSession(const std::string& id, const std::function<void(SessionActor&)>& live,
                                   const std::function<void(SessionSummary&)>& stored) {
    if (std::shared_ptr<SessionActor> actor = liveSession(id)) {
        live(*actor);
        return;
    }
    SessionSummary summary = storedSummary(id);
    stored(summary);
    summary.updatedAt = services_.clock()->now();
    services_.sessions().saveSummary(summary);
}

void SessionManager::renameSession(const std::string& sessionId, const std::string& title) {
    // The title is checked before the id, so a blank title throws invalidTitle even for a session
    // that does not exist.
    const std::string newTitle = trimmed(title);
    if (newTitle.empty())
        throw SessionManagerError(SessionManagerError::Kind::invalidTitle);
    const std::string id = sessionKeyOrNotFound(sessionId);
    {
        SessionClaims::Claim claim = claimOrCancel(id, {});
        changeSession(
            id, [&](SessionActor& actor) { actor.rename(newTitle); },
            [&](SessionSummary& summary) {
                summary.sessionSummary = newTitle;
                summary.generatedTitle = newTitle;
            });
    }
    refreshRows();
}

void SessionManager::setArchived(const std::string& sessionId, bool archived) {
    const std::string id = sessionKeyOrNotFound(sessionId);
    {
        SessionClaims::Claim claim = claimOrCancel(id, {});
        changeSession(
            id, [&](SessionActor& actor) { actor.setArchived(archived); },
            [&](SessionSummary& summary) { summary.archived = archived; });
        // Patches the cached row at once, so currentRows() shows the flag while the slower refresh
        // is still reading. The clock is read before the lock is taken.
        const Date now = services_.clock()->now();
        std::lock_guard lock(mutex_);
        const auto row = std::ranges::find_if(
            cachedRows_, [&](const DashboardRow& candidate) { return candidate.id == id; });
        if (row != cachedRows_.end()) {
            row->archived = archived;
            row->updatedAt = now;
        }
    }
    refreshRows();
}

std::string SessionManager::deleteSession(const std::string& sessionId,
                                          const std::filesystem::path& destination,
                                          const std::optional<std::string>& cwdHint) {
    const std::string id = sessionKeyOrNotFound(sessionId);
    SessionClaims::Claim claim = claimOrCancel(id, {});
    std::string cwd;
    if (std::shared_ptr<SessionActor> actor = liveSession(id)) {
        cwd = actor->dashboardFields().summary.info.cwd;
        // The folder moves only once the turn stopped writing and the actor can write no more.
        retire(id, false);
    } else if (cwdHint && !cwdHint->empty()) {
        cwd = *cwdHint;
    } else if (std::optional<std::string> rowCwd = cachedRowCwd(id)) {
        cwd = *rowCwd;
    } else {
        cwd = storedSummary(id).info.cwd;
    }
    // If the move throws, the count, the rows and the cache stay as they were, but a live session
    // is already retired.
    services_.sessions().moveSessionFolder(id, cwd, destination);
    countStoredSessions(-1);
    {
        std::lock_guard lock(deleted_->mutex);
        deleted_->ids.insert(id);
    }
    {
        std::lock_guard lock(mutex_);
        std::erase_if(cachedRows_, [&](const DashboardRow& row) { return row.id == id; });
    }
    dropCacheRows(id);
    return cwd;
}

void SessionManager::dropCacheRows(const std::string& id) {
    services_.sessionCache().deleteSession(id);
    // Again behind an index write that may already be under way with the session still in it.
    indexWrites_->post([&cache = services_.sessionCache(), id] { cache.deleteSession(id); });
}

void SessionManager::restoreDeletedSession(const DeletedSessionRecord& record,
                                           const std::filesystem::path& source) {
    const std::string id = sessionKeyOrNotFound(record.id);
    {
        SessionClaims::Claim claim = claimOrCancel(id, {});
        services_.sessions().restoreSessionFolder(id, record.cwd, source);
    }
    countStoredSessions(1);
    // The row takes the normalized id, since rows are matched by exact comparison.
    DashboardRow row = record.dashboardRow();
    row.id = id;
    insertRestoredRow(row);
}

void SessionManager::resumeRestoredSession(const std::string& sessionId, AgentRuntimeState shown) {
    if (shown == AgentRuntimeState::inactive)
        return;
    // The row update is skipped on opening because the row is refreshed below, once the actor has
    // its restored state.
    std::shared_ptr<SessionActor> actor = openSession(sessionId, false);
    actor->resumeRestoredState(shown);
    refreshRow(actor->id());
}

void SessionManager::insertRestoredRow(const DashboardRow& row) {
    {
        std::lock_guard lock(deleted_->mutex);
        deleted_->ids.erase(SessionIds::normalized(row.id).value_or(row.id));
    }
    std::lock_guard lock(mutex_);
    // Removing a row with the same id first keeps a repeated insert from listing the session
    // twice.
    std::erase_if(cachedRows_, [&](const DashboardRow& candidate) { return candidate.id == row.id; });
    cachedRows_.push_back(row);
    SessionRows::sort(cachedRows_);
}

// Touches the cached rows alone and does not mark the ids as deleted, so a later refresh lists
// again those still stored. Ids must already be in key form.
void SessionManager::removeRows(const std::set<std::string>& sessionIds) {
    if (sessionIds.empty())
        return;
    std::lock_guard lock(mutex_);
    std::erase_if(cachedRows_, [&](const DashboardRow& row) { return sessionIds.contains(row.id); });
}

} // namespace kestrune
