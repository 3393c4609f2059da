#include "RichText/GraphemeIndex.hpp"

#include "RichText/CharacterClasses.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune::rich {

namespace {

enum class Shape { asciiBytes, simpleCodePoints, clusters };

Shape shapeOf(std::string_view text) {
    Shape shape = Shape::asciiBytes;
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                shape = Shape::simpleCodePoints;
            ++i;
            continue;
        }
        CodePoint c = codePointAt(text, i);
        if (c.value >= 0x300 || c.value == 0xFFFD)
            return Shape::clusters;
        shape = Shape::simpleCodePoints;
        i += c.length;
    }
    return shape;
}

} // namespace

GraphemeIndex::GraphemeIndex(std::string_view text) : text_(text) {
    switch (shapeOf(text)) {
    case Shape::asciiBytes:
        return;
    case Shape::simpleCodePoints:
        for (std::size_t i = 0; i < text.size();) {
            boundaries_.push_back(i);
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                i += 2;
            else
                i += codePointAt(text, i).length;
        }
        boundaries_.push_back(text.size());
        return;
    case Shape::clusters:
        if (isValidUtf8(text)) {
            boundaries_ = graphemeBoundaries(text);
            return;
        }
        // Broken UTF-8 (a stream cut mid-character): one character per code point, each bad byte alone.
        for (std::size_t i = 0; i < text.size(); i += codePointAt(text, i).length)
            boundaries_.push_back(i);
        boundaries_.push_back(text.size());
        return;
    }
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
