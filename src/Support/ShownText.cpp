#include "Support/ShownText.hpp"

#include "Support/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <unordered_set>
#include <vector>

namespace kestrune {

namespace {

constexpr char32_t escapeOpening = U'\u27E8';
constexpr char32_t lineBreakSign = U'\u21B5';
// Around what is drawn as itself though it is not ASCII, in text a shell reads.
constexpr std::string_view markOpening = "\u27E6";
constexpr std::string_view markClosing = "\u27E7";
// Fewer empty lines than this in a row stay as they are: a box shows them as the gap they are.
constexpr std::size_t foldedEmptyLines = 3;
// More non-spacing marks than this on one letter stack their ink over the lines around it.
constexpr int marksOnOneLetter = 4;
// A fold marker names at most this many of the characters its lines hold.
constexpr std::size_t namedBlankCharacters = 6;

void appendEscape(std::string& out, char32_t codePoint) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(codePoint));
    out += "\u27E8";
    out += hex;
    out += "\u27E9";
}

void appendUtf8(std::string& out, char32_t codePoint) {
    // A decoded code point: never a surrogate nor past U+10FFFF.
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(codePoint));
    out.append(buffer, static_cast<std::size_t>(length));
}

std::u32string decoded(std::string_view text) {
    const std::string valid = sanitizeUtf8(text);
    const auto* data = reinterpret_cast<const uint8_t*>(valid.data());
    const auto length = static_cast<int32_t>(valid.size());
    std::u32string out;
    out.reserve(valid.size());
    for (int32_t i = 0; i < length;) {
        UChar32 codePoint;
        U8_NEXT(data, i, length, codePoint);
        out += static_cast<char32_t>(codePoint);
    }
    return out;
}

bool isMark(int8_t type) {
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool isLetter(int8_t type) {
    return type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER;
}

// Whether the code point, wherever it stands, acts on the text or draws as nothing or as a blank.
bool drawnAsCodePoint(char32_t codePoint) {
    if (codePoint == U'\n' || codePoint == U'\t' || (codePoint > 0x20 && codePoint < 0x7F))
        return false;
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == escapeOpening)
        return true;
    // A blank braille cell, and the object replacement character a text layout puts an object at.
    if (codePoint == U'\u2800' || codePoint == U'\uFFFC')
        return true;
    const auto cp = static_cast<UChar32>(codePoint);
    switch (u_charType(cp)) {
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    // Unassigned code points and private ones have no glyph the reader can know.
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
        return true;
    case U_SPACE_SEPARATOR:
        return codePoint != U' ';
    default:
        break;
    }
    // Variation selectors among them: a shell word that only differs by one reads as another.
    return u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_hasBinaryProperty(cp, UCHAR_VARIATION_SELECTOR) || u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE);
}

// The shell's syntax is ASCII: a non-ASCII punctuation mark, symbol or separator could pass for a piece
// of it ("∖" for a backslash, "♯" for "#").
bool couldPassForShellSyntax(char32_t codePoint) {
    return codePoint >= 0x80 &&
           (U_GET_GC_MASK(static_cast<UChar32>(codePoint)) & (U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK)) != 0;
}

bool isAnyMark(char32_t codePoint) {
    return (U_GET_GC_MASK(static_cast<UChar32>(codePoint)) & U_GC_M_MASK) != 0;
}

bool isAsciiLetter(char32_t codePoint) {
    return (codePoint >= U'a' && codePoint <= U'z') || (codePoint >= U'A' && codePoint <= U'Z');
}

// Whether a mark belongs to the letter's script, or to any script's letters.
bool joinsLetter(UChar32 mark, UChar32 letter) {
    std::array<UScriptCode, 32> scripts{};
    UErrorCode error = U_ZERO_ERROR;
    const int32_t count = uscript_getScriptExtensions(mark, scripts.data(), scripts.size(), &error);
    if (U_FAILURE(error))
        return false;
    return std::any_of(scripts.begin(), scripts.begin() + count, [letter](UScriptCode script) {
        return script == USCRIPT_INHERITED || script == USCRIPT_COMMON || uscript_hasScript(letter, script);
    });
}

