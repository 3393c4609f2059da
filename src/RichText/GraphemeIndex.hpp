#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace kestrune::rich {

// User-perceived character positions over one text: position k is the k-th grapheme cluster. Only the
// characters that are not one byte each are recorded (prose is mostly ASCII, so a text with a few
// accents or dashes holds a few entries, not one per byte); the view must outlive the index.
class GraphemeIndex {
  public:
    explicit GraphemeIndex(std::string_view text);

    std::size_t count() const { return count_; }
    // Byte offset of character k (k may equal count()).
    std::size_t offset(std::size_t k) const { return wide_.empty() ? k : offsetAmongWide(k); }
    std::string_view at(std::size_t k) const { return text_.substr(offset(k), offset(k + 1) - offset(k)); }
    std::string_view slice(std::size_t from, std::size_t to) const {
        return text_.substr(offset(from), offset(to) - offset(from));
    }
    // Whether character k exists and is exactly the one ASCII byte `c`.
    bool is(std::size_t k, char c) const {
        if (wide_.empty())
            return k < count_ && text_[k] == c;
        return isAmongWide(k, c);
    }
    // The character at byte offset `byteOffset`, which must be a boundary (else the next character).
    std::size_t indexOfOffset(std::size_t byteOffset) const;

    // The same answers by byte offset, for a reader that walks bytes. Whether a character starts at
    // `byteOffset` and is exactly the one ASCII byte `c`:
    bool isAt(std::size_t byteOffset, char c) const {
        if (byteOffset >= text_.size() || text_[byteOffset] != c)
            return false;
        if (wide_.empty())
            return true;
        if (!joins_)
            return !isHalfOfReturn(byteOffset);
        const std::size_t k = indexOfOffset(byteOffset);
        return offset(k) == byteOffset && isAmongWide(k, c);
    }
    // Where the character after the one starting at `byteOffset` starts.
    std::size_t after(std::size_t byteOffset) const;
    // Where the character `characters` on from the one starting at `byteOffset` starts, at most the end.
    std::size_t advance(std::size_t byteOffset, std::size_t characters) const {
        return offset(std::min(count_, indexOfOffset(byteOffset) + characters));
    }

  private:
    // A character of other than one byte; every character between two of these is one byte.
    struct Wide {
        std::size_t character;
        std::size_t offset;
        std::size_t end;
    };
    std::size_t offsetAmongWide(std::size_t k) const;
    bool isAmongWide(std::size_t k, char c) const;
    void recordBoundaries(const std::vector<std::size_t>& boundaries);
    // A carriage return and line feed are one character of two bytes.
    bool isHalfOfReturn(std::size_t byteOffset) const {
        return (text_[byteOffset] == '\r' && byteOffset + 1 < text_.size() &&
                text_[byteOffset + 1] == '\n') ||
               (text_[byteOffset] == '\n' && byteOffset > 0 && text_[byteOffset - 1] == '\r');
    }

    std::string_view text_;
    std::size_t count_ = 0;
    std::vector<Wide> wide_;
    // Whether some character is more than one code point (other than a carriage return and line feed):
    // else the text is valid UTF-8 and every code point stands alone.
    bool joins_ = false;
};

} // namespace kestrune::rich
