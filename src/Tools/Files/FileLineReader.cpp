/*
 * Serves a file line by line from a buffer that fill() replaces chunk by chunk. next() copies
 * pieces of the buffer into line_ until it meets a line feed or the end of the file, so a line may
 * span many chunks. As each chunk arrives, fill() also updates the NUL and UTF-8 findings, which
 * therefore cover whole chunks and can run ahead of the line last returned.
 */
#include "Tools/Files/FileLineReader.hpp"

#include "Support/Text.hpp"

#include <cstring>

namespace kestrune {

namespace {

// Also the most that openingHasNul() looks at, so changing it changes that answer.
constexpr std::size_t chunkBytes = 1 << 16;

// Where a UTF-8 sequence that the text leaves unfinished begins, or text.size().
std::size_t openSequenceStart(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if (byte < 0x80)
            break;
        if (byte >= 0xC0) {
            std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            // A tail of E2 82 needs three bytes but has two, so the sequence is open and begins at
            // E2.
            return length > back ? text.size() - back : text.size();
        }
    }
    return text.size();
}

} // namespace

FileLineReader::FileLineReader(RegularFile& file, std::size_t maxLineBytes)
    : file_(file), maxLineBytes_(maxLineBytes) {}

bool FileLineReader::isValidUtf8() const {
    return !invalidUtf8_ && (!atEnd_ || openSequence_.empty());
}

// Overwrites the buffer, so next() must have copied the unread rest into line_ before calling.
bool FileLineReader::fill() {
    buffer_.clear();
    position_ = 0;
    if (atEnd_ || file_.readSome(buffer_, chunkBytes) == 0) {
        atEnd_ = true;
        return false;
    }
    if (std::memchr(buffer_.data(), 0, buffer_.size())) {
        sawNul_ = true;
        openingHasNul_ = openingHasNul_ || !filledOnce_;
    }
    filledOnce_ = true;
    if (!invalidUtf8_) {
        // Bytes left open by the previous chunk go in front, so a character split between chunks
        // is checked whole.
        std::string joined = openSequence_ + buffer_;
        std::size_t complete = openSequenceStart(joined);
        invalidUtf8_ = !kestrune::isValidUtf8(std::string_view(joined).substr(0, complete));
        openSequence_ = joined.substr(complete);
    }
    return true;
}

bool FileLineReader::openingHasNul() {
    if (!filledOnce_ && !atEnd_)
        fill();
    return openingHasNul_;
}

std::optional<std::string_view> FileLineReader::next() {
    if (finished_)
        return std::nullopt;
    line_.clear();
    lineWasCut_ = false;
    while (true) {
        std::size_t lineFeed = buffer_.find('\n', position_);
        std::size_t end = lineFeed == std::string::npos ? buffer_.size() : lineFeed;
        // With a limit of 10 and 8 bytes held, 5 more leave room for 2: those are appended and the
        // line counts as cut.
        std::size_t room = maxLineBytes_ - std::min(maxLineBytes_, line_.size());
        std::size_t length = end - position_;
        line_.append(buffer_, position_, std::min(room, length));
        lineWasCut_ = lineWasCut_ || length > room;
        if (lineFeed != std::string::npos) {
            position_ = lineFeed + 1;
            // Tested on line_, since the carriage return may have come with an earlier chunk. A
            // cut line's last kept byte is not its real end, so it is left alone.
            if (!lineWasCut_ && !line_.empty() && line_.back() == '\r')
                line_.pop_back();
            return line_;
        }
        if (!fill()) {
            // The rest is returned once, even when empty: "a\n" gives "a", then "", then nullopt.
            finished_ = true;
            return line_;
        }
    }
}

} // namespace kestrune
