/*
 * Recognises web addresses, file addresses and local paths in text by their leading characters,
 * either resolving them to a URL or just returning the trimmed text.
 */
#include "RichText/LinkTargets.hpp"

#include "RichText/CharacterClasses.hpp"
#include "Support/Files.hpp"

namespace kestrune {

std::optional<URL> linkTargetURL(std::string_view text) {
    std::string_view target = rich::trimWhitespace(text);
    if (target.starts_with("file://") || target.starts_with("http://") || target.starts_with("https://"))
        return URL::parse(target);
    if (target.starts_with("/") || target.starts_with("~"))
        return URL::fileURL(expandTilde(target).string());
    return std::nullopt;
}

// Looks only at the prefix and never parses, so it can return an address that linkTargetURL turns
// down.
std::optional<std::string> linkTargetCandidate(std::string_view text) {
    std::string_view target = rich::trimWhitespace(text);
    if (target.find('\n') != std::string_view::npos)
        return std::nullopt;
    for (std::string_view prefix : {"file://", "http://", "https://", "/", "~"}) {
        if (target.starts_with(prefix))
            return std::string(target);
    }
    return std::nullopt;
}

} // namespace kestrune
