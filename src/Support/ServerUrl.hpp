#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// A server's URL in its parts as RFC 3986 cuts them, read by hand so that text no parser accepts is cut
// the same way: "scheme://userinfo@host:port/path?query#fragment". The slashes after the scheme may be
// one or many, or backslashes, as libcurl reads them; text without a scheme starts with its authority.

// The URL as it is shown, logged and kept anywhere but where the user typed it: without its user
// information ("alice:secret@"), which may hold a password. Everything else stays as it was.
std::string shownUrl(std::string_view url);

// Whether the URL carries user information: its requests authenticate with it.
bool hasUserInfo(std::string_view url);

// The URL's path, without its query and fragment and without slashes at its end.
std::string_view urlPath(std::string_view url);

// `base` with `path` ("/chat/completions") appended to its path, before its query, which is kept; the
// slashes between are one; the fragment is left out, since it never goes to a server.
std::string urlWithPath(std::string_view base, std::string_view path);

} // namespace kestrune
