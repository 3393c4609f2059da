#pragma once

#include "Support/Http.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestrune {

// What asking a server about a typed API base found, in words for the settings.
struct ChatEndpointFinding {
    enum class Kind {
        // A chat-completions endpoint answered (perhaps only asking for a key).
        found,
        // Neither the base nor the base with "/v1" has one.
        none,
        // The server could not be reached, or sends requests elsewhere.
        unreachable,
    };

    Kind kind = Kind::none;
    // What was found, or why nothing was.
    std::string text;
    // The base to store instead of the typed one: set when only the base with "/v1" answered.
    std::optional<std::string> betterBase;
    // The endpoint answered though no key and no password went with the ask: the server needs no
    // sign-in. False for one that asked for a key, and for one asked with a key, which proves nothing.
    bool answeredWithoutSignIn = false;

    bool operator==(const ChatEndpointFinding&) const = default;
};

// The checks behind the settings' "Check" of the API base URL: the typed text read as a base, then the
// server asked as requests will ask it, the base as typed first and with "/v1" after a 404 (the same
// order the model client follows).
namespace ChatEndpointCheck {

inline constexpr std::string_view keyPlaceInSettings = "Settings \u2192 Account \u2192 Enter API key\u2026";

// Posts a request that asks for nothing (no messages) to the base's chat completions and reads only the
// status: 404 or 405 means none there; 401 or 403 an endpoint that wants a key; a redirect, which the
// model client does not follow, is said as one; anything else is an endpoint. `token` goes as the bearer
// token when set. Blocks for at most about 20 s; a stop ends it at once as unreachable. Never throws for
// a usable `typed` base. `keyPlace` is where the user sets the key, for the words on a key refused or
// wanted.
ChatEndpointFinding probe(HttpClient& http, std::string_view typed, const std::optional<std::string>& token,
                          std::stop_token stop = {}, std::string_view keyPlace = keyPlaceInSettings);

// The finding when the model client already had to add "/v1" to `typed` for `answered` to answer.
ChatEndpointFinding answeredWithVersion(std::string_view typed, std::string_view answered);

} // namespace ChatEndpointCheck

} // namespace kestrune
