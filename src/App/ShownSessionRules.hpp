#pragma once

#include "Engine/Session/SessionSnapshot.hpp"
#include "Model/Records/DashboardRow.hpp"
#include "Model/Records/ScrollbackEntry.hpp"
#include "Support/Dates.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::ShownSessionRules {

// The values of a session's row that an open from the local cache uses.
struct ColdOpenRowHint {
    std::string cwd;
    std::string title;
    std::string modelId;

    static ColdOpenRowHint of(const DashboardRow& row);
    bool operator==(const ColdOpenRowHint&) const = default;
};

// The toolbar's short label: "Ready" while no turn runs, else what the turn is doing, in the
// engine's own words ("Thinking…", "Responding…", "Running tools…").
std::string activityLabel(bool isRunning, std::string_view activityLine);

// The cards the snapshot says the view shows (of one no session made, the newest
// `SessionSnapshot::publishedCardCount`, the others counted as earlier) and everything else as it was.
SessionSnapshot capped(SessionSnapshot snapshot);

// Whether `next` would show the same as `shown`: compares counts, scalar fields, what each card
// made anew shows besides its text (a tool card's status changes alone while the user is asked),
// and the last card's text by its characters; a card that is the same value is not looked into, so
// the cost does not grow with the scrollback. The cards and prompts before and after those shown
// count too (the list's ends say them), and the title and the model: a rename or a model switch must
// reach the toolbar; so do the todos, whole (a todo write may only change a status), and the folder
// and message count the inspector shows.
bool showsTheSame(const SessionSnapshot& shown, const SessionSnapshot& next);

// What a session's row promises before the session itself answers: no cards, the row's title,
// folder, model and state.
SessionSnapshot placeholderFromRow(const DashboardRow& row, Date now);

// The session as the local cache last saw it, read-only ("Viewing history"); none when the cache
// holds no cards for it, or when an open card of those shown holds only the cache's cut of its text:
// the whole text would take its place as the session loads, and the view would move under the
// user. Without a hint the folder is `homeFolder` and the model the cached one.
struct CachedScrollback {
    std::vector<ScrollbackEntry> scrollback;
    std::string title;
    std::string modelId;
    std::int64_t contextTokensUsed = 0;
};
std::optional<SessionSnapshot> snapshotFromCache(const std::string& sessionId, CachedScrollback cached,
                                                 const std::optional<ColdOpenRowHint>& hint,
                                                 const std::string& homeFolder, Date now);

// The sessions next to `sessionId` in the list to open ahead of the user: the one above, then the
// one below (the second row for the first), leaving out those `isKnown` says are open or cached.
std::vector<std::string> neighboursToWarm(const std::vector<DashboardRow>& rows, const std::string& sessionId,
                                          const std::function<bool(const std::string&)>& isKnown);

// What one streamed card does to the shown copy.
struct PatchPlan {
    enum class Action {
        // Put the card in row `row`, with the line, state and running flag below.
        replace,
        // The copy lacks the card, or holds two with its id: show the session's stored snapshot instead.
        adoptStored,
        // A late update of finished reasoning: nothing changes.
        ignore,
    };
    Action action = Action::ignore;
    std::size_t row = 0;
    std::string activityLine;
    AgentRuntimeState state = AgentRuntimeState::idle;
    bool isRunning = false;
    // The line changed, or the session runs: its row is refreshed.
    bool refreshesRow = false;
};
// `running`: the session's stored snapshot says a turn runs. A different line is taken while the
// session runs, or when it is a settled line; an in-turn line never reaches a session at rest.
PatchPlan planPatch(const SessionSnapshot& shown, const ScrollbackEntry& card,
                    const std::string& activityLine, bool running);

// Whether the shown copy already holds the change `stamp` names: it shows a snapshot its session
// made at that change or after it.
bool holdsChange(const SessionSnapshot& shown, const ChangeStamp& stamp);

// The generations of one observer: a patch not newer than the last full change is stale.
class ChangeOrder {
  public:
    // Whether to apply a change of `kind` with `generation`; a full change is always applied.
    bool admits(bool isFull, std::uint64_t generation);

  private:
    std::uint64_t lastFull_ = 0;
};

} // namespace kestrune::ShownSessionRules
