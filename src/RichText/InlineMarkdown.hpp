#pragma once

#include "RichText/AttributedText.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune {

// A stretch of the source that the inline pass takes whole (a code span or inline math found before):
// it shows as `content` (a view that must outlive the pass) with a span of `style`, and emphasis and
// links may enclose it.
struct InlineAtom {
    std::size_t begin = 0;
    std::size_t end = 0;
    SpanStyle style = SpanStyle::code;
    std::string_view content;
};

// Hands atoms to the inline pass in source order as it reaches them, for a caller that finds them as
// the pass goes rather than all before it.
class InlineAtomSource {
  public:
    virtual ~InlineAtomSource() = default;
    // The next atom, or nullopt once there is none.
    virtual std::optional<InlineAtom> next() = 0;
};

struct InlineOptions {
    // Backtick code spans as markdown defines them; off when code comes in as atoms.
    bool codeSpans = true;
    // Bare web and file addresses become links (unless the text holds a markdown link).
    bool linkBareURLs = true;
    // Sorted, non-overlapping.
    std::span<const InlineAtom> atoms;
    // When given, the atoms come from here instead, under the same rules.
    InlineAtomSource* atomSource = nullptr;
};

// Our own inline markdown pass: emphasis and strong emphasis with "*" and "_", strikethrough with
// "~~", code spans, links and images, autolinks, backslash escapes and entities. White space is kept
// as written. Linear in the source, never fails.
AttributedText parseInlineMarkdown(std::string_view source, const InlineOptions& options);

// The inline markdown of one block, bare addresses made into links.
AttributedText markdownAttributedString(std::string_view source);

} // namespace kestrune
