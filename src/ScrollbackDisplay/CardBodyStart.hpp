#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

// How much of a card's text the window lays out. Past it, a card shows its start and offers the
// whole text elsewhere: laying out a text costs the GUI thread time and memory in proportion to its
// length (a 30 MB answer would hold it for minutes).
inline constexpr std::size_t shownBodyBytes = 128 * 1024;

// The part of a card's text the window shows.
struct BodyStart {
    std::string text;
    // Whether `text` is only the start of the body.
    bool cut = false;
};

// The body whole when it fits `shownBodyBytes`; else its start, ended at the last line break of the
// start's second half when there is one (so no line of markdown is cut), else after the last whole
// character that fits. Reads no more of the body than it keeps.
BodyStart bodyStart(std::string_view body, std::size_t limit = shownBodyBytes);

} // namespace kestrune
