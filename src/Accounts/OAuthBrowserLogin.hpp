#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Clock.hpp"
#include "Support/Dates.hpp"
#include "Support/Http.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

// Browser sign-in: the OpenID Connect authorization-code flow with PKCE, the browser redirected to
// a one-shot loopback server; also the refresh grant that keeps a session alive.
class OAuthBrowserLogin {
  public:
    static constexpr std::string_view builtInIssuer = "https://auth.vez.ai";
    static constexpr std::string_view clientId = "5e7c2f90-4d3b-4a61-9c08-e2b7f1d6a345";
    static constexpr std::array<std::string_view, 10> scopes = {"openid",
                                                                "profile",
                                                                "email",
                                                                "offline_access",
                                                                "zori-cli:access",
                                                                "api:access",
                                                                "conversations:read",
                                                                "conversations:write",
                                                                "workspaces:read",
                                                                "workspaces:write"};
    static constexpr std::string_view referrer = "kestrune";

    struct Session {
        std::string accessToken;
        std::optional<std::string> refreshToken;
        std::optional<std::string> email;
        std::optional<std::string> userId;
        std::optional<std::string> firstName;
        std::optional<Date> expiresAt;
        Date createTime;

        bool operator==(const Session&) const = default;
    };

    // The token endpoint's answer.
    struct TokenBundle {
        std::string accessToken;
        std::optional<std::string> refreshToken;
        std::optional<std::string> idToken;
        std::optional<std::uint64_t> expiresIn;
    };

    struct Endpoints {
        std::string authorization;
        std::string token;
    };

    struct Pkce {
        std::string verifier;
        std::string challenge;
    };

    // what() is the text shown to the user.
    class LoginError : public std::runtime_error {
      public:
        enum class Kind {
            discoveryFailed,
            bindFailed,
            authDenied,
            tokenExchangeFailed,
            tokenRefreshFailed,
            persistFailed,
            cancelled,
            timedOut,
            missingCode
        };

        static LoginError discoveryFailed(const std::string& message);
        static LoginError bindFailed(const std::string& message);
        static LoginError authDenied(const std::string& message);
        static LoginError tokenExchangeFailed(const std::string& message);
        static LoginError tokenRefreshFailed(const std::string& message);
        static LoginError persistFailed(const std::string& message);
        static LoginError cancelled();
        static LoginError timedOut();
        static LoginError missingCode();

        Kind kind() const { return kind_; }

      private:
        LoginError(Kind kind, const std::string& description)
            : std::runtime_error(description), kind_(kind) {}

        Kind kind_;
    };

    // Shows the authorisation page to the user.
    using UrlOpener = std::function<void(const std::string& url)>;

    struct Options {
        std::string issuer = std::string(builtInIssuer);
        // How long the loopback server waits for a silent connection's request.
        std::chrono::milliseconds callbackReadTimeout{5000};
        // Where auth.json lies.
        ZoriPaths paths = ZoriPaths::fromEnvironment();
    };

    OAuthBrowserLogin(std::shared_ptr<HttpClient> http, std::shared_ptr<Clock> clock, UrlOpener opener,
                      Options options);
    // The vendor's identity provider, the system browser and the real clock.
    explicit OAuthBrowserLogin(std::shared_ptr<HttpClient> http);

    // The issuer this program signs in with; with the client id it forms the key of its entry
    // in auth.json.
    const std::string& issuer() const { return options_.issuer; }
    std::string authFileKey() const;
    std::filesystem::path authFilePath() const { return options_.paths.authFile(); }

    // The whole sign-in; the session is stored in auth.json before it is returned. A stop request
    // ends the wait for the browser with LoginError::cancelled. Throws LoginError, HttpError,
    // Json parse errors and file errors.
    Session login(std::chrono::milliseconds timeout, std::stop_token stop = {}) const;

    Endpoints discover(const std::string& issuer) const;
    TokenBundle exchangeCode(const std::string& tokenEndpoint, const std::string& code,
                             const std::string& redirectUri, const std::string& verifier) const;
    TokenBundle refreshTokens(const std::string& tokenEndpoint, const std::string& refreshToken,
                              const std::string& clientId, const std::optional<std::string>& principalType,
                              const std::optional<std::string>& principalId) const;
    // Writes the session as this program's entry of auth.json, keeping every other entry.
    void persistSession(const Session& session) const;

    // `now` plus a token lifetime; lifetimes beyond a century count as a century, so the date
    // cannot overflow.
    static Date expiryAfter(Date now, std::uint64_t lifetimeSeconds);

    static Pkce makePKCE();
    // Only letters, digits and "-._~" stay as they are; a space becomes %20.
    static std::string formURLEncoded(const std::vector<std::pair<std::string, std::string>>& fields);

  private:
    TokenBundle requestTokens(const std::string& tokenEndpoint,
                              const std::vector<std::pair<std::string, std::string>>& fields,
                              LoginError (*failure)(const std::string&)) const;
    std::string authorizationUrl(const std::string& endpoint, const std::string& redirectUri,
                                 const Pkce& pkce, const std::string& state, const std::string& nonce) const;
    Session sessionFromBundle(const TokenBundle& bundle) const;

    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<Clock> clock_;
    UrlOpener opener_;
    Options options_;
};

} // namespace kestrune
