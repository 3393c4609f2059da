/*
 * Hands the description to std::runtime_error, whose what() returns the same text.
 */
#include "Inference/BackendError.hpp"

namespace kestrune {

BackendError::BackendError(Kind kind, const std::string& description)
    : std::runtime_error(description), kind_(kind) {}

} // namespace kestrune
