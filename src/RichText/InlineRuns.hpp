#pragma once

#include "RichText/ForwardFinder.hpp"
#include "RichText/GraphemeIndex.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

// One run of a line of model text: prose (still holding its inline markdown), a code span's content,
// or inline math without its delimiters.
struct TWInlineRun {
    enum class Kind { text, code, math };
    Kind kind = Kind::text;
    std::string content;

    static TWInlineRun text(std::string s) { return {Kind::text, std::move(s)}; }
    static TWInlineRun code(std::string s) { return {Kind::code, std::move(s)}; }
    static TWInlineRun math(std::string s) { return {Kind::math, std::move(s)}; }
    bool operator==(const TWInlineRun&) const = default;
};

namespace TWRichInline {

// Where a run stands in the source (byte offsets): the whole run with its delimiters, and its content.
struct RunRange {
    TWInlineRun::Kind kind = TWInlineRun::Kind::text;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t contentBegin = 0;
    std::size_t contentEnd = 0;
};

// Splits a line into prose, code and math runs; neighbouring prose runs merged. Pure, total, linear:
// every search moves forward only and remembers what it found, and brace groups are matched once.
std::vector<TWInlineRun> splitRuns(std::string_view source);

// The code and math runs of a line, found in order one at a time, so a pass over the line takes each
// as it reaches it and the prose between them is never walked twice. An empty code span is handed out
// too (as an empty code range), so its backticks are not read as prose.
class RunCursor {
  public:
    // `source` outlives the cursor.
    explicit RunCursor(std::string_view source);

    std::optional<RunRange> next();

  private:
    // Positions are byte offsets where characters start; a marker counts only as a whole character.
    bool is(std::size_t at, char c) const { return chars_->isAt(at, c); }
    bool startsFraction(std::size_t at) const {
        return is(at, '\\') && is(at + 1, 'f') && is(at + 2, 'r') && is(at + 3, 'a') && is(at + 4, 'c');
    }
    // The next place at or after `from` where the finder's needle stands as whole characters (a
    // backtick carrying a combining mark is no backtick).
    std::size_t nextCharacters(rich::ForwardFinder& finder, std::string_view characters, std::size_t from);
    // Whether the character at `at` follows an odd run of backslashes: a markdown escape.
    bool escaped(std::size_t at) const;
    std::size_t closingDollar(std::size_t at) const;
    std::size_t nextSpecial(std::size_t from) const;
    std::size_t bracedGroupEnd(std::size_t from);
    std::optional<RunRange> bareFraction(std::size_t at);

    std::string_view text_;
    // Made only for a line that holds a backtick, dollar or backslash: other lines are all prose.
    std::optional<rich::GraphemeIndex> chars_;
    // The byte offset of the first backtick, dollar or backslash.
    std::size_t firstMarker_ = std::string_view::npos;
    // Where the search resumes.
    std::size_t i_ = 0;
    rich::ForwardFinder backticks_;
    rich::ForwardFinder closeParens_;
    // For each "{", the offset just past its matching "}" (none when unclosed); built on the first
    // fraction, so every group is matched once however many fractions ask.
    std::vector<std::size_t> groupEnds_;
};

// The runs of a line made from its code and math ranges as a RunCursor hands them out: the prose
// between them merged into one run, empty code spans dropped.
class RunCollector {
  public:
    explicit RunCollector(std::string_view source) : text_(source) {}

    void add(const RunRange& range);
    std::vector<TWInlineRun> finish();

  private:
    void addProse(std::size_t begin, std::size_t end);

    std::string_view text_;
    std::size_t proseFrom_ = 0;
    std::vector<TWInlineRun> runs_;
};

// The math test for dollar-delimited content: a backslash, "{", "^" or "=", or a short word.
bool looksLikeMath(std::string_view content);

} // namespace TWRichInline

} // namespace kestrune
