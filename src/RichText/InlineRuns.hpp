#pragma once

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
// The same split as ranges; an empty code span stays as an empty code range, so its backticks are not
// read as prose.
std::vector<RunRange> splitRunRanges(std::string_view source);
// The runs of ranges of `source`: empty code spans dropped, neighbouring prose merged.
std::vector<TWInlineRun> runsOfRanges(std::string_view source, const std::vector<RunRange>& ranges);

// The math test for dollar-delimited content: a backslash, "{", "^" or "=", or a short word.
bool looksLikeMath(std::string_view content);

} // namespace TWRichInline

} // namespace kestrune
