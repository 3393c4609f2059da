#pragma once

#include <string>
#include <vector>

namespace kestrune {

// What one's own model server answered when asked for its models in this run: the ids as it gave
// them, in its order, none of them ranked the default.
struct ModelServerListing {
    enum class State {
        // Not asked yet.
        notAsked,
        // Asked; no answer yet.
        asking,
        // It answered with `ids` (possibly none).
        listed,
        // It gave no list (no answer, an error, a reply that is not a list).
        failed,
    };

    // The configured base asked, slashes trimmed; empty while the vendor's service is the base.
    std::string base;
    State state = State::notAsked;
    std::vector<std::string> ids;

    bool operator==(const ModelServerListing&) const = default;
};

} // namespace kestrune
