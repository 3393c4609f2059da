#pragma once

#include "Inference/BackendError.hpp"
#include "Inference/InferenceProviderKind.hpp"
#include "Inference/SampleEvent.hpp"
#include "Inference/SampleRequest.hpp"
#include "Inference/SamplerError.hpp"

namespace kestrune {

// Every backend: returns at once, does all work in its own producer, never fails at call time. A
// failure ends the stream with the error object itself.
class InferenceBackend {
  public:
    virtual ~InferenceBackend();
    virtual InferenceProviderKind kind() const = 0;
    virtual SampleStream stream(SampleRequest request) = 0;
};

} // namespace kestrune
