#pragma once

#include <stdexcept>

namespace kestrune {

// A JSON value that does not have the shape a record needs: a required key missing, a value of
// the wrong type, an unknown enumeration word or an unreadable date. The whole read fails.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace kestrune
