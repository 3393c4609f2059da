#pragma once

#include "Inference/InferenceProviderStore.hpp"
#include "Tools/Media/MediaGenClient.hpp"
#include "Tools/ToolResult.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestrune {

// The vendor's upgrade page, named when the account's tier refuses media generation.
inline constexpr std::string_view defaultUpgradePage = "https://vez.ai/diruzodaz?referrer=kestrune";

// What image_gen, image_edit and video_gen are made with.
struct MediaToolServices {
    std::shared_ptr<const MediaGenClient> client;
    std::shared_ptr<const DestinationCredentials> credentials;
    // The API base in force at the moment of a call.
    std::function<std::string()> apiBase;
    // The stored provider choice: media needs the vendor's provider, not the on-device one.
    std::shared_ptr<const InferenceProviderStore> providers;
    std::string upgradePage = std::string(defaultUpgradePage);
};

// One media request of a tool, after its arguments were checked. With the on-device provider chosen the
// answer is `providerRefusal` and nothing is sent. Success is `describe(path text)`; the tier refusal is
// `tierHint` followed by the upgrade page when the tool has such a hint, and any other error is a failed
// result with the error's text. None of these answers throws.
ToolResult runMediaRequest(const MediaToolServices& services, std::string_view providerRefusal,
                           const std::function<std::string(const std::string& apiBase)>& request,
                           const std::function<std::string(const std::string& path)>& describe,
                           std::optional<std::string_view> tierHint);

} // namespace kestrune
