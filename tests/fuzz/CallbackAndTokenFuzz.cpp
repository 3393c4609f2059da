// Bytes a browser or a token issuer controls: the loopback server's request and the claims of a token.
// - Any request the server passes on (it must be UTF-8) gives an answer whose Content-Length is its body's
//   length; a code, state or error read from it is valid UTF-8.
// - A redirect built from a code and a state hands both back unchanged (empty or non-UTF-8 ones aside).
// - Claims encoded into a token's middle piece read back as the same object; an expiry read from a token
//   lies within the years 1 to 9999.
//
// Input: a code and a state (FuzzedDataProvider strings, each ended by a backslash and one byte), then
// the raw request or token.

#include "Accounts/CallbackRequest.hpp"
#include "Accounts/JwtClaims.hpp"
#include "FuzzInput.hpp"
#include "Support/Base64.hpp"
#include "Support/Text.hpp"
#include "Support/UrlEncoding.hpp"

#include <fuzzer/FuzzedDataProvider.h>

using namespace kestrune;

namespace {

void checkAnswer(const LoopbackCallback& callback) {
    for (const auto* field : {&callback.code, &callback.state, &callback.error})
        FUZZ_CHECK(!*field || isValidUtf8(**field));
    std::string answer = callbackResponse(callback);
    std::size_t headEnd = answer.find("\r\n\r\n");
    FUZZ_CHECK(headEnd != std::string::npos);
    std::string body = answer.substr(headEnd + 4);
    FUZZ_CHECK(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n") < headEnd);
}

void checkRedirect(const std::string& code, const std::string& state) {
    std::string request = "GET /callback?code=" + percentEncode(code) + "&state=" + percentEncode(state) +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    LoopbackCallback callback = parseCallbackRequest(request);
    checkAnswer(callback);
    if (!code.empty() && isValidUtf8(code))
        FUZZ_CHECK(callback.code == code);
    if (!state.empty() && isValidUtf8(state))
        FUZZ_CHECK(callback.state == state);
}

void checkToken(std::string_view text) {
    jwtClaims(text);
    if (auto expiry = jwtExpiry(text))
        FUZZ_CHECK(*expiry >= earliestDate && *expiry <= latestDate);
    auto claims = parseJson(text);
    if (!claims || !claims->is_object())
        return;
    std::string token = "eyJhbGciOiJub25lIn0." + base64UrlEncode(text) + ".c2ln";
    FUZZ_CHECK(jwtClaims(token) == claims);
    if (auto expiry = jwtExpiry(token))
        FUZZ_CHECK(*expiry >= earliestDate && *expiry <= latestDate);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::string code = input.ConsumeRandomLengthString(64);
    std::string state = input.ConsumeRandomLengthString(64);
    std::string text = input.ConsumeRemainingBytesAsString();
    // The server reads a request that is not UTF-8 as an empty one.
    checkAnswer(parseCallbackRequest(isValidUtf8(text) ? std::string_view(text) : std::string_view()));
    checkRedirect(code, state);
    checkToken(text);
    return 0;
}
