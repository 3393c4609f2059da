/*
 * Checks the texts a user or log sees for sampler errors, the exact spelling of the stored enum
 * values, and the names and list of providers. Raw values are matched with their case, so
 * "Responses" and "Zori" give no value.
 */
#include "Inference/InferenceBackend.hpp"
#include "Inference/InferenceProviderKind.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(SamplerError, DescriptionsShowTheFirstFourHundredCharactersOfTheBody) {
    const std::string body(1000, 'b');
    EXPECT_EQ(std::string(SamplerError::http(500, body).what()), "HTTP 500: " + std::string(400, 'b'));
    EXPECT_EQ(std::string(SamplerError::http(500, "").what()), "HTTP 500: ");
    std::string wide;
    for (int i = 0; i < 500; ++i) {
        wide += "\xC3\xA9";
    }
    auto description = std::string(SamplerError::http(400, wide).what());
    // The cut counts characters, not bytes: the letter takes two bytes, so 400 of them are the
    // first 800 bytes. A cut at 400 bytes would show half as much, and one at an odd count would
    // split a letter.
    EXPECT_EQ(description, "HTTP 400: " + wide.substr(0, 800));
    EXPECT_EQ(std::string(SamplerError::notAuthenticated().what()), "Not authenticated");
    EXPECT_EQ(std::string(SamplerError::invalidURL().what()), "Invalid API URL");
    EXPECT_EQ(std::string(SamplerError::emptyResponse().what()), "Empty response");
    EXPECT_EQ(std::string(SamplerError::cancelled().what()), "Cancelled");
}

TEST(RawValues, AreReadExactly) {
    EXPECT_EQ(fromRawValue<ApiBackend>("responses"), ApiBackend::responses);
    EXPECT_EQ(fromRawValue<ApiBackend>("chatCompletions"), ApiBackend::chatCompletions);
    EXPECT_FALSE(fromRawValue<ApiBackend>("Responses"));
    EXPECT_EQ(rawValue(ApiBackend::chatCompletions), "chatCompletions");
    EXPECT_EQ(rawValue(InferenceProviderKind::zori), "zori");
    EXPECT_EQ(fromRawValue<InferenceProviderKind>("zori"), InferenceProviderKind::zori);
    EXPECT_EQ(fromRawValue<InferenceProviderKind>("appleIntelligence"),
              InferenceProviderKind::appleIntelligence);
    EXPECT_FALSE(fromRawValue<InferenceProviderKind>("Zori"));
}

TEST(InferenceProviderKind, OnlyZoriIsSelectableWithoutTheOnDeviceFramework) {
    // The on-device kind is left out of the choices, yet its raw value and its names still
    // resolve, so a stored value can be read.
    EXPECT_EQ(selectableProviderKinds(), std::vector<InferenceProviderKind>{InferenceProviderKind::zori});
    EXPECT_EQ(providerDisplayName(InferenceProviderKind::zori), "Zori Build (vEZ)");
    EXPECT_EQ(providerShortName(InferenceProviderKind::appleIntelligence), "Apple");
    EXPECT_EQ(providerSymbolName(InferenceProviderKind::appleIntelligence), "brain.head.profile");
}

} // namespace
} // namespace kestrune
