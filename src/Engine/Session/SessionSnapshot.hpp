#pragma once

#include "Engine/Scrollback/Scrollback.hpp"
#include "Engine/Session/SessionQueue.hpp"
#include "Model/Records/AgentRuntimeState.hpp"
#include "Model/Records/Modes.hpp"
#include "Model/Records/SessionSummary.hpp"
#include "Model/Records/TodoItem.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// A plan waiting for the user's approval. Every revision keeps the id and the creation date.
struct PendingPlanApproval {
    std::string id;
    // The plan shown to the user.
    std::string content;
    // False when the plan tool announced that no plan was written.
    bool hasPlan = false;
    Date createdAt{};
    // 1 for a new approval, one more at each change of `content` or `hasPlan`.
    std::uint64_t revision = 1;

    // id-revision-characters of content: tells the interface the plan it shows must be replaced.
    std::string revisionKey() const;

    bool operator==(const PendingPlanApproval&) const = default;
};

// Where a snapshot or a stream patch stands among its session's changes.
struct ChangeStamp {
    // One number per session object of the run (a session opened again gets a new one); 0 for what
    // no session made (a placeholder, cached cards).
    std::uint64_t publisher = 0;
    // How many changes the session had published then (`SessionChange::generation`).
    std::uint64_t generation = 0;

    // Made by the same session object as `later`, before `later`'s last change: showing it after
    // `later` would step back.
    bool isBefore(const ChangeStamp& later) const {
        return publisher != 0 && publisher == later.publisher && generation < later.generation;
    }
    bool operator==(const ChangeStamp&) const = default;
};

// Everything the interface shows of one session, as one immutable value: readers share it and
// never see it change. Its cards are the session's own shared cards, so a copy costs pointers.
struct SessionSnapshot {
    // Published snapshots carry this many of the newest cards until the user scrolls toward the
    // start (`PublishedWindow`); the session's `snapshot()` every card it holds.
    static constexpr std::size_t publishedCardCount = 120;
    static constexpr std::size_t unset = static_cast<std::size_t>(-1);

    // Cards of the session on either side of those shown, in memory or only in its history file.
    struct Beyond {
        std::size_t cards = 0;
        // Of those, the user's prompts: a turn each.
        std::size_t prompts = 0;
        bool operator==(const Beyond&) const = default;
    };

    SessionSummary summary;
    // Oldest first.
    std::vector<Scrollback::Card> scrollback;
    // The cards the view shows are [shownFrom, shownTo) of `scrollback`: all of a published snapshot,
    // the published window's of a whole one. `unset` in a snapshot no session made: its newest
    // `publishedCardCount` show.
    std::size_t shownFrom = 0;
    std::size_t shownTo = unset;
    Beyond earlier;
    Beyond later;
    // Inactive while the session is only viewed, whatever it holds.
    AgentRuntimeState state = AgentRuntimeState::inactive;
    // "Viewing history" while the session is only viewed.
    std::string activityLine;
    // The model id in use.
    std::string model;
    PermissionMode permissionMode = PermissionMode::ask;
    bool planModeActive = false;
    // Plan while plan mode is active, else the permission mode's agent mode.
    SessionAgentMode agentMode = SessionAgentMode::normal;
    // The session's own todo list as last copied.
    std::vector<TodoItem> todos;
    // The session's folder was not there when last looked for (moved or deleted while the session
    // is open): its commands and edits cannot run.
    bool workspaceMissing = false;
    // A turn is running.
    bool isRunning = false;
    // Token estimate of the conversation.
    std::int64_t contextTokensEstimate = 0;
    // Prompts waiting behind the running turn, next first.
    std::vector<QueuedPrompt> queuedPrompts;
    // Advanced by every turn, cancellation and rewind.
    std::int64_t turnEpoch = 0;
    std::optional<PendingPlanApproval> pendingPlanApproval;
    // High until the session says otherwise.
    ReasoningEffort reasoningEffort = ReasoningEffort::high;
    // Made after every change up to this one; a snapshot made later never has an earlier stamp, so a
    // reader that got it late can tell it from a newer one it already shows.
    ChangeStamp stamp;

    // The first card with `id`, or null.
    Scrollback::Card card(std::string_view id) const;
};

} // namespace kestrune
