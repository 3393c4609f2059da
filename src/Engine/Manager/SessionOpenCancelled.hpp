#pragma once

#include <stdexcept>

namespace kestrune {

// An open of a session that its caller cancelled (the user selected another one). Nothing of it
// stays: no actor is live, no subagent handler attached.
struct SessionOpenCancelled : std::runtime_error {
    SessionOpenCancelled() : std::runtime_error("Opening the session was cancelled") {}
};

} // namespace kestrune
