#pragma once

#include "RichText/BlockScanner.hpp"
#include "RichText/MarkdownBlock.hpp"
#include "Support/SharedText.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Blocks of a text that grows at its end (a streamed answer), always equal to parseBlocks of the text
// so far. A new piece re-parses only from the earliest step of the parse that looked at the text's
// last line (the last block, or one that began within the last 41 lines, where an opening "$$" may
// still find its closer). An open fence takes new lines without rescanning its code, and an open table,
// list, quote or plain paragraph takes its scan up again at the line before the last: a piece costs the
// same however long the open block has grown. A trailing "\r" is parsed as a line end but kept back, so
// a "\n" arriving next is not counted twice. The text is held once: the parser keeps the text it is
// given, and reads it as it stands while it holds no "\r".
class IncrementalBlockParser {
  public:
    struct Change {
        // Blocks before this index are the ones of the previous call, unchanged.
        std::size_t firstChanged = 0;
        // The first line of the text that this call read again (the line count when it read none): what
        // a piece costs is the lines from here on.
        std::size_t firstLineRead = 0;
    };

    // Adds the next piece of the text.
    Change append(std::string_view delta);
    // Takes the whole text so far: appends what is new when it continues the text given before, and
    // starts over otherwise. The parser keeps `text` itself, sharing its buffer.
    Change update(SharedText text);
    void reset();

    const std::vector<TWMarkdownText::MDBlock>& blocks() const { return blocks_; }
    // The text given so far.
    const SharedText& source() const { return raw_; }
    // The text the blocks are read from: the source with its line ends normalised.
    std::string_view parsedText() const;

  private:
    // One step of the main loop (a skipped blank line included).
    struct Step {
        std::size_t startLine;
        std::size_t nextLine;
        // The furthest line the step looked at.
        std::size_t horizon;
        std::size_t firstBlock;
        // Set while the step's block may still grow and can be taken up where its scan stood.
        std::optional<rich::OpenBlock> openBlock;
    };

    // Parses the delta the source has just grown by.
    Change parseAdded(std::string_view delta);
    // Adds the delta to the parsed text; false when it added nothing (the "\n" of a "\r\n" whose "\r"
    // came before).
    bool appendNormalized(std::string_view delta);
    void appendWithLineEndsNormalized(std::string_view delta);
    // The earliest step that looked at the first changed line, or steps_.size() when none did.
    std::size_t restartStep(std::size_t firstChangedLine) const;
    void extendOpenFence(std::size_t firstChangedLine);
    // Takes up the open block of step k (the step to restart at) where its scan stood; returns the line
    // it read from.
    std::size_t resumeOpenBlock(std::size_t k);
    void parseFrom(std::size_t line);

    SharedText raw_;
    // The source with its line ends normalised, made once a "\r" comes; until then the source itself is
    // parsed.
    std::optional<std::string> normalized_;
    std::vector<std::size_t> lineStarts_{0};
    std::vector<Step> steps_;
    std::vector<TWMarkdownText::MDBlock> blocks_;
    // Set while the last step is a fence still waiting for its closer.
    std::optional<rich::OpenFence> openFence_;
    bool pendingCarriageReturn_ = false;
};

} // namespace kestrune
