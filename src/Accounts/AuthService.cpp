#include "Accounts/AuthService.hpp"

#include "Accounts/AuthError.hpp"
#include "Accounts/JwtClaims.hpp"
#include "Model/ZoriPaths.hpp"
#include "Support/Log.hpp"
#include "Support/Text.hpp"

#include <cstdlib>

namespace kestrune {

namespace {

constexpr std::string_view logTag = "auth";

std::optional<std::string> environmentKey() {
    const char* value = std::getenv("VEZ_API_KEY");
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

AuthService::AuthService(std::shared_ptr<OAuthBrowserLogin> login, std::shared_ptr<SecretStore> secrets,
                         std::shared_ptr<EventBus> events, std::shared_ptr<Clock> clock)
    : login_(std::move(login)), secrets_(std::move(secrets)), events_(std::move(events)),
      clock_(std::move(clock)) {}

std::optional<AuthCredentials> AuthService::credentials() const {
    std::lock_guard lock(mutex_);
    return credentials_;
}

bool AuthService::isRefreshingToken() const {
    std::lock_guard lock(mutex_);
    return isRefreshingToken_;
}

bool AuthService::isAuthenticated() const {
    std::lock_guard lock(mutex_);
    return credentials_.has_value();
}

std::optional<std::string> AuthService::currentAccessToken() const {
    std::lock_guard lock(mutex_);
    if (!credentials_)
        return std::nullopt;
    return credentials_->accessToken;
}

AccountSnapshot AuthService::accountSnapshot() const {
    auto current = credentials();
    if (!current)
        return {};
    AccountSnapshot snapshot;
    snapshot.isSignedIn = true;
    snapshot.email = current->email;
    snapshot.userId = current->userId;
    snapshot.source = current->source;
    snapshot.expiresAt = current->expiresAt ? current->expiresAt : jwtExpiry(current->accessToken);
    return snapshot;
}

void AuthService::load() {
    if (auto key = environmentKey()) {
        std::lock_guard lock(mutex_);
        credentials_ = AuthCredentials::key(*key, AuthCredentials::Source::environment);
        return;
    }
    if (auto session = loadBrowserSession()) {
        {
            std::lock_guard lock(mutex_);
            credentials_ = *session;
        }
        if (session->needsRefresh(clock_->now())) {
            // A failed refresh leaves the stored session in force; the next caller tries again.
            try {
                validAccessToken(true);
            } catch (const std::exception&) {
            }
        }
        return;
    }
    if (auto key = readStoredAPIKey()) {
        std::lock_guard lock(mutex_);
        credentials_ = AuthCredentials::key(*key, AuthCredentials::Source::apiKey);
    }
}

void AuthService::reloadCredentials() {
    std::optional<AuthCredentials> found = loadBrowserSession();
    if (!found) {
        if (auto key = readStoredAPIKey())
            found = AuthCredentials::key(*key, AuthCredentials::Source::apiKey);
    }
    std::lock_guard lock(mutex_);
    credentials_ = std::move(found);
}

std::string AuthService::validAccessToken(bool forceRefresh) {
    if (!isAuthenticated())
        reloadCredentials();

    std::promise<std::string> started;
    std::shared_future<std::string> pending;
    AuthCredentials copy;
    bool postStart = false;
    {
        // Deciding, joining and starting happen under one lock, so two callers can never both
        // start a refresh, and a caller never refreshes credentials a finished refresh replaced.
        std::lock_guard lock(mutex_);
        if (!credentials_)
            throw AuthError::notAuthenticated();
        copy = *credentials_;
        if (copy.source != AuthCredentials::Source::session)
            return copy.accessToken;
        if (!forceRefresh && !copy.needsRefresh(clock_->now()))
            return copy.accessToken;
        if (copy.refreshToken && !copy.refreshToken->empty()) {
            if (refresh_) {
                pending = *refresh_;
            } else {
                refresh_ = started.get_future().share();
                postStart = !isRefreshingToken_;
                isRefreshingToken_ = true;
            }
        }
    }
    if (!copy.refreshToken || copy.refreshToken->empty()) {
        logError("Session expired and no refresh_token — re-login required", logTag);
        throw AuthError::sessionExpired();
    }
    if (pending.valid())
        return pending.get();

    if (postStart)
        postRefreshNotice(true);
    std::exception_ptr failure;
    std::string token;
    try {
        token = refreshSession(copy, *copy.refreshToken);
        started.set_value(token);
    } catch (...) {
        failure = std::current_exception();
        started.set_exception(failure);
    }
    bool postEnd = false;
    {
        std::lock_guard lock(mutex_);
        refresh_.reset();
        postEnd = isRefreshingToken_;
        isRefreshingToken_ = false;
    }
    if (postEnd)
        postRefreshNotice(false);
    if (failure)
        std::rethrow_exception(failure);
    return token;
}

std::string AuthService::refreshSession(const AuthCredentials& credentials, const std::string& refreshToken) {
    std::string issuer = credentials.oidcIssuer.value_or(login_->issuer());
    std::string clientId = credentials.oidcClientId.value_or(std::string(OAuthBrowserLogin::clientId));
    std::optional<std::string> principalType = credentials.principalType.value_or("User");
    std::optional<std::string> principalId =
        credentials.principalId ? credentials.principalId : credentials.userId;
    try {
        auto endpoints = login_->discover(issuer);
        auto bundle =
            login_->refreshTokens(endpoints.token, refreshToken, clientId, principalType, principalId);

        std::optional<Json> claims;
        if (bundle.idToken && !bundle.idToken->empty())
            claims = jwtClaims(*bundle.idToken);
        if (!claims)
            claims = jwtClaims(bundle.accessToken);
        auto claim = [&claims](const char* name) {
            return claims ? jsonOptionalString(*claims, name) : std::nullopt;
        };

        Date now = clock_->now();
        OAuthBrowserLogin::Session session;
        session.accessToken = bundle.accessToken;
        session.refreshToken = bundle.refreshToken ? bundle.refreshToken : std::optional(refreshToken);
        session.email = credentials.email ? credentials.email : claim("email");
        session.userId = principalId;
        if (!session.userId)
            session.userId = claim("sub");
        if (!session.userId)
            session.userId = claim("principal_id");
        session.firstName = claim("given_name");
        if (bundle.expiresIn)
            session.expiresAt = OAuthBrowserLogin::expiryAfter(now, *bundle.expiresIn);
        session.createTime = now;
        login_->persistSession(session);

        AuthCredentials renewed;
        renewed.accessToken = session.accessToken;
        renewed.refreshToken = session.refreshToken;
        renewed.expiresAt = session.expiresAt;
        renewed.email = session.email ? session.email : credentials.email;
        renewed.userId = session.userId ? session.userId : credentials.userId;
        renewed.source = AuthCredentials::Source::session;
        renewed.oidcIssuer = issuer;
        renewed.oidcClientId = clientId;
        renewed.principalType = credentials.principalType.value_or("User");
        renewed.principalId = session.userId            ? session.userId
                              : credentials.principalId ? credentials.principalId
                                                        : credentials.userId;
        std::lock_guard lock(mutex_);
        credentials_ = renewed;
        return renewed.accessToken;
    } catch (const std::exception& error) {
        logError(std::string("OIDC refresh failed: ") + error.what(), logTag);
        // Another program sharing auth.json may have renewed the session meanwhile.
        auto stored = loadBrowserSession();
        if (stored && stored->accessToken != credentials.accessToken &&
            !stored->isNearExpiry(clock_->now())) {
            std::lock_guard lock(mutex_);
            credentials_ = *stored;
            return stored->accessToken;
        }
        throw AuthError::refreshFailed(error.what());
    }
}

void AuthService::saveAPIKey(std::string_view key) {
    std::string cleaned = trimmed(key);
    if (cleaned.empty())
        throw AuthError::emptyKey();
    // The keyring replaces the old item in one step, so a refused key leaves the old one usable.
    secrets_->store(std::string(keychainService), std::string(keychainAccount), cleaned);
    std::lock_guard lock(mutex_);
    credentials_ = AuthCredentials::key(cleaned, AuthCredentials::Source::apiKey);
}

void AuthService::signOut() {
    secrets_->remove(std::string(keychainService), std::string(keychainAccount));
    AuthFile file = authFile();
    file.removeEntry(file.builtInKey());
    file.removeBrowserSessionEntries();
    std::lock_guard lock(mutex_);
    credentials_.reset();
}

void AuthService::signInWithBrowser(std::stop_token stop) {
    auto session = login_->login(signInTimeout, stop);
    AuthCredentials signedIn;
    signedIn.accessToken = session.accessToken;
    signedIn.refreshToken = session.refreshToken;
    signedIn.email = session.email;
    signedIn.userId = session.userId;
    signedIn.expiresAt = session.expiresAt;
    signedIn.source = AuthCredentials::Source::session;
    signedIn.oidcIssuer = login_->issuer();
    signedIn.oidcClientId = std::string(OAuthBrowserLogin::clientId);
    signedIn.principalType = "User";
    signedIn.principalId = session.userId;
    std::lock_guard lock(mutex_);
    credentials_ = signedIn;
}

std::optional<AuthCredentials> AuthService::loadBrowserSession() const {
    return authFile().loadBrowserSession();
}

std::optional<std::string> AuthService::readStoredAPIKey() const {
    auto key = secrets_->read(std::string(keychainService), std::string(keychainAccount));
    // An empty stored key would be sent as a bare "Bearer "; it is no key at all.
    if (!key || key->empty())
        return std::nullopt;
    return key;
}

AuthFile AuthService::authFile() const {
    return AuthFile(ZoriPaths::authFile(), login_->issuer(), std::string(OAuthBrowserLogin::clientId));
}

void AuthService::postRefreshNotice(bool isRefreshing) {
    events_->post(std::string(tokenRefreshNotification), TokenRefreshNotice{isRefreshing});
}

} // namespace kestrune
