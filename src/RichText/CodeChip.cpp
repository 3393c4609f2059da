/*
 * Sorts an inline code span into plain code, a status line or a file name, then gives the colours,
 * text, fonts and padding for drawing it. codeChipKind runs first, and its result drives the
 * functions in TWCodeChip. A file's extension travels lower-cased inside the kind, which is the
 * form the badge colours compare against.
 */
#include "RichText/CodeChip.hpp"

#include "RichText/CharacterClasses.hpp"
#include "RichText/URL.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <array>

namespace kestrune {

namespace {

// Lower case and without the dot, because codeChipKind lower-cases the extension before the
// search. A name with an extension outside this list is shown as plain code.
constexpr std::array<std::string_view, 33> chipExtensions{
    "js",  "ts",   "tsx", "jsx",  "swift", "py",  "rb",   "go",  "rs",   "java", "kt",
    "md",  "json", "yml", "yaml", "html",  "css", "scss", "key", "pptx", "ppt",  "xlsx",
    "xls", "docx", "pdf", "sql",  "sh",    "zsh", "toml", "xml", "svg",  "png",  "jpg"};

// "^\d{3}\s+\w": three digits, white space, a word character.
bool isStatusLine(std::string_view text) {
    // For "404 Not Found", `at` is 3 after the digits and 4 after the space, where "N" is a word
    // character, so it matches. "404" alone has no white space after it, and "4040 x" has a digit
    // where white space must be; both fail.
    std::size_t at = 0;
    for (int digits = 0; digits < 3; ++digits) {
        if (at >= text.size())
            return false;
        rich::CodePoint c = rich::codePointAt(text, at);
        if (!rich::isDecimalDigit(c.value))
            return false;
        // Decimal digits outside ASCII take several bytes, so the step is the code point's length
        // and not 1.
        at += c.length;
    }
    std::size_t spaceStart = at;
    while (at < text.size() && rich::isWhitespace(rich::codePointAt(text, at).value))
        at += rich::codePointAt(text, at).length;
    return at > spaceStart && at < text.size() && rich::isWordCharacter(rich::codePointAt(text, at).value);
}

bool holdsWhitespace(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        rich::CodePoint c = rich::codePointAt(text, at);
        if (rich::isWhitespace(c.value))
            return true;
        at += c.length;
    }
    return false;
}

bool isDark(ColorScheme scheme) {
    return scheme == ColorScheme::dark;
}

} // namespace

CodeChipKind codeChipKind(std::string_view text) {
    // Only spaces and tabs are trimmed here. A line break at either end stays and makes
    // holdsWhitespace answer true below.
    std::string_view trimmedText = rich::trimHorizontal(text);
    // Must come before the white-space test: a status line holds white space itself and would
    // otherwise end as plain.
    if (isStatusLine(trimmedText))
        return CodeChipKind::statusLine();
    // A span with spaces is a command or a phrase, even when it ends in a file's name.
    if (holdsWhitespace(trimmedText))
        return CodeChipKind::plain();
    std::string component = lastPathComponent(trimmedText);
    std::size_t dot = component.rfind('.');
    // A dot at the start marks a hidden file and not an extension, so ".json" is plain.
    if (dot == std::string::npos || dot == 0)
        return CodeChipKind::plain();
    // "src/App.TSX" gives the component "App.TSX", the dot at 3 and the extension "tsx". Only the
    // last dot counts: "a.tar.gz" gives "gz", which is not listed. "notes." gives an empty
    // extension, which is not listed either.
    std::string extension = lowercased(component.substr(dot + 1));
    if (std::find(chipExtensions.begin(), chipExtensions.end(), extension) == chipExtensions.end())
        return CodeChipKind::plain();
    return CodeChipKind::file(extension);
}

namespace TWCodeChip {

Colour fill(const CodeChipKind& kind, ColorScheme scheme) {
    switch (kind.kind) {
    case CodeChipKind::Kind::statusLine:
        return Colour::named(NamedColour::orange, isDark(scheme) ? 0.22 : 0.16);
    case CodeChipKind::Kind::file:
        return Colour::named(NamedColour::primary, isDark(scheme) ? 0.10 : 0.06);
    case CodeChipKind::Kind::plain:
        break;
    }
    return isDark(scheme) ? Colour::srgb(0.42, 0.34, 0.16, 0.55) : Colour::srgb(0.45, 0.32, 0.08, 0.12);
}

Colour textColour(const CodeChipKind& kind, ColorScheme scheme) {
    // File and plain chips share one text colour; they differ in their fill.
    if (kind.kind == CodeChipKind::Kind::statusLine)
        return Colour::named(NamedColour::orange);
    return isDark(scheme) ? Colour::srgb(0.96, 0.86, 0.62) : Colour::srgb(0.42, 0.30, 0.08);
}

Colour badgeText(std::string_view extension) {
    // The comparison is exact, so the extension must arrive in lower case. Extensions without a
    // colour here get the secondary one, even where badgeFill has a tint for them.
    if (extension == "js" || extension == "jsx")
        return Colour::named(NamedColour::yellow);
    if (extension == "ts" || extension == "tsx")
        return Colour::named(NamedColour::blue);
    if (extension == "swift")
        return Colour::named(NamedColour::orange);
    return Colour::named(NamedColour::secondary);
}

Colour badgeFill(std::string_view extension) {
    if (extension == "js" || extension == "jsx")
        return Colour::named(NamedColour::yellow, 0.28);
    if (extension == "ts" || extension == "tsx")
        return Colour::named(NamedColour::blue, 0.28);
    if (extension == "swift")
        return Colour::named(NamedColour::orange, 0.28);
    if (extension == "py")
        return Colour::named(NamedColour::green, 0.28);
    if (extension == "md")
        return Colour::named(NamedColour::secondary, 0.22);
    if (extension == "html")
        return Colour::named(NamedColour::red, 0.22);
    if (extension == "key" || extension == "pptx" || extension == "ppt")
        return Colour::named(NamedColour::orange, 0.30);
    // Listed extensions without a tint of their own, such as "go" or "pdf", get this faint fill.
    return Colour::named(NamedColour::primary, 0.10);
}

std::string label(std::string_view text, const CodeChipKind& kind) {
    if (kind.kind == CodeChipKind::Kind::file)
        return lastPathComponent(text);
    // White space at the ends, which codeChipKind ignored when judging the text, is still part of
    // this label.
    return std::string(text);
}

std::string badgeLabel(const CodeChipKind& kind) {
    // Empty for plain and status-line chips, since their kind carries no extension.
    return uppercased(kind.extension);
}

FontSpec labelFont(TWDetailTextSize textSize) {
    return textSize.smallCodeFont();
}

FontSpec badgeFont(bool compact) {
    return FontSpec{
        .pointSize = compact ? 8.0 : 9.0, .weight = FontWeight::bold, .design = FontDesign::rounded};
}

double horizontalPadding(bool compact) {
    return compact ? 5 : 6;
}

double verticalPadding(bool compact) {
    return compact ? 1 : 2;
}

} // namespace TWCodeChip

} // namespace kestrune
