/*
 * Wraps a plan in a notice and posts it on the event bus.
 */
#include "Tools/PlanMode/PlanReady.hpp"

#include "Support/Text.hpp"
#include "Tools/ToolNotifications.hpp"

namespace kestrune {

void postPlanReady(EventBus& bus, PlanReadyNotice notice) {
    bus.post(std::string(ToolNotifications::planReady), std::move(notice));
}

void postWrittenPlan(EventBus& bus, const std::string& sessionId, const std::string& plan) {
    // Only blankness is tested, so a lone heading counts here, unlike in planHasContent().
    postPlanReady(bus, {sessionId, plan, !trimmed(plan).empty()});
}

} // namespace kestrune
