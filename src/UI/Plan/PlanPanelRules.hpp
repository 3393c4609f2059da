#pragma once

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
    // The user's own folding and opening (the panel's collapse, the chip).
    void collapse();
    void reopen();
};

} // namespace kestrune::PlanPanelRules
