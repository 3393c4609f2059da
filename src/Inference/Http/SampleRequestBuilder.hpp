#pragma once

#include "Inference/InferenceBackend.hpp"
#include "Support/Http.hpp"
#include "Support/Json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The HTTP form of a sampling request: URL, headers and the JSON body of either wire form.
namespace SampleRequestBuilder {

// The API base with the form's path added to its path (before its query); nullopt when that is no
// usable http(s) URL.
std::optional<std::string> url(const SampleRequest& request);
// The same for another base than the request's.
std::optional<std::string> url(std::string_view baseURL, ApiBackend backend);

Json chatCompletionsBody(const SampleRequest& request);
// A string unless the message carries an image: its text parts joined by a blank line, else its
// content. With an image, a list of parts.
Json messageContent(const ConversationMessage& message);
Json responsesUserContent(const ConversationMessage& message);

// The body of the request's form, serialised compactly. Throws JsonEncodeError for NaN or infinity.
std::string body(const SampleRequest& request);

// A streamed POST with the bearer token (none without one: a server that needs no key, or a URL whose
// user information authenticates instead) and the client identity; every call gets a new request id.
HttpRequest httpRequest(const SampleRequest& request, const std::string& url, const std::string& body,
                        const std::optional<std::string>& token);

} // namespace SampleRequestBuilder

} // namespace kestrune
