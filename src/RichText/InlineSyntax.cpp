/*
 * Reads single pieces of inline markdown from a given byte offset: the parenthesised part of a
 * link, an autolink in angle brackets, a character entity. Each reader returns the decoded text
 * with the offset just past the piece, or nothing when the text does not fit. readLinkTail steps
 * through white space, destination and optional title, handing the offset from one helper to the
 * next; readAutolink tries a scheme first and an email address second. No state is kept between
 * calls.
 */
#include "RichText/InlineSyntax.hpp"

#include "RichText/CharacterClasses.hpp"

#include <array>
#include <utility>

namespace kestrune::rich {

namespace {

// Deeper nesting of parentheses in a link destination is not a link. The cap also keeps failed
// destination scans from covering the same text again and again.
constexpr int maxDestinationParentheses = 32;

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// The cast matters where char is signed: bytes from 0x80 up would be negative and count as
// controls, which would end a destination at its first non-ASCII character.
bool isAsciiControlOrSpace(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

// A backslash goes only before ASCII punctuation, and the character after it is copied unexamined,
// so "a\)b\c" becomes "a)b\c" and a doubled backslash leaves one.
std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1]))
            ++i;
        out += text[i];
    }
    return out;
}

// Passes at most one line end per call. A second one stops the scan there, so a blank line inside
// the parentheses makes readLinkTail fail.
std::size_t skipWhitespace(std::string_view text, std::size_t at, std::size_t limit) {
    bool lineEndSeen = false;
    while (at < limit && (isSpaceOrTab(text[at]) || (text[at] == '\n' && !lineEndSeen))) {
        lineEndSeen = lineEndSeen || text[at] == '\n';
        ++at;
    }
    return at;
}

// Returns the unescaped destination and the offset after it. The "<…>" form may be empty or hold
// spaces but no line end; the bare form stops at a space, a control character or an unmatched ")".
std::optional<std::pair<std::string, std::size_t>> readDestination(std::string_view text, std::size_t at,
                                                                   std::size_t limit) {
    if (at < limit && text[at] == '<') {
        for (std::size_t q = at + 1; q < limit; ++q) {
            char c = text[q];
            if (c == '\\' && q + 1 < limit && isAsciiPunctuation(text[q + 1]))
                ++q;
            else if (c == '>')
                return std::pair{unescaped(text.substr(at + 1, q - at - 1)), q + 1};
            else if (c == '\n' || c == '<')
                return std::nullopt;
        }
        return std::nullopt;
    }
    int depth = 0;
    std::size_t p = at;
    while (p < limit) {
        char c = text[p];
        // Both characters of an escape are passed over here, so "\(" and "\)" leave the depth
        // alone.
        if (c == '\\' && p + 1 < limit && isAsciiPunctuation(text[p + 1])) {
            p += 2;
            continue;
        }
        if (isAsciiControlOrSpace(c))
            break;
        if (c == '(' && ++depth > maxDestinationParentheses)
            return std::nullopt;
        if (c == ')') {
            // At depth 0 this parenthesis belongs to the link itself: in "(a(b)c)" the inner pair
            // is balanced and the destination is "a(b)c".
            if (depth == 0)
                break;
            --depth;
        }
        ++p;
    }
    // A bare destination must have at least one character and no parenthesis still open.
    if (depth != 0 || p == at)
        return std::nullopt;
    return std::pair{unescaped(text.substr(at, p - at)), p};
}

// A title in quotes or parentheses at `at`; returns the position after it.
std::optional<std::size_t> skipTitle(std::string_view text, std::size_t at, std::size_t limit) {
    // `at` must be below `limit`, since the character is read unchecked.
    char open = text[at];
    char close = open == '(' ? ')' : open;
    for (std::size_t q = at + 1; q < limit; ++q) {
        char c = text[q];
        if (c == '\\' && q + 1 < limit && isAsciiPunctuation(text[q + 1]))
            ++q;
        else if (c == close)
            return q + 1;
        else if (open == '(' && c == '(')
            return std::nullopt;
    }
    return std::nullopt;
}

bool isEmailLocalCharacter(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) ||
           std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
}

// Expects "<" at `at` without checking it, and returns the offset after ">". Each dot-separated
// label of the host needs 1 to 63 letters, digits or hyphens, with no hyphen first or last.
std::optional<std::size_t> readEmailAutolink(std::string_view text, std::size_t at) {
    std::size_t p = at + 1;
    while (p < text.size() && isEmailLocalCharacter(text[p]))
        ++p;
    if (p == at + 1 || p >= text.size() || text[p] != '@')
        return std::nullopt;
    ++p;
    std::size_t labelLength = 0;
    char previous = '.';
    for (; p < text.size(); ++p) {
        char c = text[p];
        if (c == '>')
            return labelLength > 0 && previous != '-' && previous != '.' ? std::optional(p + 1)
                                                                         : std::nullopt;
        if (c == '.') {
            if (labelLength == 0 || previous == '-')
                return std::nullopt;
            labelLength = 0;
        } else if (isAsciiLetter(c) || isAsciiDigit(c) || (c == '-' && labelLength > 0)) {
            if (++labelLength > 63)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        previous = c;
    }
    return std::nullopt;
}

// Names are case-sensitive: "rarr" and "rArr" differ. The size must equal the number of entries,
// because a spare slot would have an empty name and readEntity would match it for "&;".
constexpr std::array<std::pair<std::string_view, char32_t>, 48> namedEntities{{
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"laquo", 0xAB},   {"raquo", 0xBB},   {"times", 0xD7},   {"divide", 0xF7},
    {"deg", 0xB0},     {"plusmn", 0xB1},  {"middot", 0xB7},  {"bull", 0x2022},  {"rarr", 0x2192},
    {"larr", 0x2190},  {"uarr", 0x2191},  {"darr", 0x2193},  {"harr", 0x2194},  {"rArr", 0x21D2},
    {"euro", 0x20AC},  {"pound", 0xA3},   {"yen", 0xA5},     {"cent", 0xA2},    {"sect", 0xA7},
    {"para", 0xB6},    {"micro", 0xB5},   {"alpha", 0x3B1},  {"beta", 0x3B2},   {"pi", 0x3C0},
    {"infin", 0x221E}, {"ne", 0x2260},    {"le", 0x2264},    {"ge", 0x2265},    {"asymp", 0x2248},
    {"check", 0x2713}, {"minus", 0x2212}, {"shy", 0xAD},
}};

} // namespace

