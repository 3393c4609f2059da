#pragma once

#include "Engine/Session/SessionSnapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The approval the user was shown when they decided on a plan: a decision counts only for the
// revision on screen, so a revision that arrived after the sheet was drawn is never approved unseen.
struct PlanApprovalShown {
    std::string id;
    std::uint64_t revision = 0;

    static PlanApprovalShown of(const PendingPlanApproval& approval) {
        return {approval.id, approval.revision};
    }

    bool operator==(const PlanApprovalShown&) const = default;
};

// What became of a plan decision.
enum class PlanDecision {
    applied,
    // The session holds another approval, a newer revision, or none although one was shown (already
    // decided): nothing changed.
    stale,
};

namespace PlanApprovalTexts {

inline constexpr std::string_view approvedTitle = "Plan approved";
inline constexpr std::string_view approvedBody =
    "Left plan mode. Full coding tools are unlocked — implement the approved plan now.";
inline constexpr std::string_view abandonedTitle = "Plan mode";
inline constexpr std::string_view abandonedBody = "Plan abandoned. Left plan mode without implementing.";

// What the model is told once the user approves; with the plan when there was one.
std::string approvalPrompt(const std::optional<PendingPlanApproval>& approval);
// What the model is told when the user asks for changes; the notes trimmed, left out when blank.
std::string changeRequestPrompt(std::string_view notes);

} // namespace PlanApprovalTexts

// Whether a decision made on `shown` may act on the session's `pending` approval: the same id and
// revision, or neither side holding one.
bool decisionMatches(const std::optional<PlanApprovalShown>& shown,
                     const std::optional<PendingPlanApproval>& pending);

// `pending` taken over by a plan text: a new approval (revision 1, `id` and `now`), the same one when
// nothing changed (none returned), else the next revision keeping id and creation date.
std::optional<PendingPlanApproval> revisedPlanApproval(const std::optional<PendingPlanApproval>& pending,
                                                       const std::string& content, bool hasPlan,
                                                       std::string newId, Date now);

} // namespace kestrune
