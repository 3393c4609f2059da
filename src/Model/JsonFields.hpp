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

std::string requiredString(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
// Integers: plain JSON integers within the signed 64-bit range, or integral floating numbers.
std::optional<std::int64_t> optionalInt(const Json& object, std::string_view key);
std::optional<Date> optionalDate(const Json& object, std::string_view key);

// Dates in records: ISO 8601 internet date-times with milliseconds in UTC; read with or
// without fractional seconds. An unreadable text fails with "Bad date <text>".
Json dateToJson(Date date);
Date dateFromJson(const Json& value);

} // namespace kestrune
