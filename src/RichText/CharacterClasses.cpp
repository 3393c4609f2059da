/*
 * Decodes single UTF-8 characters, sorts them into classes and trims text by those classes. Each
 * class test answers ASCII with plain comparisons and asks ICU about the rest. The trimming
 * functions share one loop that decodes forwards from the front and backwards from the end, and
 * isBlank builds on them.
 */
#include "RichText/CharacterClasses.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kestrune::rich {

// The offset must be below the text's size, since the byte there is read unchecked. For a two-byte
// character at 0 the index moves to 2, giving length 2.
CodePoint codePointAt(std::string_view text, std::size_t offset) {
    auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80)
        return {byte, 1};
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    auto index = static_cast<int32_t>(offset);
    UChar32 c;
    U8_NEXT(data, index, static_cast<int32_t>(text.size()), c);
    // ICU reports a malformed sequence as a negative value. A length of 1 makes the caller move on
    // by one byte, however far the index went.
    if (c < 0)
        return {0xFFFD, 1};
    return {static_cast<char32_t>(c), static_cast<std::size_t>(index) - offset};
}

// The offset must be at least 1. U8_PREV moves the index back to the character's first byte, so
// the length is the distance between the two.
CodePoint codePointBefore(std::string_view text, std::size_t offset) {
    auto byte = static_cast<unsigned char>(text[offset - 1]);
    if (byte < 0x80)
        return {byte, 1};
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    auto index = static_cast<int32_t>(offset);
    UChar32 c;
    U8_PREV(data, 0, index, c);
    if (c < 0)
        return {0xFFFD, 1};
    return {static_cast<char32_t>(c), offset - static_cast<std::size_t>(index)};
}

bool isWhitespace(char32_t c) {
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

bool isHorizontalSpace(char32_t c) {
    if (c < 0x80)
        return c == ' ' || c == '\t';
    // This category holds the no-break space but not the line and paragraph separators.
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isLetter(char32_t c) {
    if (c < 0x80)
        return isAsciiLetter(static_cast<char>(c));
    return u_isalpha(static_cast<UChar32>(c)) != 0;
}

bool isNumeric(char32_t c) {
    if (c < 0x80)
        return isAsciiDigit(static_cast<char>(c));
    // Wider than isDecimalDigit: a character such as "½" has a numeric type but is no decimal
    // digit.
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isDecimalDigit(char32_t c) {
    if (c < 0x80)
        return isAsciiDigit(static_cast<char>(c));
    return u_isdigit(static_cast<UChar32>(c)) != 0;
}

bool isWordCharacter(char32_t c) {
    if (c < 0x80)
        return isAsciiLetter(static_cast<char>(c)) || isAsciiDigit(static_cast<char>(c)) || c == '_';
    auto cp = static_cast<UChar32>(c);
    // The zero-width non-joiner and joiner are format characters, which the categories below would
    // leave out.
    if (c == 0x200C || c == 0x200D)
        return true;
    // The mask has one bit set for the character's category, so a single test covers marks,
    // decimal digits and connector punctuation.
    auto mask = U_GET_GC_MASK(cp);
    return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK));
}

bool isPunctuationOrSymbol(char32_t c) {
    // The underscore falls in the third range, so it counts here and as a word character too.
    if (c < 0x80)
        return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
               (c >= '{' && c <= '~');
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Only ASCII letters are folded; other bytes must match exactly. An empty prefix matches every
// text.
bool startsWithAsciiCaseInsensitive(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[i]) != asciiLower(prefix[i]))
            return false;
    }
    return true;
}

namespace {

// ASCII bytes are judged by `stripAscii` on the spot; only other characters are decoded.
template <typename StripAscii, typename Strip>
std::string_view trimWhile(std::string_view text, StripAscii stripAscii, Strip strip) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto byte = static_cast<unsigned char>(text[begin]);
        if (byte < 0x80) {
            if (!stripAscii(byte))
                break;
            ++begin;
            continue;
        }
        // A malformed byte decodes to U+FFFD, which neither class used below contains, so trimming
        // stops there.
        CodePoint c = codePointAt(text, begin);
        if (!strip(c.value))
            break;
        begin += c.length;
    }
    std::size_t end = text.size();
    // Stopping at begin leaves an empty view when everything was stripped. For "  a " begin is 2
    // and end goes from 4 to 3, leaving "a".
    while (end > begin) {
        auto byte = static_cast<unsigned char>(text[end - 1]);
        if (byte < 0x80) {
            if (!stripAscii(byte))
                break;
            --end;
            continue;
        }
        CodePoint c = codePointBefore(text, end);
        if (!strip(c.value))
            break;
        end -= c.length;
    }
    return text.substr(begin, end - begin);
}

} // namespace

// Line feeds stay, unlike in trimWhitespace. Both return a view into the caller's buffer, which
// must outlive it.
std::string_view trimHorizontal(std::string_view text) {
    return trimWhile(
        text, [](unsigned char c) { return c == ' ' || c == '\t'; }, isHorizontalSpace);
}

std::string_view trimWhitespace(std::string_view text) {
    return trimWhile(
        text, [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }, isWhitespace);
}

bool isBlank(std::string_view text) {
    return trimWhitespace(text).empty();
}

} // namespace kestrune::rich
