#pragma once

#include <stdexcept>

namespace kestrune {

// Errors the session manager shows as they stand. The session store throws `notFound` when a session
// folder to restore is gone.
struct SessionManagerError : std::runtime_error {
    enum class Kind { notFound };

    explicit SessionManagerError(Kind kind) : std::runtime_error(text(kind)), kind(kind) {}
    static const char* text(Kind kind) {
        switch (kind) {
        case Kind::notFound:
            return "Session not found";
        }
        return "";
    }

    Kind kind;
};

} // namespace kestrune
