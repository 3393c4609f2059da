/*
 * Supplies the fixed words for a written and an unwritten plan, and the rules that open or fold
 * the panel. Fold::follow() compares two watches and runs the matching steps in order, each
 * working on the two flags the previous one left. foldedForWork marks a panel that the end of the
 * agent's work opens again.
 */
#include "UI/Plan/PlanPanelRules.hpp"

namespace kestrune::PlanPanelRules {

Texts texts(bool hasPlan) {
    if (hasPlan) {
        return {"map.fill",
                "Plan ready for approval",
                "Review the plan, then accept & implement or request changes.",
                "Plan ready for approval",
                "Plan",
                "Open plan approval"};
    }
    return {"doc.badge.questionmark",
            "No plan written yet",
            "Approve to start implementing from context, or request changes.",
            "No plan written — approve or request changes",
            "No plan",
            "Open empty plan decision"};
}

ChipStatus chipStatus(bool isAgentWorking, bool hasPlan) {
    if (isAgentWorking) {
        return {"updating", "Plan parked while agent works — click to review anytime"};
    }
    if (hasPlan) {
        return {"waiting", "Waiting on plan approval — click to review"};
    }
    return {"decide", "No plan written — approve or request changes"};
}

double chipFillOpacity(bool isAgentWorking) {
    return isAgentWorking ? 0.22 : 0.16;
}

// While the agent works, open is left as it is and only the reopening is noted.
void Fold::approvalChanged(bool running) {
    foldedForWork = running;
    if (!running) {
        open = true;
    }
}

void Fold::revisionChanged(bool running) {
    if (running) {
        // A panel the user collapsed becomes due to reopen here: open and foldedForWork both false
        // turn into foldedForWork true, and the end of the work opens it on the new revision.
        foldedForWork = foldedForWork || !open;
        return;
    }
    foldedForWork = false;
    open = true;
}

void Fold::runningChanged(bool wasRunning, bool running, bool hasApproval) {
    if (running && !wasRunning) {
        // A panel already folded is not marked, so the user's own collapse outlasts the work.
        if (open) {
            foldedForWork = true;
            open = false;
        }
    } else if (wasRunning && !running && foldedForWork && hasApproval) {
        foldedForWork = false;
        open = true;
    }
}

void Fold::promptSent(bool hasApproval) {
    if (hasApproval) {
        foldedForWork = true;
        open = false;
    }
}

void Fold::sessionChanged(bool hasApproval, bool running) {
    foldedForWork = false;
    open = hasApproval && !running;
}

void Fold::follow(const PlanWatch& before, const PlanWatch& after) {
    const bool hasApproval = !after.approvalId.empty();
    if (after.sessionId != before.sessionId) {
        sessionChanged(hasApproval, after.running);
    }
    if (hasApproval && after.approvalId != before.approvalId) {
        approvalChanged(after.running);
    }
    if (hasApproval && after.revisionKey != before.revisionKey) {
        revisionChanged(after.running);
    }
    // The flag also differs on a switch from a busy session to an idle one. foldedForWork is false
    // by then, so nothing opens that sessionChanged() left folded.
    if (after.running != before.running) {
        runningChanged(before.running, after.running, hasApproval);
    }
}

void Fold::collapse() {
    foldedForWork = false;
    open = false;
}

void Fold::reopen() {
    foldedForWork = false;
    open = true;
}

} // namespace kestrune::PlanPanelRules