// Follows a line's code points to tell a mark drawn on its letter from one drawn on nothing (a
// space, a symbol, the line's start, an escape, a letter of another script): that one shows no ink of
// its own.
class MarkBases {
  public:
    bool drawsOnNothing(char32_t codePoint, bool escaped) {
        const auto cp = static_cast<UChar32>(codePoint);
        const int8_t type = u_charType(cp);
        if (escaped) {
            letter_ = -1;
            return false;
        }
        if (isLetter(type)) {
            letter_ = cp;
            marks_ = 0;
            return false;
        }
        if (type == U_COMBINING_SPACING_MARK) {
            if (letter_ >= 0 && !joinsLetter(cp, letter_))
                letter_ = -1;
            return false;
        }
        if (!isMark(type)) {
            letter_ = -1;
            return false;
        }
        if (letter_ >= 0 && marks_ < marksOnOneLetter && joinsLetter(cp, letter_)) {
            ++marks_;
            return false;
        }
        letter_ = -1;
        return true;
    }

  private:
    UChar32 letter_ = -1;
    int marks_ = 0;
};

// The line with every character drawn as its code point escaped; on one line, the line break sign too.
// In text a shell reads, every other character outside ASCII is drawn as itself inside "⟦…⟧", which
// such text never holds unescaped: a letter that draws like a quote or a backslash ("Ꞌ", "ヽ") stays
// readable and is never taken for one. A run starting with a mark takes the ASCII letter it sits on.
std::string escaped(std::u32string_view line, bool oneLine, ShownAs as) {
    std::string out;
    out.reserve(line.size());
    MarkBases bases;
    std::vector<bool> asCode(line.size(), false);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char32_t codePoint = line[i];
        const bool code = drawnAsCodePoint(codePoint) || (oneLine && codePoint == lineBreakSign) ||
                          (as == ShownAs::shellText && couldPassForShellSyntax(codePoint));
        asCode[i] = bases.drawsOnNothing(codePoint, code) || code;
    }
    const auto marked = [&](std::size_t i) {
        return as == ShownAs::shellText && line[i] >= 0x80 && !asCode[i];
    };
    for (std::size_t i = 0; i < line.size();) {
        const char32_t codePoint = line[i];
        if (asCode[i]) {
            appendEscape(out, codePoint);
            ++i;
            continue;
        }
        const bool carriesMark =
            i + 1 < line.size() && isAsciiLetter(codePoint) && marked(i + 1) && isAnyMark(line[i + 1]);
        if (!marked(i) && !carriesMark) {
            if (codePoint < 0x80)
                out += static_cast<char>(codePoint);
            else
                appendUtf8(out, codePoint);
            ++i;
            continue;
        }
        out += markOpening;
        appendUtf8(out, codePoint);
        for (++i; i < line.size() && marked(i); ++i)
            appendUtf8(out, line[i]);
        out += markClosing;
    }
    return out;
}

// Whether a character draws as nothing or as a blank: no letter for the shell to tell apart by eye.
bool looksBlank(char32_t codePoint) {
    const auto cp = static_cast<UChar32>(codePoint);
    return codePoint == U'\u2800' || u_charType(cp) == U_SPACE_SEPARATOR || isMark(u_charType(cp)) ||
           u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE) ||
           u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_hasBinaryProperty(cp, UCHAR_VARIATION_SELECTOR);
}

bool isEmpty(std::u32string_view line) {
    return line.find_first_not_of(U" \t") == std::u32string_view::npos;
}

bool isBlank(std::u32string_view line) {
    return std::all_of(line.begin(), line.end(), looksBlank);
}

// One line for a run of blank lines. Lines that only look empty are words to the shell: the marker
// names what they hold.
std::string foldMarker(std::size_t count, const std::vector<char32_t>& held) {
    if (held.empty())
        return "\u27E8\u2026 " + std::to_string(count) + " empty lines \u2026\u27E9";
    std::string marker = "\u27E8\u2026 " + std::to_string(count) + " blank lines holding";
    for (std::size_t i = 0; i < std::min(held.size(), namedBlankCharacters); ++i) {
        char hex[16];
        std::snprintf(hex, sizeof hex, " U+%04X", static_cast<unsigned>(held[i]));
        marker += hex;
    }
    if (held.size() > namedBlankCharacters)
        marker += " and more";
    return marker + " \u2026\u27E9";
}

