/*
 * Holds the credential in force and hands out its token, renewing browser sessions when due.
 * Loading tries the environment, then auth.json, then the keyring. credentials_ is guarded by
 * mutex_, and generation_ advances when another credential takes over, so a refresh that began
 * earlier cannot overwrite it. validAccessToken lets parallel callers share one refresh, which
 * refreshSession carries out without holding mutex_. storeMutex_ keeps a refresh's write to
 * auth.json apart from sign-out's removals, and is taken before mutex_ where both are held.
 */
#include "Accounts/AuthService.hpp"

#include "Accounts/APIKeyText.hpp"
#include "Accounts/AuthError.hpp"
#include "Accounts/JwtClaims.hpp"
#include "Accounts/TypedKeyCredentials.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Files.hpp"
#include "Support/Log.hpp"
#include "Support/Text.hpp"

#include <cstdlib>
#include <utility>

namespace kestrune {

namespace {

constexpr std::string_view authLogTag = "auth";

// A variable holding only blanks names no key, as an empty one does.
std::optional<std::string> environmentKey() {
    std::optional<std::string> key = environmentValue("VEZ_API_KEY");
    if (!key)
        return std::nullopt;
    std::string cleaned = cleanedAPIKey(*key);
    return cleaned.empty() ? std::nullopt : std::optional(std::move(cleaned));
}

// Why the credential in force is not sent, and where to mend it; never the key itself.
std::string unsendableWords(AuthCredentials::Source source, const std::string& fault) {
    switch (source) {
    case AuthCredentials::Source::environment:
        return "The key in VEZ_API_KEY holds " + fault +
               ", so it is not sent. Set VEZ_API_KEY to the key alone, on one line.";
    case AuthCredentials::Source::apiKey:
        return "The stored API key holds " + fault +
               ", so it is not sent. Enter it again in Settings \u2192 Account \u2192 Enter API key\u2026";
    case AuthCredentials::Source::session:
        break;
    }
    return "The browser session's token holds " + fault + ", so it is not sent. Sign in with browser again.";
}

// A signed-in or renewed browser session as the credential in force; its user id is also the
// principal id sent with the next refresh.
AuthCredentials sessionCredentials(const OAuthBrowserLogin::Session& session, std::string issuer,
                                   std::string clientId, std::string principalType) {
    AuthCredentials credentials;
    credentials.accessToken = session.accessToken;
    credentials.refreshToken = session.refreshToken;
    credentials.email = session.email;
    credentials.userId = session.userId;
    credentials.expiresAt = session.expiresAt;
    credentials.source = AuthCredentials::Source::session;
    credentials.oidcIssuer = std::move(issuer);
    credentials.oidcClientId = std::move(clientId);
    credentials.principalType = std::move(principalType);
    credentials.principalId = session.userId;
    return credentials;
}

} // namespace

// The keyring's callback captures this, so the service must stay at its address and outlive any
// call the keyring can still make.
AuthService::AuthService(std::shared_ptr<OAuthBrowserLogin> login, std::shared_ptr<SecretStore> secrets,
                         std::shared_ptr<EventBus> events, std::shared_ptr<Clock> clock)
    : login_(std::move(login)), events_(std::move(events)), clock_(std::move(clock)),
      keyring_(
          std::move(secrets), clock_,
          [this](const std::string& service, const std::string& account,
                 const std::optional<std::string>& secret) { adoptLateSecret(service, account, secret); }) {}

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

// Gives the token as it stands, expired or not; validAccessToken is the one that checks and
// renews.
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
    // A session without a recorded expiry shows the one its token carries, if any.
    snapshot.expiresAt = current->expiresAt ? current->expiresAt : jwtExpiry(current->accessToken);
    return snapshot;
}

