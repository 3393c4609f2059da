/*
 * Finds out whether a typed base URL leads to chat completions by posting to it, and turns the
 * outcome into words and, where needed, a better base. probe builds the URL, ask sorts the reply
 * into one Answer kind, and foundAt or notReached turns that kind into a finding. A second ask,
 * with /v1 added, follows only a missing or webPage answer. No state outlives a call, and the URLs
 * put in messages go through shownUrl first.
 */
#include "Inference/Http/ChatEndpointCheck.hpp"

#include "Inference/Http/WireNames.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Support/ServerUrl.hpp"
#include "Support/Text.hpp"

#include <memory>

namespace kestrune::ChatEndpointCheck {

namespace {

using namespace std::chrono_literals;

// Asks for nothing: a server with the endpoint refuses it (400, 422) or answers it; none generates.
constexpr std::string_view emptyAsk = R"({"messages":[],"max_tokens":1,"stream":false})";

std::string endpointURL(std::string_view base) {
    return urlWithPath(base, wire::chatCompletionsPath);
}

// How one base answered the empty ask.
struct Answer {
    // webPage is kept apart from endpoint because a site's HTML page can come with a success
    // status. What detail holds depends on the kind: the Location header for redirect, the error's
    // words for failed, empty for the rest.
    enum class Kind { endpoint, missing, webPage, wantsKey, redirect, failed };
    Kind kind = Kind::failed;
    std::string detail;
};

// Sorts by status before body, so a 404 that carries an HTML page is missing, not webPage. An
// HttpError becomes an Answer here instead of passing to the caller.
Answer ask(HttpClient& http, const std::string& url, const std::optional<std::string>& token,
           const std::stop_token& stop) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    // A URL that carries its own user name and password signs in with those, so the token is held
    // back.
    if (token && !hasUserInfo(url))
        request.headers.push_back({"Authorization", "Bearer " + *token});
    request.body = std::string(emptyAsk);
    // This limit holds for one ask; probe may make two, one after the other.
    request.timeout = 10000ms;
    request.connectTimeout = 5000ms;
    request.maxBodyBytes = 1 << 20;
    HttpResponse response;
    try {
        response = http.send(request, stop);
    } catch (const HttpError& error) {
        // A reply over the 1 MiB cap still shows that something answered, so it counts as an
        // endpoint; its status is not looked at.
        if (error.kind == HttpError::Kind::tooLarge)
            return {Answer::Kind::endpoint, {}};
        return {Answer::Kind::failed, error.plainWords.empty() ? error.what() : error.plainWords};
    }
    if (response.status == 404 || response.status == 405)
        return {Answer::Kind::missing, {}};
    if (response.status == 401 || response.status == 403)
        return {Answer::Kind::wantsKey, {}};
    if (response.status >= 300 && response.status < 400)
        return {Answer::Kind::redirect, response.header("Location").value_or("")};
    if (isWebPage(response.body))
        return {Answer::Kind::webPage, {}};
    return {Answer::Kind::endpoint, {}};
}

// Expects an answer of kind endpoint or wantsKey. keySent says only that a token was given: ask
// may have left it out because of user info in the URL, so the user info case has to be tested
// before the wording that blames the key.
ChatEndpointFinding foundAt(const std::string& url, const Answer& answer, bool keySent, bool versionAdded,
                            std::string_view keyPlace) {
    std::string text = "Chat completions answer at " + shownUrl(url);
    if (versionAdded)
        text += ", with /v1 added to the URL as typed";
    if (answer.kind == Answer::Kind::wantsKey && hasUserInfo(url)) {
        text += ". The server refused the user name and password in the URL";
    } else if (answer.kind == Answer::Kind::wantsKey) {
        text += keySent ? ". The server refused the API key set in " + std::string(keyPlace)
                        : ". The server asks for an API key: enter it in " + std::string(keyPlace);
    }
    // The last value is answeredWithoutSignIn: it needs a plain endpoint answer, no token and no
    // user info. A wantsKey answer therefore leaves it false.
    return {ChatEndpointFinding::Kind::found, text + ".", std::nullopt,
            answer.kind == Answer::Kind::endpoint && !keySent && !hasUserInfo(url)};
}

// Meant for webPage, redirect and failed. A missing answer would fall through to the last return
// with an empty reason, so probe words that kind itself.
ChatEndpointFinding notReached(const std::string& requested, const Answer& answer) {
    const std::string url = shownUrl(requested);
    if (answer.kind == Answer::Kind::webPage) {
        return {ChatEndpointFinding::Kind::none,
                url + " answered with a web page, not chat completions: enter the URL the server's chat "
                      "completions are under, often ending in /v1.",
                std::nullopt};
    }
    if (answer.kind == Answer::Kind::redirect) {
        const std::string target = answer.detail.empty() ? std::string("another address") : answer.detail;
        return {ChatEndpointFinding::Kind::unreachable,
                url + " sends requests on to " + target + ": enter the URL they go to instead.",
                std::nullopt};
    }
    return {ChatEndpointFinding::Kind::unreachable, "Could not reach " + url + ": " + answer.detail,
            std::nullopt};
}

} // namespace

