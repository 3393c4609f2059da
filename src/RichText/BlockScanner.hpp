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

// A table, list, quote or paragraph whose scan reached the text's last line, which may still grow: where
// to take the scan up again when more text comes, and what the block (the last one its step appended)
// held before that line, so its earlier lines are never read again.
struct OpenBlock {
    enum class Kind { table, list, quote, paragraph };
    Kind kind = Kind::paragraph;
    std::size_t startLine = 0;
    // The line before the text's last one: every line before it is final.
    std::size_t resumeLine = 0;
    // The furthest line the tests of the block's first line looked at (an opening "$$" looks 40 lines
    // on); the block is taken up again only at a line past it.
    std::size_t openingHorizon = 0;
    // Before resumeLine: the table's rows or the list's items,
    std::size_t count = 0;
    // and the length of the quote's or the paragraph's text, or of the list's last item's.
    std::size_t textLength = 0;
};

// The block parser's main loop, one step at a time, over normalised text split into lines. It records
// the furthest line any test looked at (existing or not), so an incremental caller knows which steps a
// change at the end can affect.
class BlockScanner {
  public:
    BlockScanner(std::string_view text, const std::vector<std::size_t>& lineStarts)
        : text_(text), lineStarts_(lineStarts),
          checkpointLine_(lineStarts.size() >= 2 ? lineStarts.size() - 2 : std::string_view::npos) {}

    std::size_t lineCount() const { return lineStarts_.size(); }

    // One step of the main loop at line i: appends the blocks it yields (none for a blank line) and
    // returns the line the loop continues at.
    std::size_t step(std::size_t i, std::vector<TWMarkdownText::MDBlock>& out);

    // The furthest line looked at since the last reset.
    std::size_t horizon() const { return horizon_; }
    void resetHorizon(std::size_t line) { horizon_ = line; }

    // Set by a step that ended in an unclosed fence, cleared by every other step.
    const std::optional<OpenFence>& openFence() const { return openFence_; }
    // Set by a step whose table, list, quote or paragraph reached the line before the last (a paragraph
    // only while it is one plain paragraph block), cleared by every other step.
    const std::optional<OpenBlock>& openBlock() const { return openBlock_; }
    // Takes up the open block that ends `out` at its resume line; returns the line the main loop
    // continues at, and sets openBlock() as step() would.
    std::size_t resume(const OpenBlock& open, std::vector<TWMarkdownText::MDBlock>& out);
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
    // The block loops from line j on, adding to the block that ends `out` (the paragraph to `text`);
    // each returns the line that ended its block.
    // The table keeps the first `keptRows` of the rows it held.
    std::size_t tableRows(std::size_t start, std::size_t j, std::size_t openingHorizon, std::size_t keptRows,
                          std::vector<TWMarkdownText::MDBlock>& out);
    std::size_t listLines(std::size_t start, std::size_t j, std::size_t openingHorizon,
                          std::vector<TWMarkdownText::MDBlock>& out);
    std::size_t quoteLines(std::size_t start, std::size_t j, std::size_t openingHorizon,
                           std::vector<TWMarkdownText::MDBlock>& out);
    std::size_t paragraphLines(std::size_t start, std::size_t j, std::size_t openingHorizon,
                               std::string& text);
    // The first line from j on that does not continue a paragraph (lineCount() when none does).
    std::size_t paragraphEnd(std::size_t j);
    // Adds lines j to end (not included) to the paragraph's text.
    void appendParagraphLines(std::size_t start, std::size_t j, std::size_t end, std::size_t openingHorizon,
                              std::string& text);
    // The bytes of lines `from` to `to` (not included), line feeds included.
    std::size_t bytesBetween(std::size_t from, std::size_t to) const;
    // Appends the paragraph; `checkedFrom`: the text before it is known to hold no image link opener.
    void emitParagraph(std::string text, std::size_t checkedFrom, std::vector<TWMarkdownText::MDBlock>& out);
    // Called as a block loop reaches line `at.resumeLine`.
    void noteCheckpoint(const OpenBlock& at);
    bool startsTable(std::size_t i, std::string_view t);

    std::string_view text_;
    const std::vector<std::size_t>& lineStarts_;
    std::size_t horizon_ = 0;
    std::optional<OpenFence> openFence_;
    std::size_t checkpointLine_;
    std::optional<OpenBlock> openBlock_;
};

} // namespace kestrune::rich
