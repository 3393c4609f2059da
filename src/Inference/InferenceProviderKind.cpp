/*
 * Maps a provider choice to its stored text and its display texts, and lists the choices offered
 * on this system.
 */
#include "Inference/InferenceProviderKind.hpp"

#include "Inference/SystemOS.hpp"

namespace kestrune {

namespace {

// Listed in the enumerators' order. The provider store writes these strings to the defaults, so
// renaming the second would make an earlier saved choice load as zori.
constexpr std::array<std::string_view, 2> providerRawValues{"zori", "appleIntelligence"};

} // namespace

std::string_view rawValue(InferenceProviderKind kind) {
    return rawValueIn(providerRawValues, kind);
}

template <> std::optional<InferenceProviderKind> fromRawValue<InferenceProviderKind>(std::string_view text) {
    return caseIn<InferenceProviderKind>(providerRawValues, text);
}

std::string_view providerDisplayName(InferenceProviderKind kind) {
    // This and the two functions below test for zori alone, so a further enumerator would get the
    // Apple texts until each is extended.
    return kind == InferenceProviderKind::zori ? "Zori Build (vEZ)" : "Apple Intelligence";
}

std::string_view providerShortName(InferenceProviderKind kind) {
    return kind == InferenceProviderKind::zori ? "Zori" : "Apple";
}

std::string_view providerSymbolName(InferenceProviderKind kind) {
    return kind == InferenceProviderKind::zori ? "bolt.horizontal.circle" : "brain.head.profile";
}

std::vector<InferenceProviderKind> selectableProviderKinds() {
    if (SystemOS::isMacOS27OrLater()) {
        return {InferenceProviderKind::zori, InferenceProviderKind::appleIntelligence};
    }
    return {InferenceProviderKind::zori};
}

} // namespace kestrune
