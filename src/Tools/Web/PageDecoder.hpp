#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A fetched page's bytes as UTF-8 text, read in the first character set found of:
//   1. a byte order mark (UTF-8, UTF-16LE, UTF-16BE), which is dropped;
//   2. the "charset" of the Content-Type header;
//   3. a <meta> tag (metaCharset), unless the page is valid UTF-8 with non-ASCII bytes, which no other
//      set it names would give, or it names UTF-16 or UTF-32, which it cannot be written in when it is
//      readable as ASCII: then UTF-8.
// A name is taken by the Web's meanings (ISO-8859-1 and ASCII are read as windows-1252, "utf-16" as
// UTF-16LE…) and then by ICU's; one that neither knows is passed over. Bytes invalid in the set found
// become U+FFFD. With no set found, valid UTF-8 is text as it is; otherwise a textual media type
// (text/*, JSON, XML, JavaScript) is read as windows-1252, and anything else is not text (nullopt).
// When `complete` is false the body was cut short, and a character cut in two at its end is dropped.
std::optional<std::string> decodePage(std::string_view body, std::string_view contentType,
                                      bool complete = true);

} // namespace kestrune
