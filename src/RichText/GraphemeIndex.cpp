#include "RichText/GraphemeIndex.hpp"

#include "RichText/CharacterClasses.hpp"
#include "Support/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kestrune::rich {

namespace {

// Whether any byte of `word` is outside ASCII or a carriage return.
bool wideOrReturn(std::uint64_t word) {
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    const std::uint64_t returns = word ^ 0x0D0D0D0D0D0D0D0DULL;
    return (word & high) != 0 || ((returns - 0x0101010101010101ULL) & ~returns & high) != 0;
}

// ASCII without carriage returns, judged eight bytes at a time.
bool bytesAreCharacters(std::string_view text) {
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        if (wideOrReturn(word))
            return false;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 || c == '\r')
            return false;
    }
    return true;
}

} // namespace

GraphemeIndex::GraphemeIndex(std::string_view text) : text_(text), count_(text.size()) {
    if (bytesAreCharacters(text))
        return;
    // Where no character joins its neighbours, every code point stands alone but for CR LF: the wide
    // ones are found in one walk, with no table of every boundary.
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::size_t character = 0;
    bool standAlone = true;
    for (std::int32_t i = 0; i < length && standAlone;) {
        // Eight ASCII bytes without a carriage return are eight characters.
        std::uint64_t word;
        if (i + 8 <= length && (std::memcpy(&word, data + i, 8), !wideOrReturn(word))) {
            i += 8;
            character += 8;
            continue;
        }
        const std::int32_t begin = i;
        if (data[i] < 0x80) {
            i += (data[i] == '\r' && i + 1 < length && data[i + 1] == '\n') ? 2 : 1;
        } else {
            UChar32 cp;
            U8_NEXT(data, i, length, cp);
            const auto breakClass = cp < 0 ? -1 : u_getIntPropertyValue(cp, UCHAR_GRAPHEME_CLUSTER_BREAK);
            standAlone = breakClass == U_GCB_OTHER || breakClass == U_GCB_CONTROL;
        }
        if (i - begin != 1) {
            // Prose with accents or dashes holds a few: one list for them, not one per doubling.
            if (wide_.empty())
                wide_.reserve(8);
            wide_.push_back(Wide{character, static_cast<std::size_t>(begin), static_cast<std::size_t>(i)});
        }
        ++character;
    }
    if (standAlone) {
        count_ = character;
        return;
    }
    joins_ = true;
    wide_.clear();
    if (isValidUtf8(text)) {
        recordBoundaries(graphemeBoundaries(text));
        return;
    }
    // Broken UTF-8 (a stream cut mid-character): one character per code point, each bad byte alone.
    std::vector<std::size_t> boundaries;
    for (std::size_t i = 0; i < text.size(); i += codePointAt(text, i).length)
        boundaries.push_back(i);
    boundaries.push_back(text.size());
    recordBoundaries(boundaries);
}

void GraphemeIndex::recordBoundaries(const std::vector<std::size_t>& boundaries) {
    count_ = boundaries.size() - 1;
    for (std::size_t k = 0; k < count_; ++k) {
        if (boundaries[k + 1] - boundaries[k] != 1)
            wide_.push_back(Wide{k, boundaries[k], boundaries[k + 1]});
    }
}

std::size_t GraphemeIndex::after(std::size_t byteOffset) const {
    if (byteOffset >= text_.size())
        return text_.size();
    if (joins_)
        return offset(indexOfOffset(byteOffset) + 1);
    const auto lead = static_cast<unsigned char>(text_[byteOffset]);
    if (lead < 0x80)
        return byteOffset + (lead == '\r' && isHalfOfReturn(byteOffset) ? 2 : 1);
    return byteOffset + (lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2);
}

std::size_t GraphemeIndex::offsetAmongWide(std::size_t k) const {
    // The last wide character before k; the characters after it are one byte each.
    auto after =
        std::partition_point(wide_.begin(), wide_.end(), [k](const Wide& w) { return w.character < k; });
    if (after == wide_.begin())
        return k;
    const Wide& w = *(after - 1);
    return w.end + (k - w.character - 1);
}

bool GraphemeIndex::isAmongWide(std::size_t k, char c) const {
    if (k >= count_)
        return false;
    auto at =
        std::partition_point(wide_.begin(), wide_.end(), [k](const Wide& w) { return w.character < k; });
    if (at != wide_.end() && at->character == k)
        return false;
    const std::size_t begin = at == wide_.begin() ? k : (at - 1)->end + (k - (at - 1)->character - 1);
    return text_[begin] == c;
}

std::size_t GraphemeIndex::indexOfOffset(std::size_t byteOffset) const {
    // The last wide character that begins before the offset.
    auto after = std::partition_point(wide_.begin(), wide_.end(),
                                      [byteOffset](const Wide& w) { return w.offset < byteOffset; });
    if (after == wide_.begin())
        return byteOffset;
    const Wide& w = *(after - 1);
    if (byteOffset <= w.end)
        return w.character + 1;
    return w.character + 1 + (byteOffset - w.end);
}

} // namespace kestrune::rich
