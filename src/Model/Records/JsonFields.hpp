#pragma once

#include "Support/Dates.hpp"
#include "Support/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Strict member reads for records read from JSON. A key that is absent or null counts as
// absent; a present value of the wrong type throws DecodeError (the whole record fails, there
// is no per-field recovery). Unknown keys are never looked at.

// Throws DecodeError unless `value` is an object.
void requireObject(const Json& value, std::string_view what);

// The member, or nullptr when it is absent or null.
const Json* presentMember(const Json& object, std::string_view key);
// The member; throws DecodeError when it is absent or null.
const Json& requiredMember(const Json& object, std::string_view key);

std::string requiredString(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
// Integers: plain JSON integers within the signed 64-bit range, or integral floating numbers.
std::optional<std::int64_t> optionalInt(const Json& object, std::string_view key);
std::optional<Date> optionalDate(const Json& object, std::string_view key);
// The same, throwing DecodeError when the key is absent or null.
bool requiredBool(const Json& object, std::string_view key);
std::int64_t requiredInt(const Json& object, std::string_view key);
Date requiredDate(const Json& object, std::string_view key);

// Records leave an absent optional out rather than writing null.
template <class T> void putIfPresent(Json& object, std::string_view key, const std::optional<T>& value) {
    if (value)
        object[std::string(key)] = *value;
}

// Dates in records: ISO 8601 internet date-times with milliseconds in UTC; the readers above take
// them with or without fractional seconds, and fail on an unreadable text with "Bad date <text>".
Json dateToJson(Date date);

} // namespace kestrune
