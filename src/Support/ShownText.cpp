#include "Support/ShownText.hpp"

#include "Support/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace kestrune {

namespace {

constexpr char32_t escapeOpening = U'\u27E8';
constexpr char32_t lineBreakSign = U'\u21B5';
// Fewer empty lines than this in a row stay as they are: a box shows them as the gap they are.
constexpr std::size_t foldedEmptyLines = 3;

void appendEscape(std::string& out, char32_t codePoint) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(codePoint));
    out += "\u27E8";
    out += hex;
    out += "\u27E9";
}

// The text with every character drawn as its code point escaped; on one line, the line break sign too.
std::string escaped(std::string_view text, bool oneLine) {
    const std::string valid = sanitizeUtf8(text);
    const auto* data = reinterpret_cast<const uint8_t*>(valid.data());
    const auto length = static_cast<int32_t>(valid.size());
    std::string out;
    out.reserve(valid.size());
    for (int32_t i = 0; i < length;) {
        if (data[i] >= 0x20 && data[i] < 0x7F) {
            out += static_cast<char>(data[i++]);
            continue;
        }
        const int32_t start = i;
        UChar32 codePoint;
        U8_NEXT(data, i, length, codePoint);
        const auto shown = static_cast<char32_t>(codePoint);
        if (isDrawnAsCodePoint(shown) || (oneLine && shown == lineBreakSign))
            appendEscape(out, shown);
        else
            out.append(valid, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return out;
}

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string foldMarker(std::size_t count) {
    return "\u27E8\u2026 " + std::to_string(count) + " empty lines \u2026\u27E9";
}

// The text's lines (a final line feed ends the last line, it starts none), runs of empty lines folded.
std::vector<std::string> foldedLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t blankRun = 0;
    const auto endRun = [&] {
        if (blankRun >= foldedEmptyLines)
            lines.push_back(foldMarker(blankRun));
        else
            lines.insert(lines.end(), blankRun, std::string());
        blankRun = 0;
    };
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (isBlank(line)) {
            ++blankRun;
        } else {
            endRun();
            lines.emplace_back(line);
        }
        start = end + 1;
    }
    endRun();
    return lines;
}

std::size_t countLines(std::string_view text) {
    if (text.empty())
        return 0;
    std::size_t breaks = 0;
    for (const char c : text)
        breaks += c == '\n';
    return text.back() == '\n' ? breaks : breaks + 1;
}

} // namespace

bool isDrawnAsCodePoint(char32_t codePoint) {
    if (codePoint == U'\n' || codePoint == U'\t')
        return false;
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == escapeOpening)
        return true;
    const auto cp = static_cast<UChar32>(codePoint);
    switch (u_charType(cp)) {
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    case U_SPACE_SEPARATOR:
        return codePoint != U' ';
    default:
        break;
    }
    return u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
           !u_hasBinaryProperty(cp, UCHAR_VARIATION_SELECTOR);
}

ShownText shownForDecision(std::string_view utf8) {
    return {joined(foldedLines(escaped(utf8, false)), "\n"), countLines(utf8)};
}

std::string shownOnOneLine(std::string_view utf8) {
    return joined(foldedLines(escaped(utf8, true)), " \u21B5 ");
}

std::string withVisibleCharacters(std::string_view utf8) {
    return escaped(utf8, false);
}

} // namespace kestrune
