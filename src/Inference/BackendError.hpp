#pragma once

#include <stdexcept>
#include <string>

namespace kestrune {

// Why the router or a backend other than the HTTP client could not answer; what() is the text shown as
// it stands.
class BackendError : public std::runtime_error {
  public:
    enum class Kind {
        // The router has no backend for the request yet.
        notConfigured,
        // The on-device model cannot be used on this system or right now.
        unavailable,
        // The on-device model failed while answering.
        failed,
    };

    BackendError(Kind kind, const std::string& description);

    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

} // namespace kestrune
