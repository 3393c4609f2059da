#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// How far into a page a <meta> tag naming its character set is looked for, as browsers do.
inline constexpr std::size_t metaCharsetWindow = 1024;

// The "charset" parameter of a media type ("text/html; charset=Shift_JIS"), quotes removed; nullopt
// when there is none or it is empty.
std::optional<std::string> charsetParameter(std::string_view mediaType);

// The character set a page's first metaCharsetWindow bytes declare in a <meta charset="…"> tag or a
// <meta http-equiv="Content-Type" content="…; charset=…"> tag, whichever comes first, as written. Comments
// and the attributes of other tags are skipped, so a "<meta" inside them does not count. Reads at most
// those bytes, in any encoding that writes ASCII as ASCII.
std::optional<std::string> metaCharset(std::string_view page);

} // namespace kestrune
