#include "Support/JsonLongStrings.hpp"

#include <cstdint>
#include <cstring>

namespace kestrune::JsonLongStrings {

namespace {

// Eight bytes at a time: whether any of them is a given byte, or outside 0x20-0x7F. Each test is exact
// for "any" (a borrow between bytes only follows a byte that was found).
constexpr std::uint64_t everyByte = 0x0101010101010101ULL;
constexpr std::uint64_t everyHighBit = 0x8080808080808080ULL;

std::uint64_t eightBytes(const char* at) {
    std::uint64_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

bool anyZero(std::uint64_t bytes) {
    return ((bytes - everyByte) & ~bytes & everyHighBit) != 0;
}

bool anyByte(std::uint64_t bytes, unsigned char byte) {
    return anyZero(bytes ^ (everyByte * byte));
}

bool anyOutsidePrintableAscii(std::uint64_t bytes) {
    return (((bytes - everyByte * 0x20) | bytes) & everyHighBit) != 0;
}

// Where the run of bytes the parser takes as they stand (printable ASCII but the quote and the
// backslash) that starts at `at` ends.
std::size_t plainEnd(std::string_view text, std::size_t at) {
    for (; at + 8 <= text.size(); at += 8) {
        const std::uint64_t bytes = eightBytes(text.data() + at);
        if (anyOutsidePrintableAscii(bytes) || anyByte(bytes, '"') || anyByte(bytes, '\\'))
            break;
    }
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\')
            break;
    }
    return at;
}

// The closing quote of the string whose text starts at `at`: the first quote no backslash escapes.
std::optional<std::size_t> closingQuote(std::string_view text, std::size_t at) {
    while (true) {
        for (; at + 8 <= text.size(); at += 8) {
            const std::uint64_t bytes = eightBytes(text.data() + at);
            if (anyByte(bytes, '"') || anyByte(bytes, '\\'))
                break;
        }
        for (; at < text.size() && text[at] != '"' && text[at] != '\\'; ++at) {
        }
        if (at >= text.size())
            return std::nullopt;
        if (text[at] == '"')
            return at;
        at += 2;
    }
}

bool within(unsigned byte, unsigned low, unsigned high) {
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence of two bytes or more at `at`, by the parser's table; 0
// for none.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t offset) -> unsigned {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
    };
    const unsigned lead = byte(0);
    const auto continued = [&](std::size_t from, std::size_t to) {
        for (std::size_t offset = from; offset <= to; ++offset)
            if (!within(byte(offset), 0x80, 0xBF))
                return false;
        return true;
    };
    if (within(lead, 0xC2, 0xDF))
        return continued(1, 1) ? 2 : 0;
    if (lead == 0xE0)
        return within(byte(1), 0xA0, 0xBF) && continued(2, 2) ? 3 : 0;
    if (within(lead, 0xE1, 0xEC) || lead == 0xEE || lead == 0xEF)
        return continued(1, 2) ? 3 : 0;
    if (lead == 0xED)
        return within(byte(1), 0x80, 0x9F) && continued(2, 2) ? 3 : 0;
    if (lead == 0xF0)
        return within(byte(1), 0x90, 0xBF) && continued(2, 3) ? 4 : 0;
    if (within(lead, 0xF1, 0xF3))
        return continued(1, 3) ? 4 : 0;
    if (lead == 0xF4)
        return within(byte(1), 0x80, 0x8F) && continued(2, 3) ? 4 : 0;
    return 0;
}

// The four hex digits at `at`, either case.
std::optional<unsigned> hexQuad(std::string_view text, std::size_t at) {
    if (at + 4 > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char digit = text[i];
        value <<= 4;
        if (digit >= '0' && digit <= '9')
            value += static_cast<unsigned>(digit - '0');
        else if (digit >= 'A' && digit <= 'F')
            value += static_cast<unsigned>(digit - 'A' + 10);
        else if (digit >= 'a' && digit <= 'f')
            value += static_cast<unsigned>(digit - 'a' + 10);
        else
            return std::nullopt;
    }
    return value;
}

void appendUtf8(std::string& out, unsigned codepoint) {
    if (codepoint < 0x80) {
        out += static_cast<char>(codepoint);
    } else if (codepoint < 0x800) {
        out += static_cast<char>(0xC0 | (codepoint >> 6));
        out += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else if (codepoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codepoint >> 12));
        out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codepoint >> 18));
        out += static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codepoint & 0x3F));
    }
}

