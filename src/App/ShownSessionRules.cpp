/*
 * Free rules that decide what the shown session looks like, with no state but the mark in
 * `ChangeOrder`. Some build a snapshot to show: cut to the published cards, made from a list row,
 * or made from cached cards. Others judge a newcomer: whether it looks different from what is
 * shown, whether its change is already held, and where a streamed card belongs. `planPatch` only
 * works out the row, line and state and leaves the applying to its caller.
 */
#include "App/ShownSessionRules.hpp"

#include "App/SessionRowRules.hpp"
#include "Engine/Publishing/ActivityLines.hpp"
#include "Storage/SessionCacheModels.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <memory>

namespace kestrune::ShownSessionRules {

namespace {

// The opening words of the engine's lines while the model reasons and while it answers (the
// engine writes text under its answering line).
constexpr std::string_view reasoningWord = "thinking";
// Written in lower case, as `activityLabel` lowers the line before it compares.
constexpr std::string_view answeringWord = "responding";
constexpr std::string_view streamingWord = "streaming";

// `now` fills both dates of the summary, as the callers here have no real ones to give. An empty
// title leaves `generatedTitle` untouched.
SessionSummary viewOnlySummary(const std::string& id, const std::string& cwd, const std::string& title,
                               const std::string& modelId, Date now) {
    SessionSummary summary(SessionInfo{id, cwd}, modelId, now, now);
    if (!title.empty()) {
        summary.generatedTitle = title;
    }
    return summary;
}

// The pointer leads into the snapshot's own vector, so it holds only while that vector is left
// unchanged; null when there are no cards.
const Scrollback::Card* lastCard(const SessionSnapshot& snapshot) {
    return snapshot.scrollback.empty() ? nullptr : &snapshot.scrollback.back();
}

std::string planSignature(const std::optional<PendingPlanApproval>& approval) {
    return approval ? approval->revisionKey() : std::string();
}

} // namespace

ColdOpenRowHint ColdOpenRowHint::of(const DashboardRow& row) {
    return {row.cwd, row.title, row.modelId};
}

// Boils a line down to one of four labels; when nothing runs the line is not even read. While
// running, "Thinking…" gives the thinking label, and "Calling read_file…" matches no opening word
// and falls through to running tools.
std::string activityLabel(bool isRunning, std::string_view activityLine) {
    if (!isRunning) {
        return std::string(ActivityLines::ready);
    }
    const std::string line = lowercased(trimmed(activityLine));
    // "working" and "idle" have to match whole, whereas the reasoning word need only open the
    // line.
    if (line.empty() || line == "working" || line == "idle" || line.starts_with(reasoningWord)) {
        return std::string(ActivityLines::thinking);
    }
    if (line.starts_with(answeringWord) || line.starts_with(streamingWord)) {
        return std::string(ActivityLines::responding);
    }
    return std::string(ActivityLines::runningTools);
}

// Cuts to the range the snapshot names, or else to its last `publishedCardCount` cards. Only the
// second way adds to `earlier`; with a named range those counts stay as they came.
SessionSnapshot capped(SessionSnapshot snapshot) {
    auto& cards = snapshot.scrollback;
    if (snapshot.shownTo != SessionSnapshot::unset) {
        const std::size_t to = std::min(snapshot.shownTo, cards.size());
        // The tail goes first, so that `shownFrom` still points at the right card. With 10 cards
        // and a range of 3 to 7, cards 7 to 9 go, then 0 to 2, leaving the four from 3 to 6. A
        // `shownFrom` beyond the end is held to `to` and leaves none.
        cards.erase(cards.begin() + static_cast<std::ptrdiff_t>(to), cards.end());
        cards.erase(cards.begin(),
                    cards.begin() + static_cast<std::ptrdiff_t>(std::min(snapshot.shownFrom, to)));
    } else if (cards.size() > SessionSnapshot::publishedCardCount) {
        const auto kept = cards.end() - SessionSnapshot::publishedCardCount;
        // Both counts are added to what `earlier` already held, and are taken before the erase,
        // which invalidates `kept`.
        snapshot.earlier.cards += static_cast<std::size_t>(kept - cards.begin());
        snapshot.earlier.prompts +=
            static_cast<std::size_t>(std::count_if(cards.begin(), kept, [](const Scrollback::Card& card) {
                return card->kind == ScrollbackEntryKind::user;
            }));
        cards.erase(cards.begin(), kept);
    }
    // The range now spans just the cards that are left, so capping the result again removes
    // nothing.
    snapshot.shownFrom = 0;
    snapshot.shownTo = cards.size();
    return snapshot;
}

// What a card shows besides its text: its status above all (a call waiting on the user, then running).
bool sameButText(const ScrollbackEntry& x, const ScrollbackEntry& y) {
    // The body is not compared here; `showsTheSame` looks at it for the last card alone.
    return x.id == y.id && x.kind == y.kind && x.title == y.title && x.isCollapsed == y.isCollapsed &&
           x.isStreaming == y.isStreaming && x.toolName == y.toolName && x.toolCallId == y.toolCallId &&
           x.status == y.status && x.subagentType == y.subagentType && x.activityLine == y.activityLine &&
           x.isBackground == y.isBackground && x.elapsedMs == y.elapsedMs;
}

// Tells whether `next` would look the same as `shown`. A differing activity line or token estimate
// does not count by itself, and the queue is compared by its length only.
bool showsTheSame(const SessionSnapshot& shown, const SessionSnapshot& next) {
    // Equal sizes let the loop below use one index for both lists.
    if (shown.summary.info.id != next.summary.info.id || shown.scrollback.size() != next.scrollback.size()) {
        return false;
    }
    // A card left as it was is the same value; only those made anew are looked into.
    for (std::size_t i = 0; i < shown.scrollback.size(); ++i) {
        const Scrollback::Card& before = shown.scrollback[i];
        const Scrollback::Card& after = next.scrollback[i];
        if (before != after && (!before || !after || !sameButText(*before, *after))) {
            return false;
        }
    }
    const Scrollback::Card* a = lastCard(shown);
    const Scrollback::Card* b = lastCard(next);
    if (a && b && *a != *b) {
        // Both pointers can be followed here: had just one been null, the loop above would have
        // returned already.
        const ScrollbackEntry& x = **a;
        const ScrollbackEntry& y = **b;
        // Characters are counted only when the texts differ: counting walks the whole text.
        if (x.body != y.body && graphemeCount(x.body) != graphemeCount(y.body)) {
            return false;
        }
    }
    // The plan's presence is compared besides its signature, because a missing plan has the empty
    // string for a signature.
    return shown.earlier == next.earlier && shown.later == next.later && shown.turnEpoch == next.turnEpoch &&
           shown.isRunning == next.isRunning && shown.state == next.state &&
           shown.agentMode == next.agentMode && shown.permissionMode == next.permissionMode &&
           shown.planModeActive == next.planModeActive &&
           planSignature(shown.pendingPlanApproval) == planSignature(next.pendingPlanApproval) &&
           shown.pendingPlanApproval.has_value() == next.pendingPlanApproval.has_value() &&
           shown.queuedPrompts.size() == next.queuedPrompts.size() && shown.todos == next.todos &&
           shown.reasoningEffort == next.reasoningEffort && shown.summary.info.cwd == next.summary.info.cwd &&
           shown.summary.numChatMessages == next.summary.numChatMessages && shown.model == next.model &&
           shown.workspaceMissing == next.workspaceMissing &&
           shown.summary.shortTitle() == next.summary.shortTitle();
}

SessionSnapshot placeholderFromRow(const DashboardRow& row, Date now) {
    SessionSnapshot snapshot;
    snapshot.summary = viewOnlySummary(row.id, row.cwd, row.title, row.modelId, now);
    // Every state other than working becomes inactive, so the placeholder's state and `isRunning`
    // agree.
    const bool working = row.state == AgentRuntimeState::working;
    snapshot.state = working ? AgentRuntimeState::working : AgentRuntimeState::inactive;
    snapshot.isRunning = working;
    snapshot.activityLine =
        row.activityLine.empty() ? std::string(ActivityLines::viewingHistory) : row.activityLine;
    snapshot.model = row.modelId;
    snapshot.contextTokensEstimate = row.contextTokensUsed;
    return snapshot;
}

// Builds a view-only snapshot from the cache, or none when the cache has no cards or cannot show
// one of them properly. `cached` is taken by value because its cards are moved out at the end.
std::optional<SessionSnapshot> snapshotFromCache(const std::string& sessionId, CachedScrollback cached,
                                                 const std::optional<ColdOpenRowHint>& hint,
                                                 const std::string& homeFolder, Date now) {
    if (cached.scrollback.empty()) {
        return std::nullopt;
    }
    // The title prefers the row's hint and falls back on the cache; the model goes the other way
    // round.
    const std::string title = hint && !hint->title.empty() ? hint->title : cached.title;
    const std::string model = !cached.modelId.empty() ? cached.modelId : hint ? hint->modelId : std::string();
    SessionSnapshot snapshot;
    snapshot.summary = viewOnlySummary(sessionId, hint ? hint->cwd : homeFolder, title, model, now);
    // Index of the first card to show: with three cards more than `publishedCardCount` it is 3,
    // and cards 0 to 2 are only counted in `earlier`.
    const std::size_t first = cached.scrollback.size() > SessionSnapshot::publishedCardCount
                                  ? cached.scrollback.size() - SessionSnapshot::publishedCardCount
                                  : 0;
    // An open card would show its cut text as if it were whole, so one such card rejects the
    // cache; a collapsed one may stay cut.
    const auto openAndCut = [](const ScrollbackEntry& entry) {
        return !entry.isCollapsed && SDScrollbackEntry::isCutBody(entry.body);
    };
    // Cards before `first` are not looked at, since they do not enter the snapshot.
    if (std::any_of(cached.scrollback.begin() + std::ptrdiff_t(first), cached.scrollback.end(), openAndCut)) {
        return std::nullopt;
    }
    snapshot.earlier.cards = first;
    snapshot.earlier.prompts = static_cast<std::size_t>(
        std::count_if(cached.scrollback.begin(), cached.scrollback.begin() + std::ptrdiff_t(first),
                      [](const ScrollbackEntry& entry) { return entry.kind == ScrollbackEntryKind::user; }));
    snapshot.scrollback.reserve(cached.scrollback.size() - first);
    for (std::size_t i = first; i < cached.scrollback.size(); ++i) {
        snapshot.scrollback.push_back(
            std::make_shared<const ScrollbackEntry>(std::move(cached.scrollback[i])));
    }
    snapshot.state = AgentRuntimeState::inactive;
    snapshot.activityLine = std::string(ActivityLines::viewingHistory);
    snapshot.model = model;
    snapshot.contextTokensEstimate = cached.contextTokensUsed;
    return snapshot;
}

// At most two ids, the row above and then the row below, less those `isKnown` accepts; empty when
// the session is not in the list.
std::vector<std::string> neighboursToWarm(const std::vector<DashboardRow>& rows, const std::string& sessionId,
                                          const std::function<bool(const std::string&)>& isKnown) {
    const auto at =
        std::find_if(rows.begin(), rows.end(), [&](const DashboardRow& r) { return r.id == sessionId; });
    if (at == rows.end()) {
        return {};
    }
    std::vector<std::string> candidates;
    // Each end of the list is checked before stepping past it, as the first row has none above and
    // the last none below.
    if (at != rows.begin()) {
        candidates.push_back((at - 1)->id);
    }
    if (at + 1 != rows.end()) {
        candidates.push_back((at + 1)->id);
    }
    std::erase_if(candidates, isKnown);
    return candidates;
}

PatchPlan planPatch(const SessionSnapshot& shown, const ScrollbackEntry& card,
                    const std::string& activityLine, bool running) {
    const auto& cards = shown.scrollback;
    // Searching from the end finds the last card with the id; the rest of the walk then looks for
    // an earlier one with the same id.
    const auto found = std::find_if(cards.rbegin(), cards.rend(), [&](const Scrollback::Card& shownCard) {
        return shownCard->id == card.id;
    });
    // A card the copy lacks, or names twice (so the row is not known), takes the stored snapshot.
    if (found == cards.rend() ||
        std::any_of(std::next(found), cards.rend(),
                    [&](const Scrollback::Card& other) { return other->id == card.id; })) {
        return {.action = PatchPlan::Action::adoptStored};
    }
    // The copy already shows this thinking as finished, so a streaming version of it is out of
    // date and must not reopen it.
    if ((*found)->kind == ScrollbackEntryKind::thinking && !(*found)->isStreaming && card.isStreaming) {
        return {.action = PatchPlan::Action::ignore};
    }
    const bool sameLine = shown.activityLine == activityLine;
    // The reverse position is turned into a forward index: in five cards a match on the last gives
    // 5 - 0 - 1 = 4. A patch can set the session running but never stops it, since `running` is
    // joined with what is shown.
    PatchPlan plan{.action = PatchPlan::Action::replace,
                   .row = static_cast<std::size_t>(cards.rend() - found - 1),
                   .activityLine = shown.activityLine,
                   .state = running ? AgentRuntimeState::working : shown.state,
                   .isRunning = running || shown.isRunning,
                   .refreshesRow = !sameLine || running};
    // An in-turn line that arrives with `running` false is not taken over, so "Thinking…" cannot
    // replace a settled line after the turn.
    if (!sameLine && (running || !SessionRowRules::isTransientActivityLine(activityLine))) {
        plan.activityLine = activityLine;
    }
    return plan;
}

// Generations compare only within one publisher: a copy at 7 holds changes 5 and 7 but not 8. A
// publisher of 0 never counts as held, even when the copy's is 0 too.
bool holdsChange(const SessionSnapshot& shown, const ChangeStamp& stamp) {
    return stamp.publisher != 0 && stamp.publisher == shown.stamp.publisher &&
           stamp.generation <= shown.stamp.generation;
}

// A full snapshot is always let in and raises the mark; `max` keeps a late, older one from
// lowering it. After fulls 5 and 3 the mark is 5, so patch 5 is refused and 6 admitted. Patches
// leave the mark alone, so they are not ordered among themselves.
bool ChangeOrder::admits(bool isFull, std::uint64_t generation) {
    if (isFull) {
        lastFull_ = std::max(lastFull_, generation);
        return true;
    }
    return generation > lastFull_;
}

} // namespace kestrune::ShownSessionRules
