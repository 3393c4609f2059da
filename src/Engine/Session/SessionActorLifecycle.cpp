/*
 * Handles the session-wide operations around a conversation: renaming and archiving it, stopping
 * its turn and ending its disk writes. Summary edits go through changeSummary, which alters
 * summary_ inside a Step and then saves a copy of it outside that Step. Summary saves and history
 * lines both reach the disk through whileWritable, so closing one gate stops both.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Support/Log.hpp"

namespace kestrune {

void SessionActor::rename(const std::string& title) {
    const Date now = services_.clock()->now();
    changeSummary([&](SessionSummary& summary) {
        summary.sessionSummary = title;
        summary.generatedTitle = title;
        summary.updatedAt = now;
    });
}

void SessionActor::setArchived(bool archived) {
    const Date now = services_.clock()->now();
    changeSummary([&](SessionSummary& summary) {
        summary.archived = archived;
        summary.updatedAt = now;
    });
    {
        Step step(*this);
        publishFull(step);
    }
    notifyDashboard();
}

bool SessionActor::stopTurnAndWait(std::chrono::milliseconds bound) {
    Clock& clock = *services_.clock();
    // The deadline is fixed before the cancel and the saves, so they use up part of the bound: of
    // 2 s, 0.5 s of writing leaves 1.5 s to wait.
    const auto deadline = clock.monotonicNow() + bound;
    withShownPromptCommittable([&](Step& step) { cancelTurn(step, WaitingInterjections::keep); });
    writeHistoryLines();
    saveSummaryNow();
    notifyDashboard();
    return runningTurns_.waitUntilNone(clock, deadline);
}

bool SessionActor::turnBodiesRunning() const {
    return runningTurns_.count() > 0;
}

void SessionActor::closeWrites() {
    // Taken exclusively, so this waits for writes that already hold the gate shared, and later
    // ones find it closed.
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

void SessionActor::changeSummary(const std::function<void(SessionSummary&)>& change) {
    {
        Step step(*this);
        change(summary_);
    }
    saveSummaryNow();
}

void SessionActor::saveSummaryNow() {
    // Copied under the save lock: a save that copied earlier cannot land after this one.
    std::lock_guard saving(summarySaveMutex_);
    SessionSummary summary;
    {
        Step step(*this);
        summary = summary_;
    }
    try {
        // A closed gate drops the save without an error; summary_ keeps the change in memory.
        whileWritable([&] { services_.sessions().saveSummary(summary); });
    } catch (const std::exception& error) {
        logError("summary of session " + id_ + " not saved (kept in memory): " + error.what(), "session");
    }
}

} // namespace kestrune
