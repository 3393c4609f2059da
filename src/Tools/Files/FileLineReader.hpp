#pragma once

#include "Support/RegularFile.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A regular file's lines, read in chunks so memory stays bounded whatever the file's size. Lines end at
// line feeds; the carriage return of a CR LF pair is dropped; the text after the last line feed is a
// last line of its own (empty for a file that ends in a line feed, or an empty file).
class FileLineReader {
  public:
    // Lines longer than `maxLineBytes` are cut to that length.
    FileLineReader(RegularFile& file, std::size_t maxLineBytes);

    // The next line (valid until the next call), or nullopt after the last.
    std::optional<std::string_view> next();
    // The last line returned was cut at maxLineBytes.
    bool lineWasCut() const { return lineWasCut_; }
    // A NUL byte was among the bytes read so far (the chunk holding the last line included).
    bool sawNul() const { return sawNul_; }
    // A NUL byte is among the file's first 64 KiB, which this reads when no line has been read yet. The
    // same answer whatever part of the file is read next.
    bool openingHasNul();
    // Whether the bytes read so far are valid UTF-8; a sequence still open at the end of what was read
    // counts as invalid only once the whole file has been read.
    bool isValidUtf8() const;

  private:
    bool fill();

    RegularFile& file_;
    std::size_t maxLineBytes_;
    std::string buffer_;
    std::size_t position_ = 0;
    std::string line_;
    bool finished_ = false;
    bool atEnd_ = false;
    bool lineWasCut_ = false;
    bool sawNul_ = false;
    bool openingHasNul_ = false;
    bool filledOnce_ = false;
    bool invalidUtf8_ = false;
    // The bytes of a UTF-8 sequence that the last chunk left open.
    std::string openSequence_;
};

} // namespace kestrune
