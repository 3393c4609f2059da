#pragma once

#include <stdexcept>

namespace kestrune {

// Errors the session manager shows as they stand. The session store throws `notFound` when a session
// folder to restore is gone.
struct SessionManagerError : std::runtime_error {
    enum class Kind { notBootstrapped, notFound, invalidTitle };

    explicit SessionManagerError(Kind kind) : std::runtime_error(text(kind)), kind(kind) {}
    static const char* text(Kind kind) {
        switch (kind) {
        case Kind::notBootstrapped:
            return "Session manager not ready";
        case Kind::notFound:
            return "Session not found";
        case Kind::invalidTitle:
            return "Session title cannot be empty";
        }
        return "";
    }

    Kind kind;
};

} // namespace kestrune