void AuthService::load() {
    // A key in the environment ends the search, so neither auth.json nor the keyring is read and a
    // stored session stays out of use.
    if (auto key = environmentKey()) {
        replaceCredentials(AuthCredentials::key(*key, AuthCredentials::Source::environment));
        return;
    }
    if (auto session = loadBrowserSession()) {
        replaceCredentials(*session);
        if (session->needsRefresh(clock_->now())) {
            // A failed refresh leaves the stored session in force; the next caller tries again.
            try {
                // The session is already in force at this point, which the refresh needs: it works
                // on credentials_ and its generation.
                validAccessToken(true);
            } catch (const std::exception&) {
            }
        }
        return;
    }
    std::optional<std::string> key;
    try {
        key = readStoredAPIKey();
    } catch (const SecretStoreNotAnswering&) {
        std::lock_guard lock(mutex_);
        // The flag lets adoptLateSecret take the answer when it comes. It stays false if a
        // credential is already in force, as there is then nothing to wait for.
        waitingForKeyring_ = !credentials_;
        return;
    }
    // Finding no key leaves credentials_ alone, unlike reloadCredentials, which clears them when
    // it finds nothing.
    if (key)
        replaceCredentials(AuthCredentials::key(*key, AuthCredentials::Source::apiKey));
}

void AuthService::prefetchStoredAPIKey() {
    keyring_.prefetch(std::string(keychainService), std::string(keychainAccount));
}

bool AuthService::isWaitingForKeyring() const {
    std::lock_guard lock(mutex_);
    return waitingForKeyring_;
}

void AuthService::adoptLateSecret(const std::string& service, const std::string& account,
                                  const std::optional<std::string>& secret) {
    if (service != keychainService || account != keychainAccount)
        return;
    {
        std::lock_guard lock(mutex_);
        // Taking the flag and clearing it in one step lets only the first answer count.
        // replaceCredentials clears it too, so an answer arriving after a sign-in or sign-out is
        // dropped.
        if (!std::exchange(waitingForKeyring_, false))
            return;
        const std::string key = secret ? cleanedAPIKey(*secret) : std::string();
        if (!key.empty() && !credentials_) {
            credentials_ = AuthCredentials::key(key, AuthCredentials::Source::apiKey);
            generation_.next();
        }
    }
    // Posted even when the answer held no key, because the waiting is over either way. The lock is
    // released first, so that a handler calling back into the service does not meet a lock its own
    // thread holds.
    events_->post(std::string(keyringAnsweredNotification), {});
}

// Session first, then keyring, without a look at the environment. If the keyring read throws, the
// credentials in force stay unchanged, since they are replaced only at the end.
void AuthService::reloadCredentials() {
    std::optional<AuthCredentials> found = loadBrowserSession();
    if (!found) {
        if (auto key = readStoredAPIKey())
            found = AuthCredentials::key(*key, AuthCredentials::Source::apiKey);
    }
    replaceCredentials(std::move(found));
}

void AuthService::replaceCredentials(std::optional<AuthCredentials> credentials) {
    std::lock_guard lock(mutex_);
    // Credentials set or read since leave nothing for a late keyring answer to decide.
    waitingForKeyring_ = false;
    // Re-reading the same session is no change: a refresh of it in flight must still store its
    // result, or a rotated refresh token would be lost.
    if (credentials == credentials_)
        return;
    credentials_ = std::move(credentials);
    generation_.next();
}

// Stores a refresh's result only if no other credential took over meanwhile: a refresh begun at
// generation 5 is turned away once a sign-out has moved it to 6. The generation is not advanced
// here, as the result continues the same session.
bool AuthService::adoptIfCurrent(const AuthCredentials& credentials, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!generation_.isCurrent(generation))
        return false;
    credentials_ = credentials;
    return true;
}

