// The bounds on what stays of sessions not shown: open sessions and cached snapshots.
#include "App/AppModel.hpp"

#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Support/ProcessMemory.hpp"

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace kestrune {

namespace {

// How long the shown session stays put before the memory freed by the screens let go is returned.
constexpr std::chrono::milliseconds memoryReturnDelay{1000};

// What a screen let go frees stays in the allocator's free lists (tens of MB after a few sessions);
// once the user has stopped switching it goes back to the system, on a worker, so the GUI thread
// never waits on the allocator's locks while it trims. The timer is the model's child.
void returnFreedMemoryWhenSettled(QObject& model, const std::shared_ptr<Executor>& workers) {
    const QString name = QStringLiteral("kestrune.memoryReturn");
    auto* timer = model.findChild<QTimer*>(name, Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(&model);
        timer->setObjectName(name);
        timer->setSingleShot(true);
        timer->setInterval(memoryReturnDelay);
        QObject::connect(timer, &QTimer::timeout, &model,
                         [workers] { workers->post(returnAllocatorFreePages); });
    }
    timer->start();
}

} // namespace

bool AppModel::isSessionBusy(const std::string& sessionId) const {
    const QString id = QString::fromStdString(sessionId);
    if (pendingPermission_.sessionId() == id || pendingPlan_.sessionId == id ||
        std::ranges::any_of(questions_,
                            [&](const AskUserPrompt& asked) { return asked.sessionId == sessionId; })) {
        return true;
    }
    const auto warm = warmSessions_.find(sessionId);
    if (warm == warmSessions_.end()) {
        return false;
    }
    const std::shared_ptr<const SessionSnapshot> snapshot = warm->second->cachedSnapshot();
    // A session only viewed shows as inactive; one worked in this run keeps its live row.
    return snapshot && (snapshot->state != AgentRuntimeState::inactive || snapshot->isRunning ||
                        !snapshot->queuedPrompts.empty() || snapshot->pendingPlanApproval);
}

void AppModel::keepRecent(const std::string& sessionId) {
    std::erase(recentSessions_, sessionId);
    recentSessions_.push_front(sessionId);

    const std::string shown = boundSession_ ? boundSession_->id() : selectedSessionId_.toStdString();
    std::size_t idleKept = 0;
    std::vector<std::string> released;
    for (const std::string& id : recentSessions_) {
        if (id == shown || !warmSessions_.contains(id) || isSessionBusy(id)) {
            continue;
        }
        if (++idleKept > keptIdleSessions) {
            released.push_back(id);
        }
    }
    for (const std::string& id : released) {
        releaseWarmSession(id);
    }

    std::size_t rank = 0;
    std::erase_if(recentSessions_, [&](const std::string& id) {
        if (rank++ < keptSnapshots || id == shown || warmSessions_.contains(id)) {
            return false;
        }
        snapshotCache_.erase(id);
        return true;
    });
    std::erase_if(strands_, [](const auto& strand) { return strand.second.session.expired(); });
    returnFreedMemoryWhenSettled(*this, services_.executors.workers);
}

void AppModel::releaseWarmSession(const std::string& sessionId) {
    const auto warm = warmSessions_.find(sessionId);
    if (warm == warmSessions_.end()) {
        return;
    }
    const std::shared_ptr<SerialQueue> strand = strandOf(warm->second);
    warmSessions_.erase(warm);
    strand->post([&sessions = services_.sessions, sessionId] { sessions.releaseViewedSession(sessionId); });
}

} // namespace kestrune
