#pragma once

#include "RichText/Appearance.hpp"
#include "RichText/Colour.hpp"
#include "RichText/DetailTextSize.hpp"

#include <string>
#include <string_view>

namespace kestrune {

// What an inline code span holds: plain code, a status line ("404 Not Found") or a file name with a
// known extension (lower-cased).
struct CodeChipKind {
    enum class Kind { plain, statusLine, file };
    Kind kind = Kind::plain;
    std::string extension;

    static CodeChipKind plain() { return {}; }
    static CodeChipKind statusLine() { return {Kind::statusLine, {}}; }
    static CodeChipKind file(std::string extension) { return {Kind::file, std::move(extension)}; }
    bool operator==(const CodeChipKind&) const = default;
};

CodeChipKind codeChipKind(std::string_view text);

namespace TWCodeChip {

Colour fill(const CodeChipKind& kind, ColorScheme scheme);
Colour textColour(const CodeChipKind& kind, ColorScheme scheme);
Colour badgeText(std::string_view extension);
Colour badgeFill(std::string_view extension);
// The label: a file chip shows the last path component of the untrimmed text, others the text itself.
std::string label(std::string_view text, const CodeChipKind& kind);
// The extension in capitals.
std::string badgeLabel(const CodeChipKind& kind);
FontSpec labelFont(TWDetailTextSize textSize);
FontSpec badgeFont(bool compact);
double horizontalPadding(bool compact);
double verticalPadding(bool compact);
inline constexpr double cornerRadius = 5;
inline constexpr double badgeSpacing = 5;

} // namespace TWCodeChip

} // namespace kestrune