// The text's lines (a final line feed ends the last line, it starts none), each escaped, runs of blank
// lines folded.
std::vector<std::string> foldedLines(std::string_view text, bool oneLine, ShownAs as) {
    const std::u32string all = decoded(text);
    std::vector<std::string> lines;
    std::vector<std::u32string_view> blankRun;
    const auto endRun = [&] {
        if (blankRun.size() >= foldedEmptyLines) {
            std::vector<char32_t> held;
            for (const std::u32string_view line : blankRun)
                for (const char32_t c : line)
                    if (c != U' ' && c != U'\t' && std::find(held.begin(), held.end(), c) == held.end())
                        held.push_back(c);
            lines.push_back(foldMarker(blankRun.size(), held));
        } else {
            for (const std::u32string_view line : blankRun)
                lines.push_back(isEmpty(line) ? std::string() : escaped(line, oneLine, as));
        }
        blankRun.clear();
    };
    const std::u32string_view view = all;
    std::size_t start = 0;
    while (start < view.size()) {
        const std::size_t end = std::min(view.find(U'\n', start), view.size());
        const std::u32string_view line = view.substr(start, end - start);
        if (isBlank(line)) {
            blankRun.push_back(line);
        } else {
            endRun();
            lines.push_back(escaped(line, oneLine, as));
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

// The character's name as Unicode gives it; else its corrected alias, or the name ICU makes up for what
// has none ("<control-001B>").
std::string characterName(char32_t codePoint) {
    const auto cp = static_cast<UChar32>(codePoint);
    std::array<char, 128> name{};
    for (const UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS, U_EXTENDED_CHAR_NAME}) {
        UErrorCode error = U_ZERO_ERROR;
        const int32_t length = u_charName(cp, choice, name.data(), static_cast<int32_t>(name.size()), &error);
        if (U_SUCCESS(error) && length > 0)
            return {name.data(), static_cast<std::size_t>(length)};
    }
    return {};
}

// How the list draws the character alone: as itself, a mark on a dotted circle, nothing for one that
// acts or draws as a blank.
std::string glyphOf(char32_t codePoint) {
    std::string glyph;
    if (drawnAsCodePoint(codePoint))
        return glyph;
    if (isAnyMark(codePoint))
        appendUtf8(glyph, U'\u25CC');
    appendUtf8(glyph, codePoint);
    return glyph;
}

} // namespace

ShownText shownForDecision(std::string_view utf8, ShownAs as) {
    return {joined(foldedLines(utf8, false, as), "\n"), countLines(utf8)};
}

std::string shownOnOneLine(std::string_view utf8, ShownAs as) {
    return joined(foldedLines(utf8, true, as), " \u21B5 ");
}

std::string withVisibleCharacters(std::string_view utf8) {
    const std::u32string all = decoded(utf8);
    const std::u32string_view view = all;
    std::string out;
    std::size_t start = 0;
    while (start <= view.size()) {
        const std::size_t end = std::min(view.find(U'\n', start), view.size());
        out += escaped(view.substr(start, end - start), false, ShownAs::words);
        if (end < view.size())
            out += '\n';
        start = end + 1;
    }
    return out;
}

NamedCharacters charactersOutsideAscii(std::string_view utf8, std::size_t most) {
    NamedCharacters named;
    std::unordered_set<char32_t> seen;
    for (const char32_t codePoint : decoded(utf8)) {
        if (codePoint == U'\n' || codePoint == U'\t' || (codePoint >= 0x20 && codePoint < 0x7F) ||
            !seen.insert(codePoint).second)
            continue;
        if (named.first.size() == most) {
            ++named.more;
            continue;
        }
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(codePoint));
        named.first.push_back({glyphOf(codePoint), hex, characterName(codePoint)});
    }
    return named;
}

} // namespace kestrune
