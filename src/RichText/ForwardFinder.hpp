#pragma once

#include <cstddef>
#include <string_view>

namespace kestrune::rich {

// Forward searches for one needle that remember their last answer: openers that keep asking from
// further on (an unclosed "\(" after an unclosed "\(") never rescan the same stretch, so a whole scan
// stays linear.
class ForwardFinder {
  public:
    static constexpr std::size_t npos = std::string_view::npos;

    ForwardFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

    // The first occurrence at or after `from`, or npos.
    std::size_t next(std::size_t from) {
        if (asked_ != npos && from >= asked_ && (hit_ == npos || from <= hit_))
            return hit_;
        asked_ = from;
        hit_ = text_.find(needle_, from);
        return hit_;
    }

  private:
    std::string_view text_;
    std::string_view needle_;
    std::size_t asked_ = npos;
    std::size_t hit_ = npos;
};

} // namespace kestrune::rich
