#pragma once

#include "Accounts/AuthCredentials.hpp"
#include "Accounts/OAuthBrowserLogin.hpp"
#include "Support/Json.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrune {

// auth.json holds text that is not JSON.
struct AuthFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// auth.json: browser sessions, one entry per issuer and client ("<issuer>::<client id>"). Other
// programs sharing the agent home keep their own entries here, so every rewrite keeps what it
// does not own, and a file that cannot be read as JSON is never replaced.
class AuthFile {
  public:
    AuthFile(std::filesystem::path path, std::string issuer, std::string clientId);

    std::string builtInKey() const { return issuer_ + "::" + clientId_; }

    // Replaces this program's entry as a whole. The file is 0600 from creation.
    // Throws OAuthBrowserLogin::LoginError (persistFailed) when the file exists but cannot be read
    // or parsed, and file errors when it cannot be written.
    void persistSession(const OAuthBrowserLogin::Session& session) const;

    // This program's entry when it exists (only it is tried then), else any entry with a usable
    // "key". Never fails.
    std::optional<AuthCredentials> loadBrowserSession() const;

    // Remove entries; a file left empty is deleted. Rewrites keep the file's permissions.
    // Throw AuthFileError for a file that is not valid JSON, file errors when a rewrite fails.
    void removeEntry(const std::string& key) const;
    void removeBrowserSessionEntries() const;

  private:
    std::filesystem::path path_;
    std::string issuer_;
    std::string clientId_;
};

} // namespace kestrune
