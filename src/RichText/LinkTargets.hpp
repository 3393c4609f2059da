#pragma once

#include "RichText/URL.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The one resolver of link targets and local paths written in model text: "file://", "http://" and
// "https://" addresses the URL parser accepts, and paths starting with "/" or "~" (home expanded).
// Relative paths, data URIs, other schemes and plain words resolve to nothing.
std::optional<URL> linkTargetURL(std::string_view text);

// The trimmed text when it is one line starting with "file://", "http://", "https://", "/" or "~".
std::optional<std::string> linkTargetCandidate(std::string_view text);

} // namespace kestrune
