/*
 * Signs a user in through the browser with the OAuth authorization code flow and PKCE, and renews
 * tokens. A login looks up the endpoints, starts the local callback server, opens the
 * authorization URL and waits for a redirect, a timeout or a cancellation. It then checks the
 * returned state, exchanges the code for tokens, builds a session from them and saves it. The
 * redirect address and the PKCE verifier made at the start must reach the exchange unchanged. Code
 * exchange and refresh share one request routine and differ in their form fields and the error
 * they raise.
 */
#include "Accounts/OAuthBrowserLogin.hpp"

#include "Accounts/AuthFile.hpp"
#include "Accounts/BrowserOpener.hpp"
#include "Accounts/JwtClaims.hpp"
#include "Accounts/LoopbackCallbackServer.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Vendor/ClientIdentity.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Support/Base64.hpp"
#include "Support/CryptoLibrary.hpp"
#include "Support/Random.hpp"
#include "Support/Task.hpp"
#include "Support/UrlEncoding.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>
#include <atomic>

namespace kestrune {

using LoginError = OAuthBrowserLogin::LoginError;

// These factories pair a kind that code can test with a text for the user. The argument is only
// the detail after the colon: "HTTP 404" reads "Could not reach sign-in service: HTTP 404".
LoginError LoginError::discoveryFailed(const std::string& message) {
    return {Kind::discoveryFailed, "Could not reach sign-in service: " + message};
}
LoginError LoginError::bindFailed(const std::string& message) {
    return {Kind::bindFailed, "Could not start local callback server: " + message};
}
LoginError LoginError::authDenied(const std::string& message) {
    return {Kind::authDenied, "Access denied: " + message};
}
LoginError LoginError::tokenExchangeFailed(const std::string& message) {
    return {Kind::tokenExchangeFailed, "Token exchange failed: " + message};
}
LoginError LoginError::tokenRefreshFailed(const std::string& message) {
    return {Kind::tokenRefreshFailed, "Session refresh failed: " + message};
}
LoginError LoginError::persistFailed(const std::string& message) {
    return {Kind::persistFailed, "Could not save credentials: " + message};
}
LoginError LoginError::cancelled() {
    return {Kind::cancelled, "Sign-in was cancelled"};
}
// The ten minutes are fixed in the text, so a change of the login timeout has to be made here too.
LoginError LoginError::timedOut() {
    return {Kind::timedOut, "Sign-in timed out after 10 minutes. Try again."};
}
LoginError LoginError::missingCode() {
    return {Kind::missingCode, "No authorization code received"};
}

namespace {

constexpr std::chrono::seconds discoveryTimeout{15};
constexpr std::chrono::seconds tokenTimeout{20};

// Reads any JSON number as whole seconds: 3599.9 gives 3599. A negative number or a string such as
// "3600" gives nothing, and the session then has no expiry.
std::optional<std::uint64_t> lifetimeSeconds(const Json& value) {
    // Tested first because is_number_integer is true of unsigned numbers as well, and one above
    // the signed range would read as negative there and be dropped.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer())
        return value.get<std::int64_t>() < 0 ? std::nullopt : std::optional(value.get<std::uint64_t>());
    if (value.is_number_float()) {
        // The upper bound below is 2 to the power of 64, the first value that no longer fits;
        // converting it would be undefined. The negated comparison also catches NaN.
        double seconds = value.get<double>();
        // A negative or absurd lifetime has no sound unsigned reading.
        if (!(seconds >= 0) || seconds >= 18446744073709551616.0)
            return std::nullopt;
        return static_cast<std::uint64_t>(seconds);
    }
    return std::nullopt;
}

} // namespace

OAuthBrowserLogin::OAuthBrowserLogin(std::shared_ptr<HttpClient> http, std::shared_ptr<Clock> clock,
                                     UrlOpener opener, Options options)
    : http_(std::move(http)), clock_(std::move(clock)), opener_(std::move(opener)),
      options_(std::move(options)) {}

OAuthBrowserLogin::OAuthBrowserLogin(std::shared_ptr<HttpClient> http)
    : OAuthBrowserLogin(std::move(http), systemClock(), openInBrowser, Options{}) {}

// The issuer goes in exactly as configured, while discover trims its slashes, so a different
// spelling of the same issuer gives a different key.
std::string OAuthBrowserLogin::authFileKey() const {
    return options_.issuer + "::" + std::string(clientId);
}

OAuthBrowserLogin::Session OAuthBrowserLogin::login(std::chrono::milliseconds timeout,
                                                    std::stop_token stop) const {
    // Comes first so that an unreachable service fails the login before a port is bound or a
    // browser opened.
    Endpoints endpoints = discover(options_.issuer);
    Pkce pkce = makePKCE();
    std::string state = makeUuid();
    std::string nonce = makeUuid();

    // The server has to exist before the URL is built, since its port is part of the redirect
    // address, and it already listens when the browser opens.
    LoopbackCallbackServer server(options_.callbackReadTimeout);
    std::string redirectUri = server.redirectUri();
    opener_(authorizationUrl(endpoints.authorization, redirectUri, pkce, state, nonce));

    // Cancellation and the timeout both end the wait by finishing the server, so the waiting
    // thread is never left parked.
    std::atomic<bool> timedOut = false;
    // If stop was requested earlier, this runs at once, and the wait below still finds the stored
    // result. Declared after the server, it is destroyed before it, so the callback cannot reach a
    // server that is gone.
    std::stop_callback onCancel(stop, [&server] { server.finish(LoginError::cancelled()); });
    Task timer;
    timer.start([&](std::stop_token timerStop) {
        if (clock_->sleepFor(timeout, timerStop)) {
            // Set before the server is finished, so the flag is already true when the waiting
            // thread wakes.
            timedOut = true;
            server.finish(LoginError::timedOut());
        }
    });
    LoopbackCallback callback;
    try {
        // Takes no stop token, because cancellation arrives through finish like the timeout.
        callback = server.waitForCallback();
    } catch (const LoginError&) {
        // The timer's function refers to the server and the flag by reference, so it must have
        // ended before this function is left.
        timer.cancel();
        timer.join();
        server.closeListeningSocket();
        // Cancellation is tested before the timeout, so it wins when both have happened, whichever
        // of them finished the server.
        if (stop.stop_requested())
            throw LoginError::cancelled();
        if (timedOut)
            throw LoginError::timedOut();
        throw;
    }
    // A timeout that fires just after the callback changes nothing, since the server keeps its
    // first result.
    timer.cancel();
    timer.join();

    // Handled before the checks on code and state, because the parser leaves both absent when it
    // reports an error.
    if (callback.error)
        throw LoginError::authDenied(*callback.error);
    if (!callback.code || callback.code->empty())
        throw LoginError::missingCode();
    // Without the state round trip any page could hand us a code for someone else's account.
    if (!callback.state || *callback.state != state)
        throw LoginError::authDenied("state mismatch");

    // The provider compares this redirect address with the one in the authorization URL, so the
    // same string is sent both times.
    TokenBundle bundle = exchangeCode(endpoints.token, *callback.code, redirectUri, pkce.verifier);
    Session session = sessionFromBundle(bundle);
    // An exception while saving ends the login, and the caller gets no session even though tokens
    // were issued.
    persistSession(session);
    return session;
}

OAuthBrowserLogin::Endpoints OAuthBrowserLogin::discover(const std::string& issuer) const {
    // An issuer written with a trailing slash gives the same address as one without.
    std::string url = trimmingSlashes(issuer) + "/.well-known/openid-configuration";
    if (!isWellFormedUrl(url))
        throw LoginError::discoveryFailed("bad issuer URL");
    HttpRequest request;
    request.url = url;
    request.timeout = discoveryTimeout;
    request.followRedirects = true;
    // Exceptions thrown by send pass through unchanged; only a bad status or content becomes a
    // discoveryFailed here.
    HttpResponse response = http_->send(request);
    if (!isSuccessStatus(response.status))
        throw LoginError::discoveryFailed("HTTP " + std::to_string(response.status));
    Json document = parseJsonReply(response.body);
    // The reply may be any JSON value, so its type is tested before a member is looked up. Both
    // endpoints are required, as login needs each of them.
    auto authorization =
        document.is_object() ? jsonOptionalString(document, "authorization_endpoint") : std::nullopt;
    auto token = document.is_object() ? jsonOptionalString(document, "token_endpoint") : std::nullopt;
    if (!authorization || !token)
        throw LoginError::discoveryFailed("invalid discovery document");
    return {*authorization, *token};
}

OAuthBrowserLogin::TokenBundle OAuthBrowserLogin::exchangeCode(const std::string& tokenEndpoint,
                                                               const std::string& code,
                                                               const std::string& redirectUri,
                                                               const std::string& verifier) const {
    return requestTokens(tokenEndpoint,
                         {{"grant_type", "authorization_code"},
                          {"code", code},
                          {"redirect_uri", redirectUri},
                          {"client_id", std::string(clientId)},
                          {"code_verifier", verifier}},
                         &LoginError::tokenExchangeFailed);
}

// The clientId parameter hides the class's own constant, so the refresh is made for the client the
// caller names, not necessarily for this program's.
OAuthBrowserLogin::TokenBundle
OAuthBrowserLogin::refreshTokens(const std::string& tokenEndpoint, const std::string& refreshToken,
                                 const std::string& clientId, const std::optional<std::string>& principalType,
                                 const std::optional<std::string>& principalId) const {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", clientId}};
    // An absent or empty principal is left out of the form altogether instead of being sent as an
    // empty field.
    if (principalType && !principalType->empty())
        fields.emplace_back("principal_type", *principalType);
    if (principalId && !principalId->empty())
        fields.emplace_back("principal_id", *principalId);
    return requestTokens(tokenEndpoint, fields, &LoginError::tokenRefreshFailed);
}

// Posts the form and reads the token reply. The failure argument is one of the LoginError
// factories, so the same fault is reported as a failed exchange or a failed refresh, depending on
// the caller.
OAuthBrowserLogin::TokenBundle
OAuthBrowserLogin::requestTokens(const std::string& tokenEndpoint,
                                 const std::vector<std::pair<std::string, std::string>>& fields,
                                 LoginError (*failure)(const std::string&)) const {
    if (!isWellFormedUrl(tokenEndpoint))
        throw failure("bad token endpoint");
    HttpRequest request;
    request.method = "POST";
    request.url = tokenEndpoint;
    request.timeout = tokenTimeout;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"x-zori-client-version", std::string(clientVersion)}};
    request.body = formURLEncoded(fields);
    HttpResponse response = http_->send(request);
    if (!isSuccessStatus(response.status))
        throw failure("HTTP " + std::to_string(response.status) + " — " + replyExcerpt(response.body));
    Json reply = parseJsonReply(response.body);
    auto accessToken = reply.is_object() ? jsonOptionalString(reply, "access_token") : std::nullopt;
    // A reply that is not an object ends here too, so the lookups below run only on an object.
    if (!accessToken || accessToken->empty())
        throw failure("missing access_token");
    TokenBundle bundle;
    bundle.accessToken = *accessToken;
    // Stays absent when the reply brings no new refresh token; the one used for the request is not
    // carried over.
    bundle.refreshToken = jsonOptionalString(reply, "refresh_token");
    bundle.idToken = jsonOptionalString(reply, "id_token");
    if (auto lifetime = reply.find("expires_in"); lifetime != reply.end())
        bundle.expiresIn = lifetimeSeconds(*lifetime);
    return bundle;
}

