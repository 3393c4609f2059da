#include "Engine/Compaction/CompactionEngine.hpp"

namespace kestrune::CompactionEngine {

namespace {

constexpr std::string_view imageDataPrefix = "data:image/";
constexpr std::string_view base64Marker = ";base64,";

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isMediaSubtypeCharacter(char c) {
    return isAsciiLetterOrDigit(c) || c == '.' || c == '+' || c == '-';
}

bool isBase64Character(char c) {
    return isAsciiLetterOrDigit(c) || c == '+' || c == '/';
}

// Where the data URL that begins at `start` ends, or npos when `start` begins none. White space
// ends the data: a data URL holds none, and what follows a blank is the author's own text.
std::size_t inlineImageEnd(std::string_view text, std::size_t start) {
    std::size_t i = start + imageDataPrefix.size();
    const std::size_t subtypeStart = i;
    while (i < text.size() && isMediaSubtypeCharacter(text[i]))
        ++i;
    if (i == subtypeStart || text.substr(i, base64Marker.size()) != base64Marker)
        return std::string_view::npos;
    i += base64Marker.size();
    const std::size_t dataStart = i;
    while (i < text.size() && isBase64Character(text[i]))
        ++i;
    for (int padding = 0; padding < 2 && i < text.size() && text[i] == '='; ++padding)
        ++i;
    return i == dataStart ? std::string_view::npos : i;
}

} // namespace

// Each character is looked at a bounded number of times: a media type cannot hold the "/" that
// precedes the next candidate, and the search resumes after the data it replaced.
std::string stripInlineImageData(std::string_view text) {
    std::size_t candidate = text.find(imageDataPrefix);
    if (candidate == std::string_view::npos)
        return std::string(text);
    std::string out;
    std::size_t copied = 0;
    while (candidate != std::string_view::npos) {
        const std::size_t end = inlineImageEnd(text, candidate);
        if (end == std::string_view::npos) {
            candidate = text.find(imageDataPrefix, candidate + 1);
            continue;
        }
        out.append(text.substr(copied, candidate - copied));
        out.append(imageDataOmitted);
        copied = end;
        candidate = text.find(imageDataPrefix, end);
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace kestrune::CompactionEngine
