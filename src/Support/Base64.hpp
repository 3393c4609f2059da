#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Standard Base64 ("+" and "/", "=" padding, no line breaks).
std::string base64Encode(std::string_view bytes);

// Base64url without padding ("-" and "_" in place of "+" and "/", no "=").
std::string base64UrlEncode(std::string_view bytes);

// Standard Base64 text (with its "=" padding); absent for anything that is not valid Base64.
std::optional<std::string> base64Decode(std::string_view text);

// Base64url (with or without padding) back to bytes; absent when not valid.
std::optional<std::string> base64UrlDecode(std::string_view text);

} // namespace kestrune
