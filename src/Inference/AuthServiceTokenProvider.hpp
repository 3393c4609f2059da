#pragma once

#include "Accounts/AuthService.hpp"
#include "Inference/AccessTokenProvider.hpp"

#include <memory>
#include <string>

namespace kestrune {

// The credentials service as the model client's token source. A failed session refresh keeps its own
// message, which the client shows as "Session expired"; every other failure means no usable credential.
class AuthServiceTokenProvider : public AccessTokenProvider {
  public:
    explicit AuthServiceTokenProvider(std::shared_ptr<AuthService> auth);

    std::string validAccessToken(bool forceRefresh) override;

  private:
    std::shared_ptr<AuthService> auth_;
};

} // namespace kestrune
