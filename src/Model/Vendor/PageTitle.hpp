#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The title of an HTML page a server or a proxy answered with ("400 The plain HTTP request was sent to
// HTTPS port", "Just a moment..."), as words to quote on one line: the character references a page
// writes its text with read ("&amp;", "&#39;", "&#x2014;"), white space folded, every character that
// would act instead of being seen drawn as its code point, at most `pageTitleCharacters` characters.
// None when the page has no title or only blanks in it. The page is anybody's bytes: any input is read
// without fault.
std::optional<std::string> webPageTitle(std::string_view page);

inline constexpr std::size_t pageTitleCharacters = 120;

} // namespace kestrune