bool isAsciiPunctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

// Encodes the value as given, without rejecting surrogates or values past 0x10FFFF; readEntity
// replaces those first. For example 0x20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::optional<InlineLinkTail> readLinkTail(std::string_view text, std::size_t at, std::size_t limit) {
    if (at >= limit || text[at] != '(')
        return std::nullopt;
    std::size_t p = skipWhitespace(text, at + 1, limit);
    // "()" is a valid link with an empty destination; readDestination would reject it.
    if (p < limit && text[p] == ')')
        return InlineLinkTail{p + 1, {}};
    auto destination = readDestination(text, p, limit);
    if (!destination)
        return std::nullopt;
    std::size_t afterDestination = destination->second;
    p = skipWhitespace(text, afterDestination, limit);
    // White space must separate a title from the destination, so "(<a>"t")" is no link. The title
    // is only skipped, not returned.
    if (p < limit && p > afterDestination && (text[p] == '"' || text[p] == '\'' || text[p] == '(')) {
        auto afterTitle = skipTitle(text, p, limit);
        if (!afterTitle)
            return std::nullopt;
        p = skipWhitespace(text, *afterTitle, limit);
    }
    if (p < limit && text[p] == ')')
        return InlineLinkTail{p + 1, std::move(destination->first)};
    return std::nullopt;
}

std::optional<Autolink> readAutolink(std::string_view text, std::size_t at) {
    std::size_t p = at + 1;
    std::size_t schemeEnd = p;
    // A scheme starts with a letter and has 2 to 32 characters. The scan stops after 32, so a
    // longer one fails the ":" test below.
    while (schemeEnd < text.size() && schemeEnd - p < 32 &&
           (isAsciiLetter(text[schemeEnd]) ||
            (schemeEnd > p && (isAsciiDigit(text[schemeEnd]) || text[schemeEnd] == '+' ||
                               text[schemeEnd] == '.' || text[schemeEnd] == '-'))))
        ++schemeEnd;
    if (schemeEnd - p >= 2 && schemeEnd < text.size() && text[schemeEnd] == ':') {
        for (std::size_t q = schemeEnd + 1; q < text.size(); ++q) {
            char c = text[q];
            if (c == '>') {
                return Autolink{q + 1, std::string(text.substr(p, q - p))};
            }
            // Leaves only the scheme attempt; the email form is still tried.
            if (isAsciiControlOrSpace(c) || c == '<')
                break;
        }
    }
    if (auto end = readEmailAutolink(text, at)) {
        return Autolink{*end, "mailto:" + std::string(text.substr(p, *end - 1 - p))};
    }
    return std::nullopt;
}

std::optional<Entity> readEntity(std::string_view text, std::size_t at) {
    std::size_t p = at + 1;
    if (p < text.size() && text[p] == '#') {
        ++p;
        bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
        if (hex)
            ++p;
        std::size_t digitsStart = p;
        char32_t value = 0;
        // Capping at 6 hex or 7 decimal digits keeps the value from overflowing; a further digit
        // then stands where ";" must be, and the entity is rejected.
        while (p < text.size() && p - digitsStart < (hex ? 6u : 7u)) {
            char c = text[p];
            int digit = isAsciiDigit(c)               ? c - '0'
                        : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
            ++p;
        }
        if (p == digitsStart || p >= text.size() || text[p] != ';')
            return std::nullopt;
        // Zero, surrogates and values beyond Unicode become the replacement character instead of
        // failing, so "&#0;" still counts as an entity.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            value = 0xFFFD;
        Entity entity{p + 1, {}};
        appendUtf8(entity.decoded, value);
        return entity;
    }
    std::size_t nameStart = p;
    while (p < text.size() && p - nameStart < 32 && (isAsciiLetter(text[p]) || isAsciiDigit(text[p])))
        ++p;
    if (p >= text.size() || text[p] != ';')
        return std::nullopt;
    std::string_view name = text.substr(nameStart, p - nameStart);
    for (const auto& [entityName, value] : namedEntities) {
        if (entityName == name) {
            Entity entity{p + 1, {}};
            appendUtf8(entity.decoded, value);
            return entity;
        }
    }
    return std::nullopt;
}

} // namespace kestrune::rich
