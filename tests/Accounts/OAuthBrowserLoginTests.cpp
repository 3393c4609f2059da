/*
 * Drives the browser sign-in against a fake identity server and a virtual clock, with a lambda
 * playing the browser. Data runs from the discovery document to the authorisation URL, back
 * through a GET to the loopback port, on to the token endpoint and at last into auth.json. The
 * helpers at the top take URLs and forms apart again, so the tests can compare what was sent at
 * one step with what arrives at the next. Replies are queued before the step that asks for them.
 */
#include "Accounts/AuthError.hpp"
#include "Accounts/OAuthBrowserLogin.hpp"
#include "AccountsTestSupport.hpp"
#include "LoopbackTestClient.hpp"
#include "Support/Text.hpp"
#include "Support/UrlEncoding.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <future>
#include <sys/stat.h>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

using LoginError = OAuthBrowserLogin::LoginError;
using FormFields = std::vector<std::pair<std::string, std::string>>;

// Takes either case: 'f' and 'F' both give 15. The caller must pass a hex digit, as other
// characters are not checked.
int hexDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
}

std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so "%2F" decodes while a cut-off "%2" is copied as
        // it stands. A '+' is copied too, not read as a space.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The name/value pairs of a query or form body, decoded, in order.
FormFields decodedFields(const std::string& encoded) {
    FormFields fields;
    std::size_t start = 0;
    while (start < encoded.size()) {
        std::size_t end = encoded.find('&', start);
        if (end == std::string::npos)
            end = encoded.size();
        // Splitting comes before decoding, so an encoded separator stays in its value:
        // "a%20b=x%26y" gives "a b" and "x&y".
        std::string piece = encoded.substr(start, end - start);
        std::size_t equals = piece.find('=');
        fields.emplace_back(percentDecode(piece.substr(0, equals)), percentDecode(piece.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

// Returns the first match. A missing name gives "", the same as an empty value, so presence has to
// be checked another way.
std::string field(const FormFields& fields, const std::string& name) {
    for (const auto& [key, value] : fields) {
        if (key == name)
            return value;
    }
    return {};
}

std::string queryOf(const std::string& url) {
    return url.substr(url.find('?') + 1);
}

// The last colon is the one before the port, not the one after the scheme, and stoi stops at the
// slash: ":49152/callback" gives 49152.
std::uint16_t portOf(const std::string& redirectUri) {
    auto colon = redirectUri.rfind(':');
    return static_cast<std::uint16_t>(std::stoi(redirectUri.substr(colon + 1)));
}

// Plays the browser: follows the authorisation page straight to the redirect with these items.
void redirectWith(const std::string& authorizationUrl, const std::string& query) {
    auto fields = decodedFields(queryOf(authorizationUrl));
    auto redirect = field(fields, "redirect_uri");
    // The query goes in as it is, so callers must percent-encode it. The call returns only once
    // the server has closed the connection.
    exchangeRequest(portOf(redirect), "GET /callback?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

std::string stateOf(const std::string& authorizationUrl) {
    return field(decodedFields(queryOf(authorizationUrl)), "state");
}

// Encodes the 32 raw digest bytes, not their hex form, as an S256 challenge requires.
std::string sha256Base64Url(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

} // namespace

TEST(OAuthBrowserLogin, PkceVerifierAndChallengeAreBase64UrlOfRandomBytesAndTheirDigest) {
    auto first = OAuthBrowserLogin::makePKCE();
    auto second = OAuthBrowserLogin::makePKCE();
    for (const auto& pkce : {first, second}) {
        // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters once the '='
        // padding is left off.
        EXPECT_EQ(pkce.verifier.size(), 43u);
        EXPECT_EQ(pkce.challenge.size(), 43u);
        EXPECT_EQ(pkce.verifier.find_first_of("=+/"), std::string::npos);
        EXPECT_EQ(pkce.challenge.find_first_of("=+/"), std::string::npos);
        // The digest is taken over the verifier's text, the form in which it is later sent, not
        // over the random bytes behind it.
        EXPECT_EQ(pkce.challenge, sha256Base64Url(pkce.verifier));
    }
    EXPECT_NE(first.verifier, second.verifier);
}

// A space becomes %20 and a literal '+' becomes %2B, so a reader that takes '+' for a space still
// gets the right text.
TEST(OAuthBrowserLogin, FormEncodingKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(OAuthBrowserLogin::formURLEncoded({{"a b", "x&y=z"}, {"keep", "AZaz09-._~"}, {"slash", "/:+"}}),
              "a%20b=x%26y%3Dz&keep=AZaz09-._~&slash=%2F%3A%2B");
}

// login and idp refer into harness, so harness has to be declared first: members are initialised
// in declaration order. GoogleTest builds a new fixture for each test, so one test's harness is
// not seen by the next.
struct OAuthFlowTest : ::testing::Test {
    AuthHarness harness;
    OAuthBrowserLogin& login = *harness.login;
    FakeHttpServer& idp = harness.idp;
};

TEST_F(OAuthFlowTest, DiscoveryFollowsAMovedDocument) {
    for (int status : {301, 302}) {
        SCOPED_TRACE(status);
        // The path differs for each status, so the second round cannot pass on the first round's
        // request.
        const std::string moved = "/moved-" + std::to_string(status) + "/.well-known/openid-configuration";
        idp.enqueue("/.well-known/openid-configuration",
                    FakeReply::withBody(status, "", {{"Location", moved}}));
        idp.enqueue(moved, discoveryReply(idp));
        auto endpoints = login.discover(idp.baseUrl());
        EXPECT_EQ(endpoints.token, idp.baseUrl() + "/token");
        EXPECT_EQ(idp.requests().back().path, moved);
    }
}

TEST_F(OAuthFlowTest, DiscoveryTrimsTrailingSlashesAndReportsFailures) {
    idp.enqueue(discoveryReply(idp));
    auto endpoints = login.discover(idp.baseUrl() + "///");
    EXPECT_EQ(endpoints.token, idp.baseUrl() + "/token");
    EXPECT_EQ(idp.requests().at(0).path, "/.well-known/openid-configuration");

    idp.enqueue(FakeReply::withBody(404, "nope"));
    expectError<LoginError>([&] { login.discover(idp.baseUrl()); }, LoginError::Kind::discoveryFailed,
                            "Could not reach sign-in service: HTTP 404");
    // Valid JSON with one usable endpoint is not enough: a number for the token endpoint makes the
    // document invalid.
    idp.enqueue(jsonReply(200, {{"authorization_endpoint", "x"}, {"token_endpoint", 5}}));
    expectError<LoginError>([&] { login.discover(idp.baseUrl()); }, LoginError::Kind::discoveryFailed,
                            "Could not reach sign-in service: invalid discovery document");
    expectError<LoginError>([&] { login.discover("not a url"); }, LoginError::Kind::discoveryFailed,
                            "Could not reach sign-in service: bad issuer URL");
}

// The grant decides the error: exchangeCode fails with tokenExchangeFailed and refreshTokens with
// tokenRefreshFailed, each with its own opening words.
TEST_F(OAuthFlowTest, TokenRepliesAreReadOrRefusedWithTheGrantsOwnError) {
    const std::string longBody(500, 'x');
    struct Case {
        const char* name;
        FakeReply reply;
        std::string description;
    };
    // A failing status is followed by the body, cut here from 500 to 200 characters. A 200 reply
    // still fails when access_token is empty or the top level is an array, and both are reported
    // as missing.
    const Case cases[] = {
        {"status 400 with a short body", FakeReply::withBody(400, R"({"error":"invalid_grant"})"),
         "Token exchange failed: HTTP 400 — {\"error\":\"invalid_grant\"}"},
        {"long body cut to 200 characters", FakeReply::withBody(500, longBody),
         "Token exchange failed: HTTP 500 — " + longBody.substr(0, 200)},
        {"empty access token", jsonReply(200, {{"access_token", ""}}),
         "Token exchange failed: missing access_token"},
        {"top level not an object", jsonReply(200, Json::array({1})),
         "Token exchange failed: missing access_token"},
    };
    for (const auto& testCase : cases) {
        idp.enqueue(testCase.reply);
        expectError<LoginError>([&] { login.exchangeCode(idp.baseUrl() + "/token", "c", "r", "v"); },
                                LoginError::Kind::tokenExchangeFailed, testCase.description);
    }
    expectError<LoginError>([&] { login.refreshTokens("::", "r", "c", std::nullopt, std::nullopt); },
                            LoginError::Kind::tokenRefreshFailed,
                            "Session refresh failed: bad token endpoint");

    // The lifetime 3600.7 is cut to whole seconds, 3600. The form below is compared as raw text,
    // so the order of its items and the %20 in the old token both count.
    idp.enqueue(jsonReply(200, {{"access_token", "a"}, {"refresh_token", ""}, {"expires_in", 3600.7}}));
    auto bundle = login.refreshTokens(idp.baseUrl() + "/token", "old refresh", "client", "User", "");
    EXPECT_EQ(bundle.refreshToken, "") << "an empty refresh token is kept";
    EXPECT_EQ(bundle.expiresIn, 3600u);
    auto request = idp.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("x-zori-client-version"), "0.2.102");
    EXPECT_EQ(request.body,
              "grant_type=refresh_token&refresh_token=old%20refresh&client_id=client&principal_type=User")
        << "an empty principal id is left out";
}

TEST_F(OAuthFlowTest, ScriptedBrowserSignInStoresOneEntryForThisClientBesideOtherPrograms) {
    // The file exists beforehand with another program's entry and is made readable by everyone, so
    // the checks at the end show that saving merges into it and tightens its mode.
    harness.home.dir().write("zori/auth.json",
                             R"({"other-idp::other-client": {"auth_mode": "oidc", "key": "theirs"}})");
    ::chmod(harness.authFile().c_str(), 0644);
    Date now = harness.clock->now();
    // The two tokens have different `sub` values, "access-sub" and "user-9", so the stored user id
    // shows that it came from the id token.
    std::string accessToken = makeJwt({{"sub", "access-sub"}, {"exp", secondsSinceEpoch(now + 1h)}});
    idp.enqueue("/.well-known/openid-configuration", discoveryReply(idp));
    idp.enqueue("/token", jsonReply(200, {{"access_token", accessToken},
                                          {"refresh_token", "refresh-1"},
                                          {"id_token", makeJwt({{"sub", "user-9"},
                                                                {"email", "ada@example.com"},
                                                                {"name", "Ada Lovelace"}})},
                                          {"expires_in", 3600}}));
    // Echoes the state from the page, without which the callback would be refused. The code
    // travels as "the%20code" and must reach the token endpoint as "the code", decoded once and
    // encoded again on the way.
    harness.browser = [](const std::string& url) {
        redirectWith(url, "code=the%20code&state=" + stateOf(url));
    };

    harness.auth->signInWithBrowser();

    // The authorisation page carried exactly the nine items, in order.
    ASSERT_EQ(harness.openedUrls.size(), 1u);
    const std::string& url = harness.openedUrls[0];
    EXPECT_EQ(url.substr(0, url.find('?')), idp.baseUrl() + "/authorize");
    EXPECT_NE(url.find("scope=openid%20profile%20email%20offline_access%20zori-cli%3Aaccess"),
              std::string::npos);
    auto items = decodedFields(queryOf(url));
    // Comparing the whole list of names checks the order and rules out extra items, which lookups
    // by name would miss.
    std::vector<std::string> names;
    for (const auto& [name, value] : items)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"response_type", "client_id", "redirect_uri", "scope",
                                               "code_challenge", "code_challenge_method", "state", "nonce",
                                               "referrer"}));
    EXPECT_EQ(field(items, "client_id"), OAuthBrowserLogin::clientId);
    // rfind from position 0 can match only at the start, so a result of 0 means the URI has this
    // prefix; the port after it is not fixed.
    EXPECT_EQ(field(items, "redirect_uri").rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_TRUE(endsWith(field(items, "redirect_uri"), "/callback"));
    EXPECT_EQ(field(items, "referrer"), "kestrune");
    EXPECT_EQ(field(items, "code_challenge_method"), "S256");

    // The code went to the token endpoint with the verifier behind the challenge.
    auto tokenRequest = idp.requests().back();
    EXPECT_EQ(tokenRequest.path, "/token");
    auto form = decodedFields(tokenRequest.body);
    EXPECT_EQ(field(form, "grant_type"), "authorization_code");
    EXPECT_EQ(field(form, "code"), "the code");
    // OAuth requires the redirect URI in the token request to match the one in the authorisation
    // request.
    EXPECT_EQ(field(form, "redirect_uri"), field(items, "redirect_uri"));
    // Recomputes the challenge from the verifier that was sent, so the two must belong to the same
    // sign-in.
    EXPECT_EQ(sha256Base64Url(field(form, "code_verifier")), field(items, "code_challenge"));

    // auth.json: owner-only, the other program's entry intact, one entry for this client.
    EXPECT_EQ(fs::status(harness.authFile()).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    auto file = *parseJson(*readFileIfExists(harness.authFile()));
    EXPECT_EQ(file.size(), 2u);
    EXPECT_EQ(file["other-idp::other-client"]["key"], "theirs");
    const Json& entry = file[harness.builtInKey()];
    EXPECT_EQ(entry["key"], accessToken);
    EXPECT_EQ(entry["refresh_token"], "refresh-1");
    EXPECT_EQ(entry["email"], "ada@example.com");
    EXPECT_EQ(entry["user_id"], "user-9");
    EXPECT_EQ(entry["first_name"], "Ada Lovelace");
    // The reply's expires_in of 3600 and the token's `exp` agree on one hour from now, and the
    // virtual clock keeps the text exact.
    EXPECT_EQ(entry["expires_at"], formatIsoDate(now + 1h));

    auto credentials = harness.auth->credentials();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->source, AuthCredentials::Source::session);
    EXPECT_EQ(credentials->principalId, "user-9");
    EXPECT_EQ(credentials->oidcIssuer, idp.baseUrl());
}

TEST_F(OAuthFlowTest, CallbacksThatCannotBeTrustedAreRefusedAndStoreNothing) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& state)> query;
        LoginError::Kind kind;
        const char* description;
    };
    // The last two send no state either, yet are reported with their own message: an error or a
    // missing query is dealt with before the state is compared.
    const Case cases[] = {
        {"no state", [](const std::string&) { return "code=abc"; }, LoginError::Kind::authDenied,
         "Access denied: state mismatch"},
        {"empty state", [](const std::string&) { return "code=abc&state="; }, LoginError::Kind::authDenied,
         "Access denied: state mismatch"},
        {"other state", [](const std::string&) { return "code=abc&state=FORGED"; },
         LoginError::Kind::authDenied, "Access denied: state mismatch"},
        {"error", [](const std::string&) { return "error=access_denied"; }, LoginError::Kind::authDenied,
         "Access denied: access_denied"},
        {"missing query", [](const std::string&) { return ""; }, LoginError::Kind::authDenied,
         "Access denied: missing query"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        idp.enqueue("/.well-known/openid-configuration", discoveryReply(idp));
        // Set anew in each round, because the lambda refers to this round's case.
        harness.browser = [&](const std::string& url) {
            auto query = testCase.query(stateOf(url));
            auto redirect = field(decodedFields(queryOf(url)), "redirect_uri");
            // An empty query drops the '?' as well; redirectWith would send "/callback?" instead.
            std::string target = query.empty() ? "/callback" : "/callback?" + query;
            exchangeRequest(portOf(redirect), "GET " + target + " HTTP/1.1\r\n\r\n");
        };
        expectError<LoginError>([&] { harness.auth->signInWithBrowser(); }, testCase.kind,
                                testCase.description);
    }
    EXPECT_FALSE(fs::exists(harness.authFile()));
    EXPECT_FALSE(harness.auth->credentials());
    for (const auto& request : idp.requests())
        EXPECT_NE(request.path, "/token") << "no code was exchanged";
}

TEST_F(OAuthFlowTest, TimesOutAtTheTimeoutAndClosesTheListeningSocket) {
    idp.enqueue("/.well-known/openid-configuration", discoveryReply(idp));
    auto signIn = std::async(std::launch::async, [&] { harness.auth->signInWithBrowser(); });
    // The clock may move only once the sign-in sleeps on it; time advanced earlier would not count
    // toward its ten minutes.
    ASSERT_TRUE(harness.clock->waitForSleepers(1, 5s));
    harness.clock->advance(599s);
    // A wait of zero only polls, so this shows the sign-in still running with one second left; 599
    // + 1 = 600 s makes the ten minutes.
    EXPECT_EQ(signIn.wait_for(0s), std::future_status::timeout);
    harness.clock->advance(1s);
    // get rethrows on this thread what the sign-in threw on its own.
    expectError<LoginError>([&] { signIn.get(); }, LoginError::Kind::timedOut,
                            "Sign-in timed out after 10 minutes. Try again.");
    // The port is taken from the page that was opened. An empty answer from it then shows that
    // nothing is listening there after the timeout.
    auto redirect = field(decodedFields(queryOf(harness.openedUrls.at(0))), "redirect_uri");
    EXPECT_EQ(exchangeRequest(portOf(redirect), "GET /callback?code=late HTTP/1.1\r\n\r\n"), "");
}

TEST_F(OAuthFlowTest, CancellingTheSignInEndsItAsCancelled) {
    idp.enqueue("/.well-known/openid-configuration", discoveryReply(idp));
    std::stop_source stop;
    auto signIn = std::async(std::launch::async, [&] { harness.auth->signInWithBrowser(stop.get_token()); });
    ASSERT_TRUE(harness.clock->waitForSleepers(1, 5s));
    // The sign-in is already waiting at this point, so the stop has to wake it and not merely be
    // noticed at the start.
    stop.request_stop();
    expectError<LoginError>([&] { signIn.get(); }, LoginError::Kind::cancelled, "Sign-in was cancelled");
}
