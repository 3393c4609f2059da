#include "Support/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace kestrune {

namespace {

bool isAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// ASCII text breaks between every byte except inside CR LF.
bool asciiBoundary(std::string_view text, std::size_t index) {
    return !(index > 0 && index < text.size() && text[index - 1] == '\r' && text[index] == '\n');
}

// Byte offsets (into the UTF-8 text) of every grapheme boundary, 0 and size included.
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) {
    std::vector<std::size_t> boundaries;
    if (isAscii(utf8)) {
        for (std::size_t i = 0; i <= utf8.size(); ++i) {
            if (i == 0 || i == utf8.size() || asciiBoundary(utf8, i))
                boundaries.push_back(i);
        }
        return boundaries;
    }
    std::string clean = sanitizeUtf8(utf8);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(clean);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return {0, clean.size()};
    iterator->setText(unicode);
    // Map UTF-16 offsets back to UTF-8 byte offsets by walking both in step.
    std::size_t byteOffset = 0;
    int32_t utf16Offset = 0;
    for (int32_t boundary = iterator->first(); boundary != icu::BreakIterator::DONE;
         boundary = iterator->next()) {
        while (utf16Offset < boundary) {
            UChar32 cp = unicode.char32At(utf16Offset);
            utf16Offset += U16_LENGTH(cp);
            byteOffset += U8_LENGTH(cp);
        }
        boundaries.push_back(byteOffset);
    }
    return boundaries;
}

template <typename Mapper> std::string mapCase(std::string_view utf8, Mapper mapper) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(sanitizeUtf8(utf8));
    mapper(unicode);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Drops the code points that `strip` accepts from both ends; stops at an invalid sequence.
template <typename Predicate> std::string trimmedWhile(std::string_view utf8, Predicate strip) {
    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t length = static_cast<int32_t>(utf8.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 cp;
        U8_NEXT(data, next, length, cp);
        if (cp < 0 || !strip(cp))
            break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 cp;
        U8_PREV(data, 0, previous, cp);
        if (cp < 0 || !strip(cp))
            break;
        end = previous;
    }
    return std::string(utf8.substr(begin, end - begin));
}

} // namespace

std::size_t graphemeCount(std::string_view utf8) {
    if (isAscii(utf8)) {
        std::size_t count = utf8.size();
        for (std::size_t i = 1; i < utf8.size(); ++i) {
            if (!asciiBoundary(utf8, i))
                --count;
        }
        return count;
    }
    return graphemeBoundaries(utf8).size() - 1;
}

std::string graphemePrefix(std::string_view utf8, std::size_t count) {
    if (isAscii(utf8) && count >= utf8.size())
        return std::string(utf8);
    std::string clean = isValidUtf8(utf8) ? std::string(utf8) : sanitizeUtf8(utf8);
    auto boundaries = graphemeBoundaries(clean);
    // The count is the caller's (up to SIZE_MAX for "all"): compared as it is, never added to.
    if (count >= boundaries.size() - 1)
        return clean;
    return clean.substr(0, boundaries[count]);
}

std::string graphemeSuffix(std::string_view utf8, std::size_t count) {
    std::string clean = isValidUtf8(utf8) ? std::string(utf8) : sanitizeUtf8(utf8);
    auto boundaries = graphemeBoundaries(clean);
    if (count >= boundaries.size() - 1)
        return clean;
    return clean.substr(boundaries[boundaries.size() - 1 - count]);
}

std::string lowercased(std::string_view utf8) {
    return mapCase(utf8, [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
}

std::string uppercased(std::string_view utf8) {
    return mapCase(utf8, [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
}

bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 cp;
        U8_NEXT(data, i, length, cp);
        if (cp < 0)
            return false;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t length = static_cast<int32_t>(bytes.size());
    std::string out;
    out.reserve(bytes.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 cp;
        U8_NEXT(data, i, length, cp);
        if (cp < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(start, i - start));
    }
    return out;
}

std::string trimmed(std::string_view utf8) {
    return trimmedWhile(utf8, [](UChar32 codePoint) { return u_isUWhiteSpace(codePoint) != 0; });
}

std::string trimmedSpaces(std::string_view utf8) {
    return trimmedWhile(utf8, [](UChar32 codePoint) {
        return codePoint == '\t' || u_charType(codePoint) == U_SPACE_SEPARATOR;
    });
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix);
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty())
        return std::string(text);
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t hit = text.find(from, start);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(start, hit - start));
        out.append(to);
        start = hit + from.size();
    }
    out.append(text.substr(start));
    return out;
}

} // namespace kestrune
