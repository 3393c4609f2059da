#pragma once

#include "Accounts/AuthCredentials.hpp"
#include "Accounts/AuthFile.hpp"
#include "Accounts/OAuthBrowserLogin.hpp"
#include "Model/Vendor/VendorCredentials.hpp"
#include "Platform/BoundedSecretStore.hpp"
#include "Platform/SecretStore.hpp"
#include "Support/Clock.hpp"
#include "Support/EventBus.hpp"
#include "Support/Generation.hpp"

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestrune {

// Payload of the token-refresh notification: a browser session is being renewed.
struct TokenRefreshNotice {
    bool isRefreshing = false;
};

// The one owner of the account credential in force: the VEZ_API_KEY variable, the browser session
// in auth.json or the API key in the keyring. Hands out access tokens, renewing an expiring
// session with at most one refresh in flight however many callers need it. The vendor's clients
// (model catalogue, model client, billing) see it as their VendorCredentials.
class AuthService : public VendorCredentials {
  public:
    static constexpr std::string_view tokenRefreshNotification = "Kestrune.authTokenRefresh";
    // Posted once the keyring answers a start-up read that outlived its deadline, whether it held a
    // key (now in force) or not.
    static constexpr std::string_view keyringAnsweredNotification = "Kestrune.authKeyringAnswered";
    static constexpr std::string_view keychainService = "com.orrisfieldllc.tamblewick";
    static constexpr std::string_view keychainAccount = "vez-api-key";
    static constexpr std::chrono::seconds signInTimeout{600};

    AuthService(std::shared_ptr<OAuthBrowserLogin> login, std::shared_ptr<SecretStore> secrets,
                std::shared_ptr<EventBus> events, std::shared_ptr<Clock> clock);

    std::optional<AuthCredentials> credentials() const;
    bool isRefreshingToken() const;
    bool isAuthenticated() const override;
    // The stored token as it is, never refreshed.
    std::optional<std::string> currentAccessToken() const;
    AccountSnapshot accountSnapshot() const;

    // Starts reading the keyring's API key, so load() finds it on its way: the deadline of a keyring
    // that does not answer then runs alongside the rest of start-up.
    void prefetchStoredAPIKey();
    // Start-up: the environment key, else the stored browser session (refreshed now when it is
    // about to expire), else the keyring's API key. A keyring that does not answer within its
    // deadline leaves the account signed out and waiting for it (isWaitingForKeyring): a late key is
    // put in force unless credentials were set meanwhile, and keyringAnsweredNotification goes out.
    void load();
    bool isWaitingForKeyring() const;
    // Re-reads the stored credentials (never the environment).
    void reloadCredentials();

    // A token fit to send. Throws AuthError, or what reading the stored credentials throws.
    std::string validAccessToken(bool forceRefresh = false);
    // validAccessToken for the vendor's clients: every failure is CredentialsUnavailable, and a failed
    // refresh keeps its own message.
    std::string bearerToken(bool forceRefresh = false) override;
    std::optional<BrowserIdentity> browserIdentity() const override;

    // Puts the key in force, cleaned as pasted keys are (cleanedAPIKey). Throws AuthError::emptyKey for
    // a blank key and AuthError::unsendableKey for one still holding a line break. When the keyring refuses
    // the key or does not answer in time, the key stays in force for this run and the keyring's reason is
    // returned.
    std::optional<std::string> saveAPIKey(std::string_view key);
    // Forgets the keyring key and every browser session in auth.json. Throws AuthFileError or file
    // errors when auth.json cannot be rewritten; the credentials then stay as they were.
    void signOut();
    // Runs the browser sign-in (up to ten minutes; `stop` cancels it). Throws what the sign-in throws.
    void signInWithBrowser(std::stop_token stop = {});

    std::optional<AuthCredentials> loadBrowserSession() const;
    // Absent when nothing (or only an empty text) is stored. Throws SecretStoreNotAnswering past the
    // keyring's deadline.
    std::optional<std::string> readStoredAPIKey();

  private:
    // `generation` is that of the credentials being refreshed: once they have been replaced (sign-out,
    // sign-in, a saved key), the refresh still answers its callers but stores and adopts nothing.
    std::string refreshSession(const AuthCredentials& credentials, const std::string& refreshToken,
                               std::uint64_t generation);
    // Every change of the credential in force except a refresh's own goes through here; a real change
    // supersedes a refresh in flight.
    void replaceCredentials(std::optional<AuthCredentials> credentials);
    // Replaces the credentials unless something else has replaced them since `generation`.
    bool adoptIfCurrent(const AuthCredentials& credentials, std::uint64_t generation);
    AuthFile authFile() const;
    void postRefreshNotice(bool isRefreshing);
    // The keyring's answer to a read that outlived its deadline (on the keyring's thread).
    void adoptLateSecret(const std::string& service, const std::string& account,
                         const std::optional<std::string>& secret);

    std::shared_ptr<OAuthBrowserLogin> login_;
    std::shared_ptr<EventBus> events_;
    std::shared_ptr<Clock> clock_;

    mutable std::mutex mutex_;
    std::optional<AuthCredentials> credentials_;
    // The refresh in flight, shared by every caller that needs it.
    std::optional<std::shared_future<std::string>> refresh_;
    bool isRefreshingToken_ = false;
    // Moves on with every change of the credential in force, under `mutex_` together with it.
    Generation generation_;
    // Start-up's keyring read outlived its deadline and no credential has been set since.
    bool waitingForKeyring_ = false;
    // Held while auth.json is changed for a sign-out or a refresh, so a refresh that checked it is still
    // current cannot store its session between a sign-out's removals.
    std::mutex storeMutex_;
    // Last, so its thread (which calls adoptLateSecret) stops before anything else goes.
    BoundedSecretStore keyring_;
};

} // namespace kestrune
