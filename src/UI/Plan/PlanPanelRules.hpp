#pragma once

#include <string>
#include <string_view>

namespace kestrune::PlanPanelRules {

// The words of the panel and the chip, which depend on whether a plan was written.
struct Texts {
    std::string_view symbol;
    std::string_view title;
    std::string_view subtitle;
    std::string_view accessibleName;
    std::string_view chipName;
    std::string_view chipAccessibleName;
};
Texts texts(bool hasPlan);

// The chip's status word and tooltip: the agent still working wins, then a written plan.
struct ChipStatus {
    std::string_view word;
    std::string_view tooltip;
};
ChipStatus chipStatus(bool isAgentWorking, bool hasPlan);

// The chip's fill: stronger while the agent works.
double chipFillOpacity(bool isAgentWorking);

inline constexpr std::string_view staleNotice = "Plan changed — review it again";

// What the panel watches of the shown snapshot; empty texts when there is no session or no plan.
struct PlanWatch {
    std::string sessionId;
    std::string approvalId;
    // The approval's id, revision and content length: another text means another revision.
    std::string revisionKey;
    bool running = false;

    bool operator==(const PlanWatch&) const = default;
};

// Whether the panel is open (else the chip shows) and whether it was folded because the agent went
// to work, so that it opens again when the work ends. Each step takes the state after the change.
struct Fold {
    bool open = true;
    bool foldedForWork = false;

    // Another approval (a new id).
    void approvalChanged(bool running);
    // Another revision of the approval shown.
    void revisionChanged(bool running);
    void runningChanged(bool wasRunning, bool running, bool hasApproval);
    // Another session shown: open when it waits on a plan and its agent is idle.
    void sessionChanged(bool hasApproval, bool running);
    // One new snapshot, in a fixed order: another session first, then a new approval, a new revision
    // and a change of the agent's work. So a session shown while its agent works on a waiting plan
    // keeps the panel folded and opens it when the work ends.
    void follow(const PlanWatch& before, const PlanWatch& after);
    // A prompt sent from the composer while a plan waits: the panel folds at once, before the turn
    // starts, and opens again when the work it starts ends.
    void promptSent(bool hasApproval);
    // The user's own folding and opening (the panel's collapse, the chip).
    void collapse();
    void reopen();
};

} // namespace kestrune::PlanPanelRules
