/*
 * Keeps parsed Markdown blocks up to date as text grows, reparsing from the earliest step that the
 * new bytes can affect. Added bytes first extend the line table, with line ends normalised where
 * needed; then the parser extends an open fence, resumes an open block, or cuts back steps and
 * blocks and scans on. A step records its first block and how far it looked ahead, so steps and
 * blocks must be cut together. Text that does not extend the old one starts over.
 */
#include "RichText/IncrementalBlockParser.hpp"

#include <algorithm>

namespace kestrune {

using namespace TWMarkdownText;

namespace {

// How many lines before the first changed line a step may start and still have looked at it: an
// opening "$$" looks 40 lines on, and a paragraph looks two lines past its end for a table.
constexpr std::size_t reachBack = 42;

} // namespace

void IncrementalBlockParser::reset() {
    *this = IncrementalBlockParser();
}

IncrementalBlockParser::Change IncrementalBlockParser::update(SharedText text) {
    const std::size_t oldSize = raw_.size();
    if (text.sharesBufferWith(raw_) ||
        (text.size() >= oldSize && std::string_view(text).compare(0, oldSize, raw_) == 0)) {
        raw_ = std::move(text);
        return parseAdded(std::string_view(raw_).substr(oldSize));
    }
    reset();
    raw_ = std::move(text);
    parseAdded(raw_);
    return Change{0, 0};
}

IncrementalBlockParser::Change IncrementalBlockParser::append(std::string_view delta) {
    raw_.append(delta);
    return parseAdded(std::string_view(raw_).substr(raw_.size() - delta.size()));
}

std::string_view IncrementalBlockParser::parsedText() const {
    return normalized_ ? std::string_view(*normalized_) : std::string_view(raw_);
}

IncrementalBlockParser::Change IncrementalBlockParser::parseAdded(std::string_view delta) {
    std::size_t firstChangedLine = lineStarts_.size() - 1;
    // An empty delta, or a line feed that completes an earlier carriage return, adds nothing, and
    // both positions then lie past the end.
    if (!appendNormalized(delta))
        return Change{blocks_.size(), lineStarts_.size()};

    std::size_t restart = restartStep(firstChangedLine);
    std::size_t firstChanged = restart < steps_.size() ? steps_[restart].firstBlock : blocks_.size();
    // Once the fence's opening line is settled, new lines only add to its code.
    if (openFence_ && restart + 1 == steps_.size() && firstChangedLine > steps_.back().startLine) {
        extendOpenFence(firstChangedLine);
        return Change{firstChanged, firstChangedLine};
    }
    if (restart < steps_.size() && steps_[restart].openBlock)
        return Change{firstChanged, resumeOpenBlock(restart)};
    std::size_t resumeLine = firstChangedLine;
    if (restart < steps_.size()) {
        resumeLine = steps_[restart].startLine;
        blocks_.resize(steps_[restart].firstBlock);
        steps_.resize(restart);
    } else if (!steps_.empty()) {
        resumeLine = std::max(resumeLine, steps_.back().nextLine);
    }
    // parseFrom sets this when it runs a step, so a stale fence would remain if no line were left
    // to scan.
    openFence_.reset();
    parseFrom(resumeLine);
    return Change{firstChanged, resumeLine};
}

bool IncrementalBlockParser::appendNormalized(std::string_view delta) {
    // The source has already grown by the delta; only its line ends may need a text of their own.
    if (!normalized_ && delta.find('\r') != std::string_view::npos)
        normalized_.emplace(raw_.str(), 0, raw_.size() - delta.size());
    const std::size_t oldSize = normalized_ ? normalized_->size() : raw_.size() - delta.size();
    if (normalized_)
        appendWithLineEndsNormalized(delta);
    const std::string_view text = parsedText();
    for (std::size_t at = text.find('\n', oldSize); at != std::string_view::npos;
         at = text.find('\n', at + 1))
        lineStarts_.push_back(at + 1);
    return text.size() > oldSize;
}

void IncrementalBlockParser::appendWithLineEndsNormalized(std::string_view delta) {
    std::string& text = *normalized_;
    std::size_t i = 0;
    // The carriage return that ended the last delta already became a line feed: "a\r" then "\nb"
    // gives "a\nb", not two breaks.
    if (pendingCarriageReturn_ && !delta.empty() && delta[0] == '\n')
        i = 1;
    if (!delta.empty())
        pendingCarriageReturn_ = false;
    for (; i < delta.size(); ++i) {
        if (delta[i] != '\r') {
            text += delta[i];
            continue;
        }
        text += '\n';
        if (i + 1 == delta.size())
            pendingCarriageReturn_ = true;
        else if (delta[i + 1] == '\n')
            ++i;
    }
}

void IncrementalBlockParser::extendOpenFence(std::size_t firstChangedLine) {
    // Only the line that was incomplete is read again.
    Step& step = steps_.back();
    auto& code = std::get<Code>(blocks_.back()).code;
    // The cut and the line count go back together, or the last line would be held twice.
    code.resize(openFence_->lastLineCut);
    --openFence_->codeLines;
    rich::BlockScanner scanner(parsedText(), lineStarts_);
    scanner.resetHorizon(firstChangedLine);
    std::size_t closing = scanner.continueFence(*openFence_, firstChangedLine, code);
    step.horizon = std::max(step.horizon, scanner.horizon());
    // No closing line was found, so the fence stays open for the next delta.
    if (closing == lineStarts_.size())
        return;
    step.nextLine = closing + 1;
    openFence_.reset();
    parseFrom(step.nextLine);
}

std::size_t IncrementalBlockParser::resumeOpenBlock(std::size_t k) {
    // The open block is its step's only block; the steps after it are parsed again.
    steps_.resize(k + 1);
    Step& step = steps_.back();
    blocks_.resize(step.firstBlock + 1);
    openFence_.reset();
    // A copy, since step.openBlock is overwritten below and parseFrom may move the steps in
    // memory, while resumeLine is still returned at the end.
    const rich::OpenBlock open = *step.openBlock;
    rich::BlockScanner scanner(parsedText(), lineStarts_);
    scanner.resetHorizon(open.resumeLine);
    step.nextLine = scanner.resume(open, blocks_);
    step.horizon = std::max(open.openingHorizon, scanner.horizon());
    step.openBlock = scanner.openBlock();
    parseFrom(step.nextLine);
    return open.resumeLine;
}

std::size_t IncrementalBlockParser::restartStep(std::size_t firstChangedLine) const {
    std::size_t restart = steps_.size();
    for (std::size_t k = steps_.size(); k-- > 0;) {
        if (steps_[k].horizon >= firstChangedLine)
            restart = k;
        if (steps_[k].startLine + reachBack < firstChangedLine)
            break;
    }
    return restart;
}

void IncrementalBlockParser::parseFrom(std::size_t line) {
    rich::BlockScanner scanner(parsedText(), lineStarts_);
    while (line < scanner.lineCount()) {
        // Reset for each step, so the stored horizon covers that step's own lookahead and not the
        // one before.
        scanner.resetHorizon(line);
        std::size_t firstBlock = blocks_.size();
        std::size_t next = scanner.step(line, blocks_);
        steps_.push_back(Step{line, next, scanner.horizon(), firstBlock, scanner.openBlock()});
        openFence_ = scanner.openFence();
        line = next;
    }
}

} // namespace kestrune
