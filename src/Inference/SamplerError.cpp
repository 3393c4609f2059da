/*
 * Builds the HTTP client's errors through named factories, each fixing the kind and the
 * description that what() returns. The constructor is protected, so other code obtains a plain
 * SamplerError from these factories. Just the http ones carry a nonzero code.
 */
#include "Inference/SamplerError.hpp"

#include "Support/Text.hpp"

#include <utility>

namespace kestrune {

SamplerError::SamplerError(Kind kind, int code, std::string body, const std::string& description)
    : std::runtime_error(description), kind_(kind), code_(code), body_(std::move(body)) {}

SamplerError SamplerError::http(int code, std::string body) {
    // Built before the body is moved away on the next line; the cut applies to the description
    // alone, and body() keeps the full text.
    auto description = "HTTP " + std::to_string(code) + ": " + graphemePrefix(body, 400);
    return SamplerError(Kind::http, code, std::move(body), description);
}

SamplerError SamplerError::http(int code, std::string body, const std::string& message) {
    auto description = "HTTP " + std::to_string(code) + ": " + graphemePrefix(message, 400);
    return SamplerError(Kind::http, code, std::move(body), description);
}

SamplerError SamplerError::notAuthenticated(const std::string& description) {
    return SamplerError(Kind::notAuthenticated, 0, {}, description);
}

SamplerError SamplerError::notAuthenticated() {
    return SamplerError(Kind::notAuthenticated, 0, {}, "Not authenticated");
}

SamplerError SamplerError::invalidURL() {
    return SamplerError(Kind::invalidURL, 0, {}, "Invalid API URL");
}

SamplerError SamplerError::invalidURL(const std::string& description) {
    return SamplerError(Kind::invalidURL, 0, {}, description);
}

SamplerError SamplerError::emptyResponse() {
    return SamplerError(Kind::emptyResponse, 0, {}, "Empty response");
}

// Returns the derived type by value, so throwing the result keeps it catchable as
// SamplingCancelled; returning SamplerError would slice it.
SamplingCancelled SamplerError::cancelled() {
    return SamplingCancelled();
}

SamplerError SamplerError::replyError(const std::string& message) {
    // The message is passed twice, so body() and what() both give it uncut.
    return SamplerError(Kind::replyError, 0, message, message);
}

SamplerError SamplerError::brokenReply(const std::string& description) {
    return SamplerError(Kind::brokenReply, 0, {}, description);
}

SamplerError SamplerError::unlistedModel(const std::string& description) {
    return SamplerError(Kind::unlistedModel, 0, {}, description);
}

// Fixes the kind here, so a handler that catches the base class can still recognise a cancellation
// by kind().
SamplingCancelled::SamplingCancelled() : SamplerError(Kind::cancelled, 0, {}, "Cancelled") {}

} // namespace kestrune
