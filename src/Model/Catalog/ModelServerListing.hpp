#pragma once

#include <string>
#include <string_view>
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
    // Why no list came (State::failed), in words for the user; empty when nothing more is known.
    std::string failure;
    // It refused the ask for want of credentials (State::failed): a service to sign in to.
    bool asksForCredentials = false;

    bool operator==(const ModelServerListing&) const = default;
};

// What is known of the list, with the server named as `place` ("host:port"): "Asking … for its
// models…", "… lists no models", "… did not list its models: <why>"; empty once it listed some.
std::string listingStatus(const ModelServerListing& listing, std::string_view place);

} // namespace kestrune
