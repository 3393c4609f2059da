/*
 * Takes the title out of a web page's HTML by searching the text, without a full parser. The start
 * of the page is searched for the title element; its content is then cut, made valid UTF-8, has
 * its character references read and its white space folded, and is shortened for display. The
 * order matters, as each step relies on the form the one before it leaves. No title, or a blank
 * one, gives none.
 */
#include "Model/Vendor/PageTitle.hpp"

#include "Support/ShownText.hpp"
#include "Support/Text.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace kestrune {

namespace {

// Only the page's start is searched: a title comes in its head.
constexpr std::size_t searchedBytes = 64 * 1024;
// A reference longer than this is text, not a reference.
constexpr std::size_t longestReference = 10;

// Changes ASCII letters only, whatever the locale, and leaves the bytes of multi-byte characters
// alone.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Where `word` starts in `text` at or after `from`, letter case aside.
std::size_t findIgnoringCase(std::string_view text, std::string_view word, std::size_t from) {
    // Only `text` is lowered, so `word` must be given in lower case. The bound keeps a match
    // within the text; a text shorter than the word gives npos.
    for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
        std::size_t matched = 0;
        while (matched < word.size() && lowerAscii(text[at + matched]) == word[matched])
            ++matched;
        if (matched == word.size())
            return at;
    }
    return std::string_view::npos;
}

// The start of the title's text: after "<title" followed by ">" or by attributes, never "<titles".
std::optional<std::size_t> titleTextStart(std::string_view page) {
    for (std::size_t at = findIgnoringCase(page, "<title", 0); at != std::string_view::npos;
         at = findIgnoringCase(page, "<title", at + 1)) {
        // 6 is the length of "<title". For "<titles" the next character is "s", so the search goes
        // on from the following position.
        const std::size_t after = at + 6;
        if (after < page.size() && (page[after] == '>' || page[after] == ' ' || page[after] == '\t' ||
                                    page[after] == '\n' || page[after] == '\r' || page[after] == '/')) {
            const std::size_t close = page.find('>', after);
            // The tag does not close within the searched part, so there is no text to take.
            if (close == std::string_view::npos)
                return std::nullopt;
            return close + 1;
        }
    }
    return std::nullopt;
}

void appendUtf8(std::string& out, std::uint32_t codePoint) {
    // Zero, surrogates and values past U+10FFFF become U+FFFD, the replacement character, so that
    // a numeric reference cannot put invalid UTF-8 into the title.
    if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = 0xFFFD;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        // U+2026 takes this branch: 0xE0 | 2, 0x80 | 0 and 0x80 | 0x26 give the bytes E2 80 A6.
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// The code point a reference's name (between "&" and ";") stands for; none for one not read.
std::optional<std::uint32_t> referenced(std::string_view name) {
    // Names are compared exactly, letter case included. "nbsp" is read as an ordinary space so
    // that withSpaceFolded can fold it.
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 9> named{{{"amp", '&'},
                                                                                      {"lt", '<'},
                                                                                      {"gt", '>'},
                                                                                      {"quot", '"'},
                                                                                      {"apos", '\''},
                                                                                      {"nbsp", ' '},
                                                                                      {"ndash", 0x2013},
                                                                                      {"mdash", 0x2014},
                                                                                      {"hellip", 0x2026}}};
    // Numeric form: "#65" and "#x41" both give 65. A lone "#" is too short and finds no match in
    // the table below.
    if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            return std::nullopt;
        std::uint32_t value = 0;
        for (const char c : digits) {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f')
                digit = lowerAscii(c) - 'a' + 10;
            if (digit < 0)
                return std::nullopt;
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            // Checked after each digit, so `value` is at most 0x10FFFF before the next
            // multiplication and cannot overflow 32 bits.
            if (value > 0x10FFFF)
                return 0xFFFD;
        }
        return value;
    }
    for (const auto& [word, codePoint] : named)
        if (name == word)
            return codePoint;
    return std::nullopt;
}

// Reads each reference once and does not read the result again: "&amp;lt;" gives "&lt;". What is
// not a known reference is copied as it stands, as in "AT&T".
std::string withReferencesRead(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '&') {
            const std::size_t end = text.find(';', at + 1);
            if (end != std::string_view::npos && end - at - 1 <= longestReference) {
                if (const auto codePoint = referenced(text.substr(at + 1, end - at - 1))) {
                    appendUtf8(out, *codePoint);
                    // The loop's own step then moves past the ";".
                    at = end;
                    continue;
                }
            }
        }
        out += text[at];
    }
    return out;
}

// Runs of ASCII white space become one space; the ends lose theirs.
std::string withSpaceFolded(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            // A space is held back until another character follows, and not held at all before the
            // first one. So "  A \n B " gives "A B" with no trimming afterwards.
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

} // namespace

std::optional<std::string> webPageTitle(std::string_view page) {
    // A shorter page is kept whole; the later searches cannot go past this cut.
    page = page.substr(0, searchedBytes);
    const std::optional<std::size_t> start = titleTextStart(page);
    if (!start)
        return std::nullopt;
    // Searched from the text's start; without an end tag the text runs to the end of the searched
    // part.
    const std::size_t end = findIgnoringCase(page, "</title", *start);
    std::string_view raw =
        page.substr(*start, end == std::string_view::npos ? page.size() - *start : end - *start);
    // A runaway title (no end tag) is cut where a title could end at the latest.
    raw = raw.substr(0, std::min<std::size_t>(raw.size(), pageTitleCharacters * 8));
    // Cleaning comes first because the byte cuts may have split a character. References are read
    // before folding, so that a line break written as "&#10;" is folded too.
    const std::string text = withSpaceFolded(withReferencesRead(sanitizeUtf8(raw)));
    if (trimmed(text).empty())
        return std::nullopt;
    std::string shown = shownOnOneLine(text, ShownAs::words);
    // One grapheme fewer is kept to leave room for the ellipsis within the limit.
    if (holdsMoreGraphemesThan(shown, pageTitleCharacters))
        shown = graphemePrefix(shown, pageTitleCharacters - 1) + "\u2026";
    return shown;
}

} // namespace kestrune
