/*
 * Words the prompts that follow a plan decision and keeps decisions in step with plan revisions.
 * revisedPlanApproval raises the revision when the content or hasPlan changes, and decisionMatches
 * compares id and revision, so a decision made on an earlier revision no longer matches.
 */
#include "Engine/Session/PlanApproval.hpp"

#include "Support/Text.hpp"

namespace kestrune {

namespace PlanApprovalTexts {

namespace {

constexpr std::string_view approvalWithPlan =
    "The plan was approved and plan mode is OFF. You may edit any source files now (search_replace, "
    "writes, etc.). Implement the plan immediately — do not claim plan mode is blocking edits.";
constexpr std::string_view approvalWithoutPlan =
    "The plan was approved and plan mode is OFF. Full coding tools are available. Implement based on the "
    "conversation so far — do not claim plan mode is blocking edits.";
constexpr std::string_view changeRequest =
    "The user requested changes to the plan. Stay in plan mode, revise plan.md, then call exit_plan_mode "
    "again with the updated plan_content.";

} // namespace

std::string approvalPrompt(const std::optional<PendingPlanApproval>& approval) {
    // hasPlan decides, not the text: content is left out when the flag is false, even if it is not
    // empty.
    if (!approval || !approval->hasPlan)
        return std::string(approvalWithoutPlan);
    return std::string(approvalWithPlan) + "\n\n## Approved plan\n" + approval->content;
}

std::string changeRequestPrompt(std::string_view notes) {
    std::string feedback = trimmed(notes);
    if (feedback.empty())
        return std::string(changeRequest);
    return std::string(changeRequest) + "\n\n## Feedback\n" + feedback;
}

} // namespace PlanApprovalTexts

bool decisionMatches(const std::optional<PlanApprovalShown>& shown,
                     const std::optional<PendingPlanApproval>& pending) {
    // With a side missing, only two nones match; one none against an approval is a mismatch.
    if (!shown || !pending)
        return !shown && !pending;
    return *shown == PlanApprovalShown::of(*pending);
}

std::optional<PendingPlanApproval> revisedPlanApproval(const std::optional<PendingPlanApproval>& pending,
                                                       const std::string& content, bool hasPlan,
                                                       std::string newId, Date now) {
    if (!pending)
        return PendingPlanApproval{std::move(newId), content, hasPlan, now, 1};
    // None here means unchanged, not that the approval is gone, so a caller must keep what it has.
    if (pending->content == content && pending->hasPlan == hasPlan)
        return std::nullopt;
    // The pending approval itself is not touched, so the caller has to store the result. newId and
    // now go unused on this path.
    PendingPlanApproval revised = *pending;
    revised.content = content;
    revised.hasPlan = hasPlan;
    ++revised.revision;
    return revised;
}

} // namespace kestrune