// Appends what the escape at `at` stands for; returns its length, none for one the parser refuses. A
// high surrogate escape must be followed by a low one, and a low one must follow a high one.
std::optional<std::size_t> appendEscape(std::string_view text, std::size_t at, std::string& out) {
    if (at + 1 >= text.size())
        return std::nullopt;
    switch (text[at + 1]) {
    case '"':
    case '\\':
    case '/':
        out += text[at + 1];
        return 2;
    case 'b':
        out += '\b';
        return 2;
    case 'f':
        out += '\f';
        return 2;
    case 'n':
        out += '\n';
        return 2;
    case 'r':
        out += '\r';
        return 2;
    case 't':
        out += '\t';
        return 2;
    case 'u':
        break;
    default:
        return std::nullopt;
    }
    const std::optional<unsigned> first = hexQuad(text, at + 2);
    if (!first || within(*first, 0xDC00, 0xDFFF))
        return std::nullopt;
    if (!within(*first, 0xD800, 0xDBFF)) {
        appendUtf8(out, *first);
        return 6;
    }
    if (at + 7 >= text.size() || text[at + 6] != '\\' || text[at + 7] != 'u')
        return std::nullopt;
    const std::optional<unsigned> second = hexQuad(text, at + 8);
    if (!second || !within(*second, 0xDC00, 0xDFFF))
        return std::nullopt;
    appendUtf8(out, 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00));
    return 12;
}

} // namespace

std::optional<std::string> unescaped(std::string_view written) {
    std::string out;
    out.reserve(written.size());
    // Bytes from `run` on are copied as they stand, in one piece when an escape or the end comes.
    std::size_t run = 0;
    std::size_t at = 0;
    while (true) {
        at = plainEnd(written, at);
        if (at == written.size())
            break;
        if (static_cast<unsigned char>(written[at]) >= 0x80) {
            const std::size_t length = sequenceLength(written, at);
            if (length == 0)
                return std::nullopt;
            at += length;
            continue;
        }
        // A control byte, or a quote that would have ended the string.
        if (written[at] != '\\')
            return std::nullopt;
        out.append(written, run, at - run);
        const std::optional<std::size_t> length = appendEscape(written, at, out);
        if (!length)
            return std::nullopt;
        at += *length;
        run = at;
    }
    out.append(written, run, written.size() - run);
    return out;
}

std::optional<Lifted> lift(std::string_view text, std::size_t atLeast) {
    if (text.size() < atLeast + 2)
        return std::nullopt;
    Lifted lifted;
    // Where the text not yet copied to the rest starts.
    std::size_t copied = 0;
    std::size_t number = 0;
    std::size_t at = 0;
    while (true) {
        for (; at < text.size() && text[at] != '"' && text[at] != '\0'; ++at) {
        }
        if (at >= text.size() || text[at] == '\0')
            break;
        const std::optional<std::size_t> close = closingQuote(text, at + 1);
        if (!close)
            break;
        const std::string_view written = text.substr(at + 1, *close - at - 1);
        if (written.size() >= atLeast) {
            std::optional<std::string> value = unescaped(written);
            if (!value)
                break;
            lifted.rest.append(text, copied, at - copied).append("\"\"");
            lifted.strings.emplace_back(number, std::move(*value));
            copied = *close + 1;
        }
        ++number;
        at = *close + 1;
    }
    if (lifted.strings.empty())
        return std::nullopt;
    lifted.rest.append(text, copied, text.size() - copied);
    return lifted;
}

} // namespace kestrune::JsonLongStrings
