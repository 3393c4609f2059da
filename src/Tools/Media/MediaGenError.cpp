/*
 * Builds media errors through one factory per kind, so a kind and its text are set together. The
 * private constructor leaves outside code no other way to pair them, and callers can branch on the
 * kind instead of parsing the text.
 */
#include "Tools/Media/MediaGenError.hpp"

#include "Support/Text.hpp"

namespace kestrune {

namespace {

constexpr std::size_t bodyCharacters = 200;

} // namespace

MediaGenError::MediaGenError(Kind kind, const std::string& description)
    : std::runtime_error(description), kind_(kind) {}

MediaGenError MediaGenError::http(int status, std::string_view body) {
    // Only the body is shortened; the status prefix comes on top of the limit.
    return {Kind::http, "HTTP " + std::to_string(status) + ": " + graphemePrefix(body, bodyCharacters)};
}

MediaGenError MediaGenError::notAuthenticated() {
    return {Kind::notAuthenticated, "Not authenticated"};
}

MediaGenError MediaGenError::noImageData() {
    return {Kind::noImageData, "No image data in response"};
}

MediaGenError MediaGenError::tierRestricted() {
    return {Kind::tierRestricted, "Tier restricted"};
}

MediaGenError MediaGenError::downloadFailed(const std::string& reason) {
    return {Kind::downloadFailed, "Image download failed: " + reason};
}

} // namespace kestrune
