#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kestrune::rich {

// User-perceived character positions over one text: position k is the k-th grapheme cluster. ASCII
// text is indexed by byte without a table; the view must outlive the index.
class GraphemeIndex {
  public:
    explicit GraphemeIndex(std::string_view text);

    std::size_t count() const { return boundaries_.empty() ? text_.size() : boundaries_.size() - 1; }
    // Byte offset of character k (k may equal count()).
    std::size_t offset(std::size_t k) const { return boundaries_.empty() ? k : boundaries_[k]; }
    std::string_view at(std::size_t k) const { return text_.substr(offset(k), offset(k + 1) - offset(k)); }
    std::string_view slice(std::size_t from, std::size_t to) const {
        return text_.substr(offset(from), offset(to) - offset(from));
    }
    // Whether character k exists and is exactly the one ASCII byte `c`.
    bool is(std::size_t k, char c) const;
    // The character at byte offset `byteOffset`, which must be a boundary.
    std::size_t indexOfOffset(std::size_t byteOffset) const;

  private:
    std::string_view text_;
    // Empty for ASCII without carriage returns, where bytes are characters.
    std::vector<std::size_t> boundaries_;
};

} // namespace kestrune::rich
