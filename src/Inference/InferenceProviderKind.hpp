#pragma once

#include "Model/Records/RawValue.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace kestrune {

// The user's choice of backend, stored by raw value.
enum class InferenceProviderKind { zori, appleIntelligence };

// The model identifier used for sessions on the on-device provider.
inline constexpr std::string_view appleIntelligenceModelId = "apple-intelligence";

std::string_view rawValue(InferenceProviderKind kind);
template <> std::optional<InferenceProviderKind> fromRawValue<InferenceProviderKind>(std::string_view text);
std::string_view providerDisplayName(InferenceProviderKind kind);
std::string_view providerShortName(InferenceProviderKind kind);
std::string_view providerSymbolName(InferenceProviderKind kind);
// The providers the user may pick on this system: the on-device one only where its framework exists.
std::vector<InferenceProviderKind> selectableProviderKinds();

} // namespace kestrune
