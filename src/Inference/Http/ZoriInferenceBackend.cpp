/*
 * Adapts the shared HTTP client to the backend interface by moving each request into it, keeping
 * no state per call.
 */
#include "Inference/Http/ZoriInferenceBackend.hpp"

namespace kestrune {

ZoriInferenceBackend::ZoriInferenceBackend(std::shared_ptr<SamplerClient> sampler)
    : sampler_(std::move(sampler)) {}

InferenceProviderKind ZoriInferenceBackend::kind() const {
    return InferenceProviderKind::zori;
}

SampleStream ZoriInferenceBackend::stream(SampleRequest request) {
    return sampler_->stream(std::move(request));
}

} // namespace kestrune
