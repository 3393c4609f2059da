#pragma once

#include "RichText/MarkdownBlock.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::rich {

// Line feeds for "\r\n" and lone "\r".
std::string normalizedLineEnds(std::string_view text);
// The byte offset where each line starts: 0, then one past every line feed.
std::vector<std::size_t> lineStartsOf(std::string_view text);

// A fenced block that ran to the end of the text: what is needed to extend it when more text comes.
struct OpenFence {
    char fenceChar = '`';
    std::size_t fenceLength = 3;
    std::size_t codeLines = 0;
    // The code's length before its last line (and that line's separator) was added.
    std::size_t lastLineCut = 0;
};

// The block parser's main loop, one step at a time, over normalised text split into lines. It records
// the furthest line any test looked at (existing or not), so an incremental caller knows which steps a
// change at the end can affect.
class BlockScanner {
  public:
    BlockScanner(std::string_view text, const std::vector<std::size_t>& lineStarts)
        : text_(text), lineStarts_(lineStarts) {}

    std::size_t lineCount() const { return lineStarts_.size(); }

    // One step of the main loop at line i: appends the blocks it yields (none for a blank line) and
    // returns the line the loop continues at.
    std::size_t step(std::size_t i, std::vector<TWMarkdownText::MDBlock>& out);

    // The furthest line looked at since the last reset.
    std::size_t horizon() const { return horizon_; }
    void resetHorizon(std::size_t line) { horizon_ = line; }

    // Set by a step that ended in an unclosed fence, cleared by every other step.
    const std::optional<OpenFence>& openFence() const { return openFence_; }
    // Adds the lines from `from` on to an open fence's code until a closing line; returns the index of
    // that closing line, or lineCount() when the fence is still open.
    std::size_t continueFence(OpenFence& fence, std::size_t from, std::string& code);

  private:
    std::string_view line(std::size_t i);
    std::string_view trimmedLine(std::size_t i);
    bool exists(std::size_t i);

    std::size_t fence(std::size_t i, std::string_view t, std::vector<TWMarkdownText::MDBlock>& out);
    std::size_t table(std::size_t i, std::string_view t, std::vector<TWMarkdownText::MDBlock>& out);
    std::size_t list(std::size_t i, bool ordered, std::vector<TWMarkdownText::MDBlock>& out);
    std::size_t quote(std::size_t i, std::vector<TWMarkdownText::MDBlock>& out);
    std::optional<std::pair<std::string, std::size_t>> displayMath(std::size_t i, std::string_view t);
    std::size_t paragraph(std::size_t i, std::string_view t, std::vector<TWMarkdownText::MDBlock>& out);
    bool startsTable(std::size_t i, std::string_view t);

    std::string_view text_;
    const std::vector<std::size_t>& lineStarts_;
    std::size_t horizon_ = 0;
    std::optional<OpenFence> openFence_;
};

} // namespace kestrune::rich
