/*
 * Turns pasted text into a bare key and finds bytes that must not go into a header. Cleaning comes
 * first, since a line break at the end is dropped there but counts as a fault in apiKeyFault.
 */
#include "Accounts/APIKeyText.hpp"

#include "Support/Text.hpp"

#include <cstdio>

namespace kestrune {

namespace {

constexpr std::string_view bearerWord = "bearer";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string codePointName(unsigned codePoint) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", codePoint);
    return name;
}

} // namespace

std::string cleanedAPIKey(std::string_view pasted) {
    std::string key = trimmed(pasted);
    const std::string_view text = key;
    // The text must be longer than the word, so the character after it exists. "Bearer  abc" gives
    // "abc", while "bearerabc" has no blank there and stays whole.
    if (text.size() > bearerWord.size() &&
        equalsIgnoringAsciiCase(text.substr(0, bearerWord.size()), bearerWord) &&
        isBlank(text[bearerWord.size()]))
        return trimmed(text.substr(bearerWord.size()));
    return key;
}

std::optional<std::string> apiKeyFault(std::string_view key) {
    for (std::size_t at = 0; at < key.size(); ++at) {
        const auto byte = static_cast<unsigned char>(key[at]);
        if (byte == '\r' || byte == '\n')
            return "a line break inside it";
        if (byte < 0x20 || byte == 0x7F)
            return "a control character (" + codePointName(byte) + ")";
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8; U+0085 is the next-line break.
        if (byte == 0xC2 && at + 1 < key.size()) {
            const auto next = static_cast<unsigned char>(key[at + 1]);
            if (next == 0x85)
                return "a line break inside it";
            // After C2 the second byte equals the code point, so C2 9B is named U+009B.
            if (next >= 0x80 && next <= 0x9F)
                return "a control character (" + codePointName(next) + ")";
        }
    }
    return std::nullopt;
}

} // namespace kestrune
