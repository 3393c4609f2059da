#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune {

using Json = nlohmann::json;

// Thrown when a value cannot be written faithfully (NaN or infinity would silently become null).
struct JsonEncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// True when no number anywhere in the value is NaN or infinite.
bool isFiniteJson(const Json& value);

// Whole-file form: pretty-printed (2 spaces), keys sorted, invalid UTF-8 replaced with U+FFFD.
// Throws JsonEncodeError for non-finite numbers.
std::string encodeJsonPretty(const Json& value);

// One-line form for JSON-lines files and request bodies. Same rules as encodeJsonPretty.
std::string encodeJsonLine(const Json& value);

// How deep arrays and objects may nest in text read from outside. Writing, comparing and converting
// a value recurse once per level, so a hand-edited file nested 100,000 deep would overflow the stack:
// every reader refuses text nested deeper, as it refuses any other malformed text.
inline constexpr std::size_t maxJsonDepth = 512;

// Whether arrays and objects in the text nest deeper than maxJsonDepth (brackets in strings do not
// count). Linear and allocation-free, so it runs before the parser builds anything.
bool nestsTooDeeply(std::string_view text);

// Other writers emit a broken emoji as a lone "\ud83d" escape, which the parser refuses. The text with
// each lone surrogate escape inside a string replaced by "\ufffd", as invalid UTF-8 bytes are.
std::string replacingLoneSurrogateEscapes(std::string_view text);

// Lenient read: nullopt instead of an exception for malformed text. Invalid UTF-8 inside
// strings, and a lone surrogate escape such as "\ud83d", become U+FFFD, so one bad character
// never makes a document unreadable. Text nested deeper than maxJsonDepth gives nullopt.
std::optional<Json> parseJson(std::string_view text);

// The member when the key is present, null included; nullptr for an absent key or a non-object.
const Json* jsonFind(const Json& object, std::string_view key);
Json* jsonFind(Json& object, std::string_view key);
// The member named `key`, or nullptr when `object` is not an object or the member is absent or null.
const Json* jsonMember(const Json& object, std::string_view key);

// Typed member reads that treat absent keys, null and wrong types alike: the fallback.
std::string jsonString(const Json& object, std::string_view key, std::string fallback = {});
std::optional<std::string> jsonOptionalString(const Json& object, std::string_view key);
bool jsonBool(const Json& object, std::string_view key, bool fallback = false);
// Integers within the signed 64-bit range; a fractional number is cut toward zero.
std::optional<long long> jsonInteger(const Json& object, std::string_view key);
std::optional<double> jsonNumber(const Json& object, std::string_view key);

} // namespace kestrune
