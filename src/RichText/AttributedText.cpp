/*
 * Cuts a byte range out of a styled text and shifts its spans to the new start: slicing 4 to 10
 * turns a span 2–6 into 0–2.
 */
#include "RichText/AttributedText.hpp"

#include <algorithm>

namespace kestrune {

AttributedText AttributedText::slice(std::size_t begin, std::size_t end) const {
    AttributedText part{text.substr(begin, end - begin), {}};
    for (const TextSpan& span : spans) {
        bool touches = span.begin < end && span.end > begin;
        // Empty spans on either edge are kept.
        bool emptyInside = span.begin == span.end && span.begin >= begin && span.begin <= end;
        if (!touches && !emptyInside)
            continue;
        TextSpan cut = span;
        cut.begin = std::max(span.begin, begin) - begin;
        cut.end = std::min(span.end, end) - begin;
        part.spans.push_back(std::move(cut));
    }
    return part;
}

} // namespace kestrune
