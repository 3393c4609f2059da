#include "Support/ServerUrl.hpp"

#include <algorithm>
#include <cctype>

namespace kestrune {

namespace {

// Where the authority begins and ends, and where the path's end is.
struct UrlCuts {
    std::size_t authorityStart = 0;
    std::size_t authorityEnd = 0;
    std::size_t pathEnd = 0;
};

bool isSlash(char c) {
    return c == '/' || c == '\\';
}

// Where the authority begins: past the scheme and the slashes after it, as many as there are (libcurl
// takes fewer or more than two). A name and a colon without slashes after them are a host and a port.
std::size_t authorityStart(std::string_view url) {
    std::size_t schemeEnd = 0;
    if (!url.empty() && std::isalpha(static_cast<unsigned char>(url[0]))) {
        schemeEnd =
            url.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
        if (schemeEnd == std::string_view::npos || url[schemeEnd] != ':' || schemeEnd + 1 == url.size() ||
            !isSlash(url[schemeEnd + 1]))
            schemeEnd = 0;
        else
            ++schemeEnd;
    }
    while (schemeEnd < url.size() && isSlash(url[schemeEnd]))
        ++schemeEnd;
    return schemeEnd;
}

UrlCuts cutsOf(std::string_view url) {
    UrlCuts cuts;
    cuts.authorityStart = authorityStart(url);
    cuts.authorityEnd = std::min(url.find_first_of("/\\?#", cuts.authorityStart), url.size());
    cuts.pathEnd = std::min(url.find_first_of("?#", cuts.authorityEnd), url.size());
    return cuts;
}

// Where the host begins: past the last "@" of the authority (a password typed with an "@" in it
// leaves none of itself behind).
std::size_t hostStart(std::string_view url, const UrlCuts& cuts) {
    const std::string_view authority =
        url.substr(cuts.authorityStart, cuts.authorityEnd - cuts.authorityStart);
    const std::size_t at = authority.rfind('@');
    return at == std::string_view::npos ? cuts.authorityStart : cuts.authorityStart + at + 1;
}

} // namespace

std::string shownUrl(std::string_view url) {
    std::string shown(url);
    // A host left empty lets the slashes after it start another authority, which may hold user
    // information of its own: taken away too, until none is left.
    while (hasUserInfo(shown)) {
        const UrlCuts cuts = cutsOf(shown);
        shown.erase(cuts.authorityStart, hostStart(shown, cuts) - cuts.authorityStart);
    }
    return shown;
}

bool hasUserInfo(std::string_view url) {
    const UrlCuts cuts = cutsOf(url);
    return hostStart(url, cuts) != cuts.authorityStart;
}

std::string_view urlPath(std::string_view url) {
    const UrlCuts cuts = cutsOf(url);
    std::string_view path = url.substr(cuts.authorityEnd, cuts.pathEnd - cuts.authorityEnd);
    while (path.ends_with('/'))
        path.remove_suffix(1);
    return path;
}

std::string urlWithPath(std::string_view base, std::string_view path) {
    const UrlCuts cuts = cutsOf(base);
    std::string joined(base.substr(0, cuts.authorityEnd));
    joined += urlPath(base);
    while (path.starts_with('/'))
        path.remove_prefix(1);
    if (!path.empty())
        joined += "/" + std::string(path);
    const std::size_t fragment = std::min(base.find('#', cuts.pathEnd), base.size());
    joined += base.substr(cuts.pathEnd, fragment - cuts.pathEnd);
    return joined;
}

} // namespace kestrune
