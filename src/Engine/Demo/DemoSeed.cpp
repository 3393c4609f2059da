/*
 * Builds a seed by copying a showcase blueprint field by field; a field left out here would keep
 * its declared default.
 */
#include "Engine/Demo/DemoSeed.hpp"

namespace kestrune {

DemoSeed DemoSeed::of(const DemoShowcase::SessionBlueprint& blueprint) {
    return {
        .pack = blueprint.pack,
        .title = blueprint.title,
        .state = blueprint.state,
        .activityLine = blueprint.activityLine,
        .pinned = blueprint.pinned,
        .archived = blueprint.archived,
        .contextTokens = blueprint.contextTokens,
    };
}

} // namespace kestrune
