/*
 * Finds web and file addresses standing bare in a text and rewrites them as markdown links.
 * bareURLRanges looks for each "://", steps back over a known scheme, then runs forward to a
 * character that ends an address and trims punctuation off the tail. linkifyBareURLs copies the
 * text between those ranges unchanged and wraps the ranges themselves.
 */
#include "RichText/BareURLs.hpp"

#include "RichText/CharacterClasses.hpp"

namespace kestrune {

namespace {

bool endsAddress(char32_t c) {
    switch (c) {
    case '<':
    case '>':
    case ')':
    case ']':
    case '"':
    case '\'':
        return true;
    default:
        return rich::isWhitespace(c);
    }
}

bool isTrailingPunctuation(char c) {
    switch (c) {
    case '.':
    case ',':
    case ';':
    case ':':
    case ')':
    case ']':
    case '}':
    case '>':
    case '"':
    case '\'':
        return true;
    default:
        return false;
    }
}

// Where the scheme before "://" at `separator` starts, or npos.
std::size_t schemeStart(std::string_view text, std::size_t separator) {
    std::string_view before = text.substr(0, separator);
    for (std::string_view scheme : {"https", "http", "file"}) {
        if (before.ends_with(scheme))
            return separator - scheme.size();
    }
    return std::string_view::npos;
}

} // namespace

std::vector<BareURLRange> bareURLRanges(std::string_view text) {
    std::vector<BareURLRange> ranges;
    if (text.find("](") != std::string_view::npos)
        return ranges;
    std::size_t searchFrom = 0;
    std::size_t previousEnd = 0;
    while (true) {
        std::size_t separator = text.find("://", searchFrom);
        if (separator == std::string_view::npos)
            break;
        // Moved on before the tests below, so a rejected separator is not found again and the loop
        // ends.
        searchFrom = separator + 3;
        std::size_t start = schemeStart(text, separator);
        if (start == std::string_view::npos || start < previousEnd || (start > 0 && text[start - 1] == '<'))
            continue;
        std::size_t end = separator + 3;
        while (end < text.size()) {
            rich::CodePoint c = rich::codePointAt(text, end);
            if (endsAddress(c.value))
                break;
            // Steps by whole characters, so Unicode white space is recognised and no multi-byte
            // character is split.
            end += c.length;
        }
        if (end == separator + 3)
            continue;
        previousEnd = end;
        searchFrom = end;
        while (end > start && isTrailingPunctuation(text[end - 1]))
            --end;
        if (end > start)
            ranges.push_back({start, end});
    }
    return ranges;
}

// A second pass changes nothing: once an address is wrapped the text holds "](", for which
// bareURLRanges returns no ranges.
std::string linkifyBareURLs(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (const BareURLRange& range : bareURLRanges(text)) {
        std::string_view address = text.substr(range.begin, range.end - range.begin);
        out.append(text.substr(copied, range.begin - copied));
        out += '[';
        out.append(address);
        out += "](";
        out.append(address);
        out += ')';
        copied = range.end;
    }
    // The rest after the last range, or the whole text when there was none.
    out.append(text.substr(copied));
    return out;
}

} // namespace kestrune
