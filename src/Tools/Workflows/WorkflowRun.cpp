/*
 * Names a run's phases and tells which ones end it; a paused run is not final.
 */
#include "Tools/Workflows/WorkflowRun.hpp"

namespace kestrune {

namespace {

// Must stay in the order of the Phase enumerators.
constexpr std::array<std::string_view, 5> phaseNames{"running", "paused", "completed", "failed", "stopped"};

} // namespace

bool isFinal(WorkflowRun::Phase phase) {
    using Phase = WorkflowRun::Phase;
    return phase == Phase::completed || phase == Phase::failed || phase == Phase::stopped;
}

std::string_view rawValue(WorkflowRun::Phase phase) {
    return rawValueIn(phaseNames, phase);
}

} // namespace kestrune
