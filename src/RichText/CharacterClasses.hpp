#pragma once

#include <cstddef>
#include <string_view>

namespace kestrune::rich {

// One code point read from UTF-8; an invalid byte reads as U+FFFD of length 1, so scanners always move.
struct CodePoint {
    char32_t value;
    std::size_t length;
};

CodePoint codePointAt(std::string_view text, std::size_t offset);
// The code point that ends at `offset` (offset > 0).
CodePoint codePointBefore(std::string_view text, std::size_t offset);

// Unicode White_Space: spaces, tabs and line breaks.
bool isWhitespace(char32_t c);
// Tabs and space separators: white space that is not a line break.
bool isHorizontalSpace(char32_t c);
// General category L.
bool isLetter(char32_t c);
// Any numeric character: digits, numerals, fractions.
bool isNumeric(char32_t c);
// General category Nd.
bool isDecimalDigit(char32_t c);
// A character of a word as regular expressions see it: letters, marks, digits, connector punctuation.
bool isWordCharacter(char32_t c);
// Punctuation or symbol, as emphasis flanking sees it.
bool isPunctuationOrSymbol(char32_t c);

bool isAsciiDigit(char c);
bool isAsciiLetter(char c);
char asciiLower(char c);
bool startsWithAsciiCaseInsensitive(std::string_view text, std::string_view prefix);

// Trimming that returns a view into the argument.
std::string_view trimHorizontal(std::string_view text);
std::string_view trimWhitespace(std::string_view text);
bool isBlank(std::string_view text);

} // namespace kestrune::rich
