#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Lengths "in characters" are user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view utf8);
// The first / last `count` grapheme clusters (the whole text when it is shorter).
std::string graphemePrefix(std::string_view utf8, std::size_t count);
std::string graphemeSuffix(std::string_view utf8, std::size_t count);
// Whether the text is longer than `count` grapheme clusters; an ASCII text is read no further than
// that answer needs.
bool holdsMoreGraphemesThan(std::string_view utf8, std::size_t count);
// The longest run of whole grapheme clusters from the start that fits in `maxBytes` UTF-8 bytes.
std::string graphemePrefixFittingBytes(std::string_view utf8, std::size_t maxBytes);
// Canonical composition (NFC), for comparing texts by code points as canonically equal texts.
std::string canonicallyComposed(std::string_view utf8);
// Byte offsets of every grapheme boundary, 0 and the size included. Offsets refer to valid UTF-8 as
// given; invalid input is measured after sanitizeUtf8.
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8);

// Locale-independent full Unicode case mapping.
std::string lowercased(std::string_view utf8);
std::string uppercased(std::string_view utf8);

bool isValidUtf8(std::string_view bytes);
// Each invalid byte sequence becomes U+FFFD; valid text comes back unchanged.
std::string sanitizeUtf8(std::string_view bytes);

// Strips Unicode white space and line breaks from both ends.
std::string trimmed(std::string_view utf8);
// Strips only the tab and the Unicode space separators from both ends; line breaks stay.
std::string trimmedSpaces(std::string_view utf8);

// Equal but for the case of ASCII letters (header names, scheme names).
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
std::vector<std::string> splitLines(std::string_view text);
// The non-empty pieces between separators; the views point into `text`.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator);
std::string joined(const std::vector<std::string>& parts, std::string_view separator);
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);
// Text that is entirely an optional "+" or "-" and ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);
// `value` with `decimals` digits after a point, rounded; the point is "." whatever locale the process has
// set.
std::string fixedDecimal(double value, int decimals);
// What a failure says of itself, or `fallback` when it says nothing: an empty text is never read as success.
std::string failureWords(const std::exception& failure, std::string_view fallback);

} // namespace kestrune
