/*
 * Defines the interface's virtual destructor out of line, so backends can be destroyed through a
 * base pointer.
 */
#include "Inference/InferenceBackend.hpp"

namespace kestrune {

InferenceBackend::~InferenceBackend() = default;

} // namespace kestrune
