#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Support/Log.hpp"

namespace kestrune {

void SessionActor::rename(const std::string& title) {
    const Date now = services_.clock()->now();
    SessionSummary summary;
    {
        Step step(*this);
        summary_.sessionSummary = title;
        summary_.generatedTitle = title;
        summary_.updatedAt = now;
        summary = summary_;
    }
    saveSummaryNow(summary);
}

void SessionActor::setArchived(bool archived) {
    const Date now = services_.clock()->now();
    SessionSummary summary;
    {
        Step step(*this);
        summary_.archived = archived;
        summary_.updatedAt = now;
        summary = summary_;
    }
    saveSummaryNow(summary);
    {
        Step step(*this);
        publishFull(step);
    }
    notifyDashboard();
}

bool SessionActor::stopTurnAndWait(std::chrono::milliseconds bound) {
    Clock& clock = *services_.clock();
    const auto deadline = clock.monotonicNow() + bound;
    cancelTurn();
    return runningTurns_.waitUntilNone(clock, deadline);
}

void SessionActor::closeWrites() {
    std::unique_lock gate(writeGate_);
    writesOpen_ = false;
}

bool SessionActor::writesClosed() const {
    std::shared_lock gate(writeGate_);
    return !writesOpen_;
}

bool SessionActor::whileWritable(const std::function<void()>& write) const {
    std::shared_lock gate(writeGate_);
    if (!writesOpen_)
        return false;
    write();
    return true;
}

void SessionActor::saveSummaryNow(const SessionSummary& summary) const {
    try {
        whileWritable([&] { services_.sessions().saveSummary(summary); });
    } catch (const std::exception& error) {
        logError("summary of session " + id_ + " not saved (kept in memory): " + error.what(), "session");
    }
}

} // namespace kestrune
