#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace kestrune {

// Why no bearer token could be had. A failed refresh carries the credentials service's message, which
// the model client shows; every other cause (no credential at all, ...) reads as "not authenticated".
struct AccessTokenUnavailable : std::runtime_error {
    explicit AccessTokenUnavailable(std::optional<std::string> refreshFailure = std::nullopt)
        : std::runtime_error(refreshFailure.value_or("No credentials")),
          refreshFailure(std::move(refreshFailure)) {}

    std::optional<std::string> refreshFailure;
};

// What the model client needs of the credentials service: a bearer token, refreshed on demand after the
// server refused the one it had.
class AccessTokenProvider {
  public:
    virtual ~AccessTokenProvider() = default;
    // Throws AccessTokenUnavailable.
    virtual std::string validAccessToken(bool forceRefresh) = 0;
};

} // namespace kestrune
