#pragma once

#include "Support/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The one reader of tool arguments. Each reader answers nullopt both for a missing key and for a value
// of another JSON type; the tool decides what that means.
namespace JSONArgs {

// Blank text is an empty object. Text that is not JSON, or whose top level is not an object or an
// array, throws the JSON reader's error; a top-level array throws ToolError invalidArguments
// ("Expected JSON object").
Json parseObject(std::string_view argumentsJSON);

// A JSON string only; no conversion from numbers or booleans.
std::optional<std::string> string(const Json& object, std::string_view key);

// A whole number in the signed 64-bit range; any other number cut toward zero when it lies in
// [-2^63, 2^63); a string that is entirely an optional sign and ASCII digits and fits the range.
std::optional<std::int64_t> integer(const Json& object, std::string_view key);

// JSON true or false only.
std::optional<bool> boolean(const Json& object, std::string_view key);

} // namespace JSONArgs

} // namespace kestrune