ChatEndpointFinding probe(HttpClient& http, std::string_view typed, const std::optional<std::string>& token,
                          std::stop_token stop, std::string_view keyPlace) {
    // Spaces go first, since a slash followed by a space would not be at the end. "host/v1/ "
    // becomes "host/v1".
    const std::string base = trimmingSlashes(trimmed(typed));
    const std::string url = endpointURL(base);
    const Answer asTyped = ask(http, url, token, stop);
    if (asTyped.kind == Answer::Kind::endpoint || asTyped.kind == Answer::Kind::wantsKey)
        return foundAt(url, asTyped, token.has_value(), false, keyPlace);
    // After a redirect or a failure the second ask is skipped: neither says that the path is
    // wrong, which is the only thing adding /v1 could mend.
    if (asTyped.kind != Answer::Kind::missing && asTyped.kind != Answer::Kind::webPage)
        return notReached(url, asTyped);
    // The path is compared in lower case, so a base ending in /V1 also counts as versioned and is
    // not tried as /V1/v1.
    if (lowercased(urlPath(base)).ends_with("/v1")) {
        if (asTyped.kind == Answer::Kind::webPage)
            return notReached(url, asTyped);
        return {ChatEndpointFinding::Kind::none, "No chat-completions endpoint at " + shownUrl(url) + ".",
                std::nullopt};
    }

    const std::string versioned = urlWithPath(base, "/v1");
    const std::string versionedURL = endpointURL(versioned);
    const Answer withVersion = ask(http, versionedURL, token, stop);
    // With /v1 missing too, the web page at the typed URL is the more telling result, so it is
    // reported in place of a plain "no endpoint".
    if (withVersion.kind == Answer::Kind::missing && asTyped.kind == Answer::Kind::webPage)
        return notReached(url, asTyped);
    if (withVersion.kind == Answer::Kind::missing) {
        return {ChatEndpointFinding::Kind::none,
                "No chat-completions endpoint at " + shownUrl(url) + " or " + shownUrl(versionedURL) + ".",
                std::nullopt};
    }
    // What is left is a web page, redirect or failure at the /v1 URL, so the message names that
    // URL and not the typed one.
    if (withVersion.kind != Answer::Kind::endpoint && withVersion.kind != Answer::Kind::wantsKey)
        return notReached(versionedURL, withVersion);
    ChatEndpointFinding finding = foundAt(versionedURL, withVersion, token.has_value(), true, keyPlace);
    // Stores the base and not the full endpoint URL, because endpointURL adds the chat path again
    // on use.
    finding.betterBase = versioned;
    return finding;
}

// Sends nothing. answeredWithoutSignIn keeps its default of false, as this function is not told
// whether a key was used.
ChatEndpointFinding answeredWithVersion(std::string_view typed, std::string_view answered) {
    return {ChatEndpointFinding::Kind::found,
            "Chat completions answered at " + shownUrl(endpointURL(answered)) + ", not at " +
                shownUrl(endpointURL(trimmingSlashes(typed))) + " as typed.",
            trimmingSlashes(answered)};
}

} // namespace kestrune::ChatEndpointCheck
