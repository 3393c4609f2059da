#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// A URL's password as a text field shows it ("http://alice:Pw-s3cret-4411@host/v1"): never in clear,
// so neither a glance nor Select All and Copy takes it.
inline constexpr std::string_view urlPasswordMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// `url` with the password of its user information, if any, replaced by `urlPasswordMask`; every
// other character as it was.
std::string withPasswordMasked(std::string_view url);

// The URL an edit of `withPasswordMasked(original)` stands for: while the mask stands as the password,
// the password of `original` takes its place, so editing the host or the path keeps it. A password typed
// over the mask is taken as typed, what is left of the mask in it dropped.
std::string withPasswordRestored(std::string_view edited, std::string_view original);

} // namespace kestrune
