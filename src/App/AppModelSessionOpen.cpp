// Selecting, opening and binding the shown session; the cold open from the local cache and the
// warm-up of its neighbours.
#include "App/AppModel.hpp"

#include "App/ShownSessionRules.hpp"
#include "App/StartedJob.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Demo/DemoSeed.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Manager/SessionOpenCancelled.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Inference/Demo/DemoShowcase.hpp"
#include "Storage/ChatHistory.hpp"

#include <QDir>

#include <filesystem>

namespace kestrune {

namespace {

using ShownSessionRules::ColdOpenRowHint;

std::optional<DashboardRow> rowOf(const std::vector<DashboardRow>& rows, const std::string& sessionId) {
    for (const DashboardRow& row : rows) {
        if (row.id == sessionId) {
            return row;
        }
    }
    return std::nullopt;
}

// The cached scrollback of a session, read on a worker.
std::optional<ShownSessionRules::CachedScrollback> readCachedScrollback(CoreServices& core,
                                                                        const std::string& sessionId) {
    auto cached = core.sessionCache().cachedSession(sessionId, std::nullopt);
    if (!cached) {
        return std::nullopt;
    }
    return ShownSessionRules::CachedScrollback{std::move(cached->scrollback), std::move(cached->title),
                                               std::move(cached->modelId), cached->contextTokensUsed};
}

std::optional<SessionSnapshot> cachedSnapshot(const std::string& sessionId,
                                              std::optional<ShownSessionRules::CachedScrollback> cached,
                                              const std::optional<ColdOpenRowHint>& hint, Date now) {
    if (!cached) {
        return std::nullopt;
    }
    return ShownSessionRules::snapshotFromCache(sessionId, std::move(*cached), hint,
                                                QDir::homePath().toStdString(), now);
}

// A neighbour opened ahead holds its whole conversation; one whose history is longer than this keeps
// only its cached cards, and its history is read when it is opened.
constexpr std::uintmax_t warmedHistoryBytes = 4 << 20;

bool opensAhead(const CoreServices& core, const std::string& sessionId,
                const std::optional<ColdOpenRowHint>& hint) {
    if (!hint) {
        return true;
    }
    try {
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(
            core.paths().sessionDirectory(hint->cwd, sessionId) / ChatHistory::fileName, error);
        return error || bytes <= warmedHistoryBytes;
    } catch (const std::exception&) {
        return true;
    }
}

std::optional<DemoSeed> showcaseSeed(const std::string& sessionId) {
    for (const auto& blueprint : DemoShowcase::roster()) {
        if (DemoShowcase::sessionId(blueprint) == sessionId) {
            return DemoSeed::of(blueprint);
        }
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<SerialQueue> AppModel::strandOf(const std::shared_ptr<SessionActor>& session) {
    Strand& strand = strands_[session->id()];
    if (!strand.queue || strand.session.lock() != session) {
        strand = {session, std::make_shared<SerialQueue>(*services_.executors.workers)};
    }
    return strand.queue;
}

std::optional<SessionSnapshot> AppModel::placeholderSnapshot(const std::string& sessionId) const {
    if (auto row = rowOf(rows_.rows(), sessionId)) {
        return ShownSessionRules::placeholderFromRow(*row, services_.core.clock()->now());
    }
    return std::nullopt;
}

bool AppModel::isCurrentOpen(std::uint64_t generation, const std::string& sessionId) const {
    return openGeneration_ == generation && !selectedSessionId_.isEmpty() &&
           selectedSessionId_.toStdString() == sessionId;
}

void AppModel::cancelOpen() {
    if (openStop_) {
        openStop_->request_stop();
    }
}

void AppModel::selectSession(const QString& sessionId) {
    const std::string id = sessionId.toStdString();
    if (selectedSessionId_ == sessionId && boundSession_ && boundSession_->id() == id &&
        activeSession_.snapshot()) {
        clearLoadingMarker(sessionId);
        return;
    }
    // A new session left before anything was written in it goes, rather than stay as an empty row.
    if (std::optional<std::string> unwritten = shownUnwrittenNewSession(); unwritten && *unwritten != id) {
        openSelectedSession(sessionId);
        discardUnwrittenSession(*unwritten);
        return;
    }
    openSelectedSession(sessionId);
}

void AppModel::openSelectedSession(const QString& sessionId) {
    const std::string id = sessionId.toStdString();
    cancelOpen();
    const std::uint64_t generation = ++openGeneration_;
    const auto cached = snapshotCache_.find(id);

    if (auto warm = warmSessions_.find(id); warm != warmSessions_.end()) {
        std::shared_ptr<SessionActor> session = warm->second;
        unbindSession();
        setSelectedSessionId(sessionId);
        setSessionDetailLoadingId({});
        if (auto stored = session->cachedSnapshot()) {
            setActiveSessionSnapshot(*stored);
        } else if (cached != snapshotCache_.end()) {
            setActiveSessionSnapshot(cached->second);
        } else {
            setActiveSessionSnapshot(placeholderSnapshot(id));
        }
        boundSession_ = session;
        openStop_ = std::make_shared<std::stop_source>();
        attachOpenedSession(std::move(session), generation, false, true);
        return;
    }

    openStop_ = std::make_shared<std::stop_source>();
    std::shared_ptr<ColdOpenJobs> jobs = startColdOpen(id, *openStop_);
    unbindSession();
    setSelectedSessionId(sessionId);
    if (cached != snapshotCache_.end() && !cached->second.scrollback.empty()) {
        setActiveSessionSnapshot(cached->second);
        setSessionDetailLoadingId({});
    } else {
        // Nothing of it to show until its cache or its history is read: the screen says it loads.
        setSessionDetailLoadingId(sessionId);
        setActiveSessionSnapshot(placeholderSnapshot(id));
    }
    runColdOpen(id, generation, openStop_, std::move(jobs));
}

AppFlow AppModel::attachOpenedSession(std::shared_ptr<SessionActor> session, std::uint64_t generation,
                                      bool refreshRow, bool trustStoredSnapshot) {
    const std::string id = session->id();
    if (!isCurrentOpen(generation, id)) {
        co_return;
    }
    if (isDemoMode_ || demoModeStored()) {
        if (auto seed = showcaseSeed(id)) {
            auto seeding = onStrand(session, [session, seed = *seed] { session->seedShowcaseSession(seed); });
            co_await seeding;
            if (!isCurrentOpen(generation, id)) {
                co_return;
            }
        }
    }
    bindSession(session, refreshRow, trustStoredSnapshot);
    clearLoadingMarker(QString::fromStdString(id));
    if (isDemoMode_) {
        applyDemoProcessItems(id);
    }
    warmAdjacentSessions(id);
}

void AppModel::bindSession(std::shared_ptr<SessionActor> session, bool refreshRow, bool trustStoredSnapshot) {
    const std::string id = session->id();
    stopChangeFeed();
    stopLiveAux();
    boundSession_ = session;
    warmSessions_.insert_or_assign(id, session);
    setSelectedSessionId(QString::fromStdString(id));
    if (auto stored = session->cachedSnapshot()) {
        setActiveSessionSnapshot(*stored);
    }
    clearLoadingMarker(QString::fromStdString(id));
    const bool fetchFresh = !trustStoredSnapshot || !session->cachedSnapshot();
    attachLiveSession(session, inferenceProvider_, fetchFresh);
    refreshAfterBind(id, refreshRow);
    startChangeFeed(session);
    // A warm session shown again looks at once: its folder may have gone while it was not shown.
    const auto notice = [this, watched = std::weak_ptr(session)] {
        const std::shared_ptr<SessionActor> shown = watched.lock();
        if (shown && boundSession_ == shown)
            strandOf(shown)->post([shown] { shown->noticeWorkspace(); });
    };
    workspaceWatch_.watch(session->cwd(), notice);
    notice();
    keepRecent(id);
}

// Publishing on goes through the session's strand after any release issued before it, so the
// bound session always ends publishing.
AppFlow AppModel::attachLiveSession(std::shared_ptr<SessionActor> session, Enums::InferenceProvider provider,
                                    bool fetchFresh) {
    const std::string id = session->id();
    auto publishing = onStrand(session, [session, kind = static_cast<InferenceProviderKind>(provider)] {
        session->setInferenceProvider(kind);
        session->setUIObservationEnabled(true);
    });
    co_await publishing;
    const auto stillBound = [this, &id] { return boundSession_ && boundSession_->id() == id; };
    if (!stillBound()) {
        co_return;
    }
    std::shared_ptr<const SessionSnapshot> shown = session->cachedSnapshot();
    if (fetchFresh) {
        auto freshJob = onStrand(session, [session] { return session->snapshot(); });
        std::shared_ptr<const SessionSnapshot> fresh = co_await freshJob;
        shown = session->cachedSnapshot();
        if (!shown || (fresh && shown->scrollback.size() < fresh->scrollback.size())) {
            shown = fresh;
        }
    }
    if (!shown || !stillBound()) {
        co_return;
    }
    setActiveSessionSnapshot(*shown);
    clearLoadingMarker(QString::fromStdString(id));
}

// One strand item: nothing of the session's own work comes between publishing off and the save.
void AppModel::releaseSession(const std::shared_ptr<SessionActor>& session) {
    strandOf(session)->post([session] {
        session->setUIObservationEnabled(false);
        session->persistScrollbackCache(true);
    });
}

void AppModel::unbindSession() {
    stopChangeFeed();
    stopLiveAux();
    workspaceWatch_.clear();
    if (boundSession_) {
        if (const auto& shown = activeSession_.snapshot()) {
            cacheSnapshot(*shown);
        }
        releaseSession(boundSession_);
    }
    boundSession_.reset();
}

void AppModel::clearSessionDetail() {
    cancelOpen();
    openStop_.reset();
    ++openGeneration_;
    stopChangeFeed();
    stopLiveAux();
    workspaceWatch_.clear();
    if (boundSession_) {
        releaseSession(boundSession_);
    }
    boundSession_.reset();
    setActiveSessionSnapshot(std::nullopt);
    setSessionDetailLoadingId({});
    setProcessLists({}, {});
}

struct ColdOpenJobs {
    StartedJob<std::optional<ShownSessionRules::CachedScrollback>> cache;
    StartedJob<std::shared_ptr<SessionActor>> open;
};

// The cache read is queued first: the cached cards are on screen before the session's history has
// been read.
std::shared_ptr<ColdOpenJobs> AppModel::startColdOpen(const std::string& sessionId,
                                                      const std::stop_source& stop) {
    // Posted one after the other: the order of a call's arguments is the compiler's.
    StartedJob<std::optional<ShownSessionRules::CachedScrollback>> cache(
        services_.executors, this,
        [&core = services_.core, sessionId] { return readCachedScrollback(core, sessionId); });
    StartedJob<std::shared_ptr<SessionActor>> open(
        services_.executors, this, [&sessions = services_.sessions, sessionId, token = stop.get_token()] {
            return sessions.openSession(sessionId, true, token);
        });
    return std::make_shared<ColdOpenJobs>(std::move(cache), std::move(open));
}

// The session's cached scrollback is shown while the session itself loads; the newer selection
// wins at every step.
AppFlow AppModel::runColdOpen(std::string sessionId, std::uint64_t generation,
                              std::shared_ptr<std::stop_source> stop, std::shared_ptr<ColdOpenJobs> jobs) {
    std::optional<ColdOpenRowHint> hint;
    if (auto row = rowOf(rows_.rows(), sessionId)) {
        hint = ColdOpenRowHint::of(*row);
    }
    auto cachedRead = co_await jobs->cache;
    if (auto cached = cachedSnapshot(sessionId, std::move(cachedRead), hint, services_.core.clock()->now())) {
        if (!isCurrentOpen(generation, sessionId)) {
            stop->request_stop();
            co_return;
        }
        const auto& shown = activeSession_.snapshot();
        const bool hasCards = !cached->scrollback.empty();
        if ((shown ? shown->scrollback.size() : 0) < cached->scrollback.size()) {
            setActiveSessionSnapshot(std::move(*cached));
        }
        // A cache of no cards shows nothing of the session: it still loads.
        if (hasCards && sessionDetailLoadingId_.toStdString() == sessionId) {
            setSessionDetailLoadingId({});
        }
    }
    if (stop->stop_requested()) {
        co_return;
    }

    std::shared_ptr<SessionActor> session;
    try {
        session = co_await jobs->open;
    } catch (const SessionOpenCancelled&) {
        co_return;
    } catch (const std::exception& error) {
        if (!stop->stop_requested()) {
            failOpen(generation, sessionId, QString::fromUtf8(error.what()));
        }
        co_return;
    }
    // A stale open's session stays open in the manager, but is neither warm nor bound.
    if (stop->stop_requested() || !isCurrentOpen(generation, sessionId)) {
        co_return;
    }
    warmSessions_.insert_or_assign(sessionId, session);
    attachOpenedSession(std::move(session), generation, true, true);
}

void AppModel::failOpen(std::uint64_t generation, const std::string& sessionId, const QString& error) {
    if (!isCurrentOpen(generation, sessionId)) {
        return;
    }
    if (sessionDetailLoadingId_.toStdString() == sessionId) {
        setSessionDetailLoadingId({});
    }
    const auto& shown = activeSession_.snapshot();
    if (!shown || shown->scrollback.empty()) {
        setSelectedSessionId({});
        setActiveSessionSnapshot(std::nullopt);
    }
    setStatusMessage(error);
}

void AppModel::warmAdjacentSessions(const std::string& sessionId) {
    std::vector<std::string> neighbours =
        ShownSessionRules::neighboursToWarm(rows_.rows(), sessionId, [this](const std::string& id) {
            return warmSessions_.contains(id) || snapshotCache_.contains(id);
        });
    if (!neighbours.empty()) {
        runAdjacentWarmup(std::move(neighbours));
    }
}

// Warms the sessions next to the shown one: their cached scrollback into the snapshot cache, their
// sessions opened and kept (but one of a long history), within the bounds on sessions not shown. Publishing
// is switched off from the GUI thread, through the session's strand, and only for a session that is not bound
// by then: a neighbour the user selected meanwhile keeps publishing.
AppFlow AppModel::runAdjacentWarmup(std::vector<std::string> sessionIds) {
    for (const std::string& id : sessionIds) {
        std::optional<ColdOpenRowHint> hint;
        if (auto row = rowOf(rows_.rows(), id)) {
            hint = ColdOpenRowHint::of(*row);
        }
        auto cacheJob = offMain([&core = services_.core, id] { return readCachedScrollback(core, id); });
        auto cachedRead = co_await cacheJob;
        if (auto cached = cachedSnapshot(id, std::move(cachedRead), hint, services_.core.clock()->now())) {
            cacheSnapshot(std::move(*cached));
        }
        auto openJob = offMain([&sessions = services_.sessions, &core = services_.core, id,
                                hint]() -> std::shared_ptr<SessionActor> {
            if (!opensAhead(core, id, hint)) {
                return nullptr;
            }
            try {
                return sessions.openSession(id, true);
            } catch (const std::exception&) {
                return nullptr;
            }
        });
        std::shared_ptr<SessionActor> session = co_await openJob;
        if (session) {
            warmSessions_.insert_or_assign(id, session);
            if (boundSession_ != session) {
                strandOf(session)->post([session] { session->setUIObservationEnabled(false); });
            }
        }
        keepRecent(id);
    }
}

} // namespace kestrune
