#include "Model/Catalog/ModelCatalog.hpp"
#include "Support/Text.hpp"

#include <array>
#include <utility>

namespace kestrune {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> knownTitles{{
    {"zori-4.6", "Zori 4.6"},
    {"zori-4-6", "Zori 4.6"},
    {"zori-4.5", "Zori 4.5"},
    {"zori-4-5", "Zori 4.5"},
    {"zori-4", "Zori 4"},
    {"zori-4-0709", "Zori 4"},
    {"zori-build", "Zori Build"},
    {"zori-3", "Zori 3"},
    {"zori-3-mini", "Zori 3 Mini"},
    {"zori-2", "Zori 2"},
    {"zori-2-1212", "Zori 2"},
    {"zori-code-fast-1", "Zori Code Fast"},
}};

bool isAllDigits(std::string_view word) {
    for (char c : word)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::string ModelCatalog::displayName(std::string_view id) {
    // Every cut below is made in the cleaned copy, whose lengths are those of what is cut: the raw id's
    // are not when it holds an invalid byte (one byte there, three for its U+FFFD here).
    const std::string clean = sanitizeUtf8(id);
    std::string lowered = lowercased(clean);
    for (const auto& [knownId, title] : knownTitles)
        if (lowered == knownId)
            return std::string(title);
    constexpr std::string_view prefix = "zori-";
    if (clean.size() < prefix.size() ||
        !equalsIgnoringAsciiCase(std::string_view(clean).substr(0, prefix.size()), prefix))
        return clean;

    std::string rest = replacingAll(std::string_view(clean).substr(prefix.size()), "-", " ");
    std::string title = "Zori";
    for (std::string_view word : splitDroppingEmpty(rest, ' ')) {
        title += ' ';
        if (isAllDigits(word) || word.find('.') != std::string_view::npos) {
            title += word;
        } else {
            std::string first = graphemePrefix(word, 1);
            title += uppercased(first);
            title += word.substr(first.size());
        }
    }
    return title;
}

} // namespace kestrune
