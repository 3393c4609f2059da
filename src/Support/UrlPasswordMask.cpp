#include "Support/UrlPasswordMask.hpp"

#include <optional>

namespace kestrune {

namespace {

constexpr std::string_view maskCharacter = "\u2022";

// Where the password of a URL's user information lies: after the first ":" of the text between the
// scheme's "//" and the last "@" before the host ends.
struct PasswordSpan {
    std::size_t start = 0;
    std::size_t length = 0;
};

std::optional<PasswordSpan> passwordIn(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::nullopt;
    const std::size_t authority = scheme + 3;
    const std::size_t authorityEnd = url.find_first_of("/?#", authority);
    const std::string_view hostPart =
        url.substr(authority, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                     : authorityEnd - authority);
    const std::size_t at = hostPart.rfind('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t colon = hostPart.substr(0, at).find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return PasswordSpan{authority + colon + 1, at - colon - 1};
}

std::string withoutMaskCharacters(std::string_view text) {
    std::string kept;
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at).starts_with(maskCharacter)) {
            at += maskCharacter.size();
            continue;
        }
        kept += text[at++];
    }
    return kept;
}

} // namespace

std::string withPasswordMasked(std::string_view url) {
    std::string shown(url);
    if (const auto password = passwordIn(url); password && password->length > 0)
        shown.replace(password->start, password->length, urlPasswordMask);
    return shown;
}

std::string withPasswordRestored(std::string_view edited, std::string_view original) {
    std::string url(edited);
    const auto typed = passwordIn(edited);
    if (!typed)
        return url;
    const std::string_view password = edited.substr(typed->start, typed->length);
    const auto kept = passwordIn(original);
    if (password == urlPasswordMask && kept && kept->length > 0) {
        url.replace(typed->start, typed->length, original.substr(kept->start, kept->length));
        return url;
    }
    url.replace(typed->start, typed->length, withoutMaskCharacters(password));
    return url;
}

} // namespace kestrune
