#include "RichText/GraphemeIndex.hpp"

#include "RichText/CharacterClasses.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune::rich {

namespace {

bool joinsOrIsWide(unsigned char c) {
    return c >= 0x80 || c == '\r';
}

// ASCII without carriage returns. Whole blocks are tested without an early exit, which the compiler
// turns into vector instructions.
bool bytesAreCharacters(std::string_view text) {
    constexpr std::size_t block = 64;
    std::size_t i = 0;
    for (; i + block <= text.size(); i += block) {
        bool found = false;
        for (std::size_t j = 0; j < block; ++j)
            found |= joinsOrIsWide(static_cast<unsigned char>(text[i + j]));
        if (found)
            return false;
    }
    for (; i < text.size(); ++i) {
        if (joinsOrIsWide(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

} // namespace

GraphemeIndex::GraphemeIndex(std::string_view text) : text_(text) {
    if (bytesAreCharacters(text))
        return;
    if (isValidUtf8(text)) {
        boundaries_ = graphemeBoundaries(text);
        return;
    }
    // Broken UTF-8 (a stream cut mid-character): one character per code point, each bad byte alone.
    for (std::size_t i = 0; i < text.size(); i += codePointAt(text, i).length)
        boundaries_.push_back(i);
    boundaries_.push_back(text.size());
}

bool GraphemeIndex::is(std::size_t k, char c) const {
    if (k >= count())
        return false;
    std::size_t begin = offset(k);
    return text_[begin] == c && offset(k + 1) == begin + 1;
}

std::size_t GraphemeIndex::indexOfOffset(std::size_t byteOffset) const {
    if (boundaries_.empty())
        return byteOffset;
    return static_cast<std::size_t>(std::lower_bound(boundaries_.begin(), boundaries_.end(), byteOffset) -
                                    boundaries_.begin());
}

} // namespace kestrune::rich
