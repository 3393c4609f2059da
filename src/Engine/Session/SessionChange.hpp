#pragma once

#include "Engine/Scrollback/Scrollback.hpp"

#include <cstdint>
#include <string>

namespace kestrune {

// One change of a session, as its change stream delivers it. A change carries no snapshot: on
// `full` the observer reads the session's stored snapshot again; a `streamPatch` is complete in
// itself. A missed patch does no harm, since the next one carries the whole card again.
struct SessionChange {
    enum class Kind {
        // Anything may have changed: read the stored snapshot again.
        full,
        // Only the one card `entry` and the activity line changed.
        streamPatch,
    };

    Kind kind = Kind::full;
    // Counts the session's changes of both kinds; never decreases. A new observer's first change is
    // `full` with the generation then current, which may equal the last one others received.
    std::uint64_t generation = 0;
    // streamPatch: the card to put in place of the card with the same id. Null for full.
    Scrollback::Card entry;
    // streamPatch: the activity line to show. Empty for full.
    std::string activityLine;

    static SessionChange full(std::uint64_t generation) { return {Kind::full, generation, nullptr, {}}; }
    static SessionChange streamPatch(std::uint64_t generation, Scrollback::Card entry,
                                     std::string activityLine) {
        return {Kind::streamPatch, generation, std::move(entry), std::move(activityLine)};
    }
};

} // namespace kestrune
