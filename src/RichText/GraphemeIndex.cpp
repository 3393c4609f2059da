#include "RichText/GraphemeIndex.hpp"

#include "RichText/CharacterClasses.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune::rich {

GraphemeIndex::GraphemeIndex(std::string_view text) : text_(text) {
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') {
            ascii = false;
            break;
        }
    }
    if (ascii)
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
