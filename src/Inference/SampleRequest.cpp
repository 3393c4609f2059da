/*
 * Converts ApiBackend to and from its text, both directions reading one table so they agree.
 */
#include "Inference/SampleRequest.hpp"

#include <array>

namespace kestrune {

namespace {

// Kept in the order of ApiBackend's enumerators.
constexpr std::array<std::string_view, 2> apiBackendRawValues{"chatCompletions", "responses"};

} // namespace

std::string_view rawValue(ApiBackend backend) {
    return rawValueIn(apiBackendRawValues, backend);
}

template <> std::optional<ApiBackend> fromRawValue<ApiBackend>(std::string_view text) {
    return caseIn<ApiBackend>(apiBackendRawValues, text);
}

} // namespace kestrune