void OAuthBrowserLogin::persistSession(const Session& session) const {
    // Done before the write, so the first sign-in does not depend on the directories being there.
    options_.paths.ensureDirectories();
    AuthFile(authFilePath(), options_.issuer, std::string(clientId)).persistSession(session);
}

Date OAuthBrowserLogin::expiryAfter(Date now, std::uint64_t lifetimeSeconds) {
    // 3,153,600,000 seconds. Without this cap, a lifetime above the signed range would turn
    // negative in the cast and put the expiry in the past; an ordinary 3600 passes unchanged.
    constexpr std::uint64_t century = 100ULL * 365 * 24 * 3600;
    return now + std::chrono::seconds(static_cast<std::int64_t>(std::min(lifetimeSeconds, century)));
}

OAuthBrowserLogin::Pkce OAuthBrowserLogin::makePKCE() {
    // 32 bytes become 43 base64url characters, the shortest verifier that PKCE allows, so fewer
    // bytes would not do.
    auto random = secureRandomBytes(32);
    std::string verifier =
        base64UrlEncode(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
    // The hash is taken over the encoded text, not the raw bytes, because that text is what the
    // exchange sends and what the provider hashes to compare with the challenge.
    const Sha256Digest digest = sha256(verifier);
    std::string challenge =
        base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    return {verifier, challenge};
}

std::string
OAuthBrowserLogin::formURLEncoded(const std::vector<std::pair<std::string, std::string>>& fields) {
    return formEncode(fields);
}

std::string OAuthBrowserLogin::authorizationUrl(const std::string& endpoint, const std::string& redirectUri,
                                                const Pkce& pkce, const std::string& state,
                                                const std::string& nonce) const {
    // Any query or fragment of the endpoint is cut off, so that the "?" added below is the only
    // one.
    std::string base = endpoint.substr(0, endpoint.find_first_of("?#"));
    if (!isWellFormedUrl(base))
        throw LoginError::discoveryFailed("invalid authorization endpoint");
    std::string scope;
    // The scopes form one value separated by single spaces, which the form encoding then escapes.
    for (auto name : scopes) {
        if (!scope.empty())
            scope += ' ';
        scope += name;
    }
    // Only the challenge travels through the browser; the verifier stays in this process until the
    // exchange. "S256" names the SHA-256 step of makePKCE, so the two must change together.
    return base + "?" +
           formURLEncoded({{"response_type", "code"},
                           {"client_id", std::string(clientId)},
                           {"redirect_uri", redirectUri},
                           {"scope", scope},
                           {"code_challenge", pkce.challenge},
                           {"code_challenge_method", "S256"},
                           {"state", state},
                           {"nonce", nonce},
                           {"referrer", std::string(referrer)}});
}

OAuthBrowserLogin::Session OAuthBrowserLogin::sessionFromBundle(const TokenBundle& bundle) const {
    std::optional<Json> idClaims;
    // Without an ID token the claims stay absent, and the lookups below then give absent fields
    // instead of failing.
    if (bundle.idToken && !bundle.idToken->empty())
        idClaims = jwtClaims(*bundle.idToken);
    // Read once, so that expiry and creation time lie exactly one lifetime apart, up to the cap in
    // expiryAfter.
    Date now = clock_->now();
    Session session;
    session.accessToken = bundle.accessToken;
    session.refreshToken = bundle.refreshToken;
    if (bundle.expiresIn)
        session.expiresAt = expiryAfter(now, *bundle.expiresIn);
    session.createTime = now;
    session.email = claimString(idClaims, "email");
    session.userId = claimString(idClaims, "sub");
    // The access token may be a JWT as well and then supplies the user id; one that cannot be read
    // as a JWT leaves it absent.
    if (!session.userId)
        session.userId = claimString(jwtClaims(bundle.accessToken), "sub");
    session.firstName = claimString(idClaims, "given_name");
    // Falls back to the whole name, so this field may hold more than a first name.
    if (!session.firstName)
        session.firstName = claimString(idClaims, "name");
    return session;
}

} // namespace kestrune
