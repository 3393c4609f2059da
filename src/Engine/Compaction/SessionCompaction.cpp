/*
 * Decides whether a session's conversation is due for compaction and, if so, runs the engine with
 * a target and a number of recent messages to keep. A CompactionRequest carries the reason, the
 * focus and two flags, which the factories here set both on or both off. The model's window and
 * the configured percentage give the target, and the aggressive flag lowers it. A card reports
 * automatic compactions that changed something.
 */
#include "Engine/Compaction/SessionCompaction.hpp"

#include "Engine/Context/ModelContextWindow.hpp"
#include "Engine/Scrollback/Scrollback.hpp"

#include <algorithm>

namespace kestrune {

CompactionRequest CompactionRequest::sessionLoad() {
    return {"session load", "Preserve recent task state and key decisions from this session.", false, false};
}

CompactionRequest CompactionRequest::preSample() {
    return {"pre-sample", "Preserve recent task state, open todos, and key decisions.", false, false};
}

// Forced, so the conversation goes to the engine even when its estimate is within the target.
CompactionRequest CompactionRequest::overflowRetry() {
    return {"http-400-retry", "Preserve recent task state and key decisions.", true, true};
}

CompactionRequest CompactionRequest::userCompact(std::string focus) {
    return {std::string(SessionCompaction::userCompactReason), std::move(focus), true, true};
}

namespace SessionCompaction {

std::int64_t targetTokens(std::string_view modelId, const ZoriConfig& config, bool aggressive) {
    const std::int64_t window = ModelContextWindow::tokens(modelId);
    std::int64_t percent = config.autoCompactThresholdPercent;
    // The cap can only lower the configured percentage; a user's smaller value stands.
    if (aggressive)
        percent = std::min(percent, aggressivePercentCap);
    const std::int64_t target =
        ModelContextWindow::autoCompactTarget(modelId, config.maxCompletionTokens, percent);
    if (!aggressive)
        return target;
    // The aggressive target is also bounded by the window itself: a window of 300,000, if not
    // below smallWindow, allows at most 100,000. A smaller target from the percentage still wins.
    return std::min(target, window < smallWindow ? smallWindowAggressiveTarget : window / 3);
}

// An estimate equal to the target is not due, which agrees with compact treating a total equal to
// its target as fitting.
bool isDue(std::int64_t estimate, std::string_view modelId, const ZoriConfig& config,
           const CompactionRequest& request) {
    return request.force || estimate > targetTokens(modelId, config, request.aggressive);
}

Outcome run(const std::vector<ConversationMessage>& messages, std::int64_t estimate, std::string_view modelId,
            const ZoriConfig& config, const CompactionRequest& request, Date now,
            const CompactionEngine::SummaryWriter& writer) {
    const std::int64_t target = targetTokens(modelId, config, request.aggressive);
    Outcome outcome;
    outcome.estimateBefore = estimate;
    // When nothing is due the outcome holds the estimate alone, so callers must check that result
    // is set before reading it.
    if (!isDue(estimate, modelId, config, request))
        return outcome;
    const std::size_t keep = request.aggressive ? CompactionEngine::recentMessagesKeptAggressive
                                                : CompactionEngine::recentMessagesKept;
    // The engine gets a copy, so the caller's list stays as it was. It counts the tokens itself
    // rather than using the estimate, so a forced run can still come back with didCompact false,
    // and then no card is made.
    outcome.result = CompactionEngine::compact(messages, target, request.focus, keep, now, writer);
    if (outcome.result->didCompact && request.reason != userCompactReason)
        outcome.card = autoCompactCard(*outcome.result, request.reason, now);
    return outcome;
}

// The figures are the engine's own counts from the result, which may differ from the estimate that
// set off the run.
ScrollbackEntry autoCompactCard(const CompactionResult& result, std::string_view reason, Date now) {
    return noticeCard(std::string(cardTitle),
                      "Context compacted (" + std::string(reason) + "): " +
                          std::to_string(result.tokensBefore) + " → " + std::to_string(result.tokensAfter) +
                          " tok — " + result.summaryNote + "\nReason: " + std::string(reason),
                      now);
}

} // namespace SessionCompaction

} // namespace kestrune
