#pragma once

#include "Support/Dates.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

// The short forms the sidebar, the inspector and the session screen print.

// A folder path with the home folder written "~": "" and `home` itself give "~", a path inside
// home "~/rest"; any other path (a sibling that merely starts with home's letters too) unchanged.
std::string abbreviatedPath(std::string_view path, std::string_view home);
// The same with the user's home folder.
std::string abbreviatedPath(std::string_view path);

// The age of a change as the lists show it: "just now", "1m ago", "5h ago", "3d ago", "2w ago",
// "4mo ago", "1y ago". A date in the future is "just now".
std::string relativeAgeLabel(Date date, Date now);
// The same for an interval in seconds; one that is not finite or beyond the 64-bit range (no two
// stored dates are that far apart) is "just now".
std::string relativeAgeLabel(double secondsAgo);

// A token count in at most five characters: "999", "12.5k", "150k", "2.0M", "12M".
std::string tokenCountShort(std::int64_t count);

} // namespace kestrune
