/*
 * Checks a typed server address step by step and returns the message for the first problem found.
 * The order matters: each message relies on the earlier checks having passed, and the URL parser
 * is asked last, when no more specific advice fits.
 */
#include "Support/ServerBaseProblem.hpp"

#include "Support/CurlLibrary.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune {

namespace {

bool parsesAsURL(const std::string& text) {
    return readCurlUrl(text) != nullptr;
}

std::string inQuotes(std::string_view text) {
    return "\u201c" + std::string(text) + "\u201d";
}

} // namespace

std::optional<std::string> serverBaseProblem(std::string_view typed) {
    const std::string text = trimmed(typed);
    if (text.empty())
        return "Enter the URL the server's chat completions are under, for example http://127.0.0.1:8080/v1.";
    // Also catches tabs and other control characters; as unsigned char, the bytes of non-ASCII
    // letters stay above the space.
    if (std::ranges::any_of(text, [](unsigned char c) { return c <= ' '; }))
        return "A URL has no spaces: " + inQuotes(text) + " cannot be used.";
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos)
        return inQuotes(text) + " needs http:// or https:// in front, for example http://" + text + ".";
    // Text such as "://host", with nothing before the separator.
    if (schemeEnd == 0)
        return inQuotes(text) + " is not a URL a server can be reached at.";
    const std::string scheme = lowercased(std::string_view(text).substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https")
        return "Only http:// and https:// servers can be used, not " + scheme + "://.";
    if (!parsesAsURL(text))
        return inQuotes(text) + " is not a URL a server can be reached at.";
    return std::nullopt;
}

} // namespace kestrune
