#pragma once

#include "Support/EventBus.hpp"

#include <string>

namespace kestrune {

// The payload of "Kestrune.planReady": a plan to show the user for approval.
struct PlanReadyNotice {
    std::string sessionId;
    std::string plan;
    // Whether the text is a real plan rather than a placeholder.
    bool hasPlan = false;

    bool operator==(const PlanReadyNotice&) const = default;
};

void postPlanReady(EventBus& bus, PlanReadyNotice notice);
// After a plan file is written: the plan counts as one when it is not blank.
void postWrittenPlan(EventBus& bus, const std::string& sessionId, const std::string& plan);

} // namespace kestrune
