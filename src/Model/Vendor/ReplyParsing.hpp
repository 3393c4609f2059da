#pragma once

#include "Support/Json.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune {

// The pieces every client of the vendor's HTTP services shares: checking the URL it is about to
// call and reading the reply.

// A reply body that is not a JSON object or array.
struct JsonReplyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Strict read of a service's reply: only an object or an array at the top level, nested no deeper
// than maxJsonDepth. Invalid UTF-8 inside strings is replaced rather than refused. Throws
// JsonReplyError.
Json parseJsonReply(std::string_view body);

// A status from 200 to 299.
inline bool isSuccessStatus(int status) {
    return status >= 200 && status <= 299;
}

// The first `count` characters of a reply body for an error text; empty when it is not UTF-8.
std::string replyExcerpt(std::string_view body, std::size_t count = 200);

// The human text of an error reply: "error.message", else a string "error", "message" or "detail" of a
// JSON object (the forms OpenAI-style servers use), else the messages of FastAPI's list of validation
// errors under "detail"; nullopt for any other body or an empty text.
std::optional<std::string> serverErrorMessage(std::string_view body);

// The words a server answers a path it does not serve with, under a success status (LM Studio's
// "Unexpected endpoint or method. (POST /chat/completions)"): a base that lacks its version.
bool saysUnknownEndpoint(std::string_view words);

// A body that opens as an HTML document: what a base URL pointing at a server's web interface answers.
bool isWebPage(std::string_view body);

// An absolute URL with a scheme and a host, and no blanks or control characters.
bool isWellFormedUrl(std::string_view text);

// `text` without any "/" at either end.
std::string trimmingSlashes(std::string_view text);

} // namespace kestrune
