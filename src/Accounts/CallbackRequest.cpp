/*
 * Turns the raw text of a browser's HTTP request into a LoopbackCallback, and a LoopbackCallback
 * into the complete HTTP answer. Parsing goes from the request line to its target, reduces an
 * absolute target to path and query, and then collects the query items, where an error outranks a
 * code. A request for another path gives an empty result, so the caller can answer it and go on
 * waiting. The functions work on their arguments alone and share no state.
 */
#include "Accounts/CallbackRequest.hpp"

#include "Support/Text.hpp"
#include "Support/UrlEncoding.hpp"

#include <map>
#include <vector>

namespace kestrune {

namespace {

// Absent when an escape is malformed or the result is not UTF-8. "+" stays "+".
std::optional<std::string> percentDecoded(std::string_view text) {
    auto decoded = percentDecode(text);
    // Checked after decoding, because escapes can spell any byte: "%FF" is a well-formed escape
    // but not UTF-8.
    if (!decoded || !isValidUtf8(*decoded))
        return std::nullopt;
    return decoded;
}

// "http://host:port/path?query#fragment" -> "/path?query"; absent when it is not such a URL.
std::optional<std::string> originFormOf(std::string_view target) {
    std::size_t schemeEnd = target.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = target.substr(schemeEnd + 3);
    // A query or fragment may follow the host directly, so all three characters end the authority:
    // "host:80?x=1" gives "host:80".
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    if (authority.empty())
        return std::nullopt;
    if (authorityEnd == std::string_view::npos)
        return std::string();
    rest = rest.substr(authorityEnd);
    // The fragment goes first, so a "?" inside it is not taken for the start of a query.
    rest = rest.substr(0, rest.find('#'));
    std::size_t question = rest.find('?');
    std::string result(rest.substr(0, question));
    // A trailing "?" with nothing after it is dropped: "/callback?" becomes "/callback", which the
    // caller reports as a missing query.
    if (question != std::string_view::npos && question + 1 < rest.size())
        result += "?" + std::string(rest.substr(question + 1));
    return result;
}

// The small HTML page the browser shows after the redirect.
std::string callbackResultPage(bool signedIn) {
    std::string title = signedIn ? "Signed in" : "Access denied";
    std::string message =
        signedIn ? "You can close this window and return to Kestrune." : "Close this window and try again.";
    return "<!DOCTYPE html>\n"
           "<html lang=\"en\">\n"
           "<head>\n"
           "<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"color-scheme\" content=\"light dark\">\n"
           "<title>" +
           title +
           "</title>\n"
           "<style>\n"
           "body{margin:0;min-height:100vh;display:flex;flex-direction:column;align-items:center;"
           "justify-content:center;gap:16px;padding:48px;box-sizing:border-box;"
           "font-family:system-ui,-apple-system,\"Segoe UI\",Roboto,\"Helvetica Neue\",Arial,sans-serif;"
           "background:#0a0a0a;color:#e5e5e5}\n"
           ".card{display:flex;flex-direction:column;align-items:center;gap:16px}\n"
           "h1{font-size:18px;font-weight:600;margin:0}\n"
           "p{font-size:14px;margin:0;color:#a3a3a3}\n"
           "@media (prefers-color-scheme: light){body{background:#fafafa;color:#171717}p{color:#525252}}\n"
           "</style>\n"
           "</head>\n"
           "<body>\n"
           "<div class=\"card\">\n"
           "<h1>" +
           title +
           "</h1>\n"
           "<p>" +
           message +
           "</p>\n"
           "</div>\n"
           "</body>\n"
           "</html>\n";
}

} // namespace

LoopbackCallback parseCallbackRequest(std::string_view requestText) {
    // Without a line break find gives npos and substr keeps the whole text, so a request cut short
    // is still read as far as it goes.
    std::string_view requestLine = requestText.substr(0, requestText.find("\r\n"));
    // "GET /callback?code=a HTTP/1.1" gives three words, of which only the second, the target, is
    // used.
    auto words = splitDroppingEmpty(requestLine, ' ');
    if (words.size() < 2)
        return {};
    std::string target(words[1]);
    if (startsWith(target, "http://") || startsWith(target, "https://")) {
        if (auto origin = originFormOf(target))
            target = *origin;
    }

    std::size_t question = target.find('?');
    std::string_view path = std::string_view(target).substr(0, question);
    // Any path that ends in "/callback" is accepted, "/x/callback" too. A request for
    // "/favicon.ico" returns the empty result here.
    if (path != "/callback" && !endsWith(path, "/callback"))
        return {};
    // An error, not an empty result: the right path without a query ends the wait.
    if (question == std::string::npos)
        return {std::nullopt, std::nullopt, "missing query"};

    // Assignment overwrites, so a repeated name keeps its last value: "code=a&code=b" gives "b".
    std::map<std::string, std::string> items;
    for (auto piece : splitDroppingEmpty(std::string_view(target).substr(question + 1), '&')) {
        std::size_t equals = piece.find('=');
        // Pieces without a name or a value are skipped, so "code=" counts as no code. Only the
        // first "=" separates: "state=a=b" has the value "a=b".
        if (equals == std::string_view::npos || equals == 0 || equals + 1 == piece.size())
            continue;
        std::string_view name = piece.substr(0, equals);
        std::string_view value = piece.substr(equals + 1);
        // A value that cannot be decoded is kept as it was sent instead of being lost.
        items[std::string(name)] = percentDecoded(value).value_or(std::string(value));
    }

    LoopbackCallback callback;
    // Code and state stay absent when there is an error, even if they were sent along.
    // "error=denied&error_description=No" gives "denied: No".
    if (auto error = items.find("error"); error != items.end()) {
        std::string text = error->second;
        if (auto description = items.find("error_description");
            description != items.end() && !description->second.empty())
            text += ": " + description->second;
        callback.error = text;
        return callback;
    }
    if (auto code = items.find("code"); code != items.end())
        callback.code = code->second;
    if (auto state = items.find("state"); state != items.end())
        callback.state = state->second;
    return callback;
}

std::string callbackResponse(const LoopbackCallback& callback) {
    std::string status = callback.isEmpty() ? "204 No Content" : "200 OK";
    // The page depends on the callback alone, since the answer is sent before the state is
    // compared and the code exchanged.
    std::string body = callback.isEmpty() ? "ok" : callbackResultPage(callback.code && !callback.error);
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

} // namespace kestrune