// Returns a token fit to send, or throws. The caller that starts a refresh runs it on its own
// thread, and others arriving meanwhile block on the shared future. forceRefresh renews a session
// that is not yet due.
std::string AuthService::validAccessToken(bool forceRefresh) {
    if (!isAuthenticated())
        reloadCredentials();

    std::promise<std::string> started;
    std::shared_future<std::string> pending;
    AuthCredentials copy;
    std::uint64_t generation = 0;
    bool postStart = false;
    {
        // Deciding, joining and starting happen under one lock, so two callers can never both
        // start a refresh, and a caller never refreshes credentials a finished refresh replaced.
        std::lock_guard lock(mutex_);
        if (!credentials_)
            throw AuthError::notAuthenticated();
        // The copy and its generation are taken together, so the refresh can run without the lock
        // and later tell whether it is still wanted.
        copy = *credentials_;
        generation = generation_.current();
        // Tested before the source is looked at, so a session token with a line break is refused
        // just as a key is.
        if (const std::optional<std::string> fault = apiKeyFault(copy.accessToken))
            throw AuthError::unsendableKey(unsendableWords(copy.source, *fault));
        // A key cannot be renewed, so forceRefresh makes no difference to it.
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
        logError("Session expired and no refresh_token — re-login required", authLogTag);
        throw AuthError::sessionExpired();
    }
    // A joiner gets the starter's token, or the same exception if the refresh failed.
    if (pending.valid())
        return pending.get();

    // Whatever happens from here on, the joiners get an answer and the service goes back to idle:
    // a refresh left marked as running would park every later caller on it for good.
    std::exception_ptr failure;
    std::string token;
    try {
        if (postStart)
            postRefreshNotice(true);
        token = refreshSession(copy, *copy.refreshToken, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    // The promise is answered before refresh_ is cleared, so a caller arriving in between joins a
    // finished refresh and returns at once. One arriving after the clearing decides afresh from
    // credentials_, which a successful refresh has already updated.
    if (failure)
        started.set_exception(failure);
    else
        started.set_value(token);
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

std::string AuthService::bearerToken(bool forceRefresh) {
    // The AuthError handler must come before the general one, which would otherwise catch it and
    // lose the kind. A failed refresh passes on its bare message as well, and an unsendable key
    // keeps a form of its own.
    try {
        return validAccessToken(forceRefresh);
    } catch (const AuthError& error) {
        if (error.kind() == AuthError::Kind::refreshFailed)
            throw CredentialsUnavailable(error.what(), error.refreshMessage());
        if (error.kind() == AuthError::Kind::unsendableKey)
            throw CredentialsUnavailable::unsendable(error.what());
        throw CredentialsUnavailable(error.what());
    } catch (const std::exception& error) {
        // A credential store that cannot be read leaves no token either.
        throw CredentialsUnavailable(error.what());
    }
}

// Only a browser session has an identity here; a missing user id or email becomes an empty string.
std::optional<BrowserIdentity> AuthService::browserIdentity() const {
    auto current = credentials();
    if (!current || current->source != AuthCredentials::Source::session)
        return std::nullopt;
    return BrowserIdentity{current->userId.value_or(""), current->email.value_or("")};
}

std::string AuthService::refreshSession(const AuthCredentials& credentials, const std::string& refreshToken,
                                        std::uint64_t generation) {
    // The session's own issuer and client come first, because its refresh token belongs to them
    // and may have been read from another program's entry.
    std::string issuer = credentials.oidcIssuer.value_or(login_->issuer());
    std::string clientId = credentials.oidcClientId.value_or(std::string(OAuthBrowserLogin::clientId));
    std::string principalType = credentials.principalType.value_or("User");
    std::optional<std::string> principalId =
        credentials.principalId ? credentials.principalId : credentials.userId;
    try {
        auto endpoints = login_->discover(issuer);
        auto bundle =
            login_->refreshTokens(endpoints.token, refreshToken, clientId, principalType, principalId);

        std::optional<Json> claims;
        if (bundle.idToken && !bundle.idToken->empty())
            claims = jwtClaims(*bundle.idToken);
        // The ID token is the first choice for claims; the access token serves when there is none
        // or it cannot be decoded.
        if (!claims)
            claims = jwtClaims(bundle.accessToken);
        auto claim = [&claims](const char* name) { return claimString(claims, name); };

        Date now = clock_->now();
        OAuthBrowserLogin::Session session;
        session.accessToken = bundle.accessToken;
        // A reply without a new refresh token means the old one still holds, so it is carried
        // over; dropping it would end the session at the next expiry.
        session.refreshToken = bundle.refreshToken ? bundle.refreshToken : std::optional(refreshToken);
        session.email = credentials.email ? credentials.email : claim("email");
        // A known principal id is kept, and the claims are asked only without one: "sub" first,
        // then "principal_id".
        session.userId = principalId;
        if (!session.userId)
            session.userId = claim("sub");
        if (!session.userId)
            session.userId = claim("principal_id");
        session.firstName = claim("given_name");
        // Without a stated lifetime the expiry stays empty, and needsRefresh goes by the token's
        // own.
        if (bundle.expiresIn)
            session.expiresAt = OAuthBrowserLogin::expiryAfter(now, *bundle.expiresIn);
        session.createTime = now;
        AuthCredentials renewed = sessionCredentials(session, issuer, clientId, principalType);
        {
            // Sign-out holds this mutex until the credentials are cleared. A refresh therefore
            // either writes first and has its entry removed, or finds its generation outdated and
            // writes nothing, so it cannot bring back a removed session. Its callers still get the
            // renewed token.
            std::lock_guard storing(storeMutex_);
            if (!generation_.isCurrent(generation))
                return renewed.accessToken;
            login_->persistSession(session);
        }
        // The generation is checked again inside, since another credential may have taken over
        // after storeMutex_ was released.
        adoptIfCurrent(renewed, generation);
        return renewed.accessToken;
    } catch (const std::exception& error) {
        logError(std::string("OIDC refresh failed: ") + error.what(), authLogTag);
        // Another program sharing auth.json may have renewed the session meanwhile.
        auto stored = loadBrowserSession();
        // The stored session is taken only if it differs from the one that failed, has at least a
        // minute left where its expiry is known, and no other credential took over. One with 30
        // seconds left is passed over, and the refresh error stands.
        if (stored && stored->accessToken != credentials.accessToken &&
            !stored->isNearExpiry(clock_->now()) && adoptIfCurrent(*stored, generation))
            return stored->accessToken;
        throw AuthError::refreshFailed(error.what());
    }
}

// Returns nothing when the key was stored, or the keyring's message when it was not; in both cases
// the key is in force. An empty or unsendable key throws before anything changes.
std::optional<std::string> AuthService::saveAPIKey(std::string_view key) {
    std::string cleaned = cleanedAPIKey(key);
    if (cleaned.empty())
        throw AuthError::emptyKey();
    if (const std::optional<std::string> refusal = typedKeyRefusal(cleaned))
        throw AuthError::unsendableKey(*refusal);
    // The keyring replaces the old item in one step, so a refused key leaves the old one stored for
    // the next run; this run uses the new one.
    std::optional<std::string> refusal;
    try {
        keyring_.store(std::string(keychainService), std::string(keychainAccount), cleaned);
    } catch (const SecretStoreError& error) {
        logError(std::string("API key not stored: ") + error.what(), authLogTag);
        refusal = error.what();
    }
    replaceCredentials(AuthCredentials::key(cleaned, AuthCredentials::Source::apiKey));
    return refusal;
}

// The credentials are cleared last, so an exception from an earlier step leaves them in force.
void AuthService::signOut() {
    keyring_.remove(std::string(keychainService), std::string(keychainAccount));
    std::lock_guard storing(storeMutex_);
    AuthFile file = authFile();
    // The built-in entry is removed by name whatever it holds; the sweep after it finds other
    // programs' sessions by their shape.
    file.removeEntry(file.builtInKey());
    file.removeBrowserSessionEntries();
    replaceCredentials(std::nullopt);
}

void AuthService::signInWithBrowser(std::stop_token stop) {
    // An exception from the login leaves the credentials in force as they were.
    auto session = login_->login(signInTimeout, stop);
    replaceCredentials(
        sessionCredentials(session, login_->issuer(), std::string(OAuthBrowserLogin::clientId), "User"));
}

std::optional<AuthCredentials> AuthService::loadBrowserSession() const {
    return authFile().loadBrowserSession();
}

std::optional<std::string> AuthService::readStoredAPIKey() {
    auto stored = keyring_.read(std::string(keychainService), std::string(keychainAccount));
    // An empty stored key would be sent as a bare "Bearer "; it is no key at all.
    std::string key = stored ? cleanedAPIKey(*stored) : std::string();
    if (key.empty())
        return std::nullopt;
    return key;
}

// Path, issuer and client come from the login each time, so loading, refreshing and signing out
// agree on the file and the entry's name.
AuthFile AuthService::authFile() const {
    return AuthFile(login_->authFilePath(), login_->issuer(), std::string(OAuthBrowserLogin::clientId));
}

void AuthService::postRefreshNotice(bool isRefreshing) {
    events_->post(std::string(tokenRefreshNotification), TokenRefreshNotice{isRefreshing});
}

} // namespace kestrune
