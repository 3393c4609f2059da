/*
 * Gives each rewind mode its raw name and interface texts, reads a mode back from its raw name,
 * and joins the paths a restore left into one line. The switches have no default case, so a
 * compiler can warn about a mode without a text; the empty string after them is reached only by a
 * value outside the enum.
 */
#include "Storage/RewindTypes.hpp"

namespace kestrune {

std::string_view rawValue(RewindMode mode) {
    switch (mode) {
    case RewindMode::all:
        return "all";
    case RewindMode::conversationOnly:
        return "conversationOnly";
    case RewindMode::filesOnly:
        return "filesOnly";
    }
    return "";
}

// Searches allRewindModes through rawValue, so parsing and naming cannot drift apart, but a mode
// missing from that array would never parse. The match is exact: "All" gives nullopt.
template <> std::optional<RewindMode> fromRawValue<RewindMode>(std::string_view text) {
    for (RewindMode mode : allRewindModes) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

std::string_view title(RewindMode mode) {
    switch (mode) {
    case RewindMode::all:
        return "Conversation + files";
    case RewindMode::conversationOnly:
        return "Conversation only";
    case RewindMode::filesOnly:
        return "Files only";
    }
    return "";
}

std::string_view subtitle(RewindMode mode) {
    switch (mode) {
    case RewindMode::all:
        return "Truncate chat and restore files to this prompt";
    case RewindMode::conversationOnly:
        return "Truncate chat; leave disk files as they are";
    case RewindMode::filesOnly:
        return "Restore files only; keep the full conversation";
    }
    return "";
}

// Two entries "a" and "b" give "Left alone: a; b"; an empty list still gives the bare prefix.
std::string leftAlone(const std::vector<std::string>& left) {
    std::string text = "Left alone: ";
    for (std::size_t i = 0; i < left.size(); ++i)
        text += (i ? "; " : "") + left[i];
    return text;
}

} // namespace kestrune
