#pragma once

#include "Inference/Demo/DemoShowcase.hpp"
#include "Model/Records/AgentRuntimeState.hpp"

#include <cstdint>
#include <string>

namespace kestrune {

// What a showcase session is filled with: its blueprint without the id, the model (always the demo
// guide) and the age of its activity.
struct DemoSeed {
    DemoShowcase::ContentPack pack = DemoShowcase::ContentPack::featureGuide;
    std::string title;
    AgentRuntimeState state = AgentRuntimeState::idle;
    std::string activityLine;
    bool pinned = false;
    bool archived = false;
    std::int64_t contextTokens = 0;

    static DemoSeed of(const DemoShowcase::SessionBlueprint& blueprint);

    bool operator==(const DemoSeed&) const = default;
};

} // namespace kestrune
