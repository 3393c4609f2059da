#include "RichText/InlineRuns.hpp"

#include "RichText/CharacterClasses.hpp"
#include "RichText/ForwardFinder.hpp"
#include "RichText/GraphemeIndex.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kestrune::TWRichInline {

namespace {

constexpr std::size_t none = std::string_view::npos;
// The longest dollar-math content, and how far a fraction's tail is read.
constexpr std::size_t maxDollarMath = 180;
constexpr std::size_t fractionTail = 40;

using Kind = TWInlineRun::Kind;

bool isMarkerByte(char c) {
    return c == '`' || c == '$' || c == '\\';
}

// Whether any byte of `word` equals the byte repeated in `pattern`.
bool holdsByte(std::uint64_t word, std::uint64_t pattern) {
    const std::uint64_t x = word ^ pattern;
    return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

// The first backtick, dollar or backslash byte at or after `from` (string_view::find_first_of asks
// memchr once per byte). Prose holds few of them, so eight bytes are cleared at a time.
std::size_t nextMarkerByte(std::string_view text, std::size_t from) {
    constexpr std::uint64_t backticks = 0x6060606060606060ULL;
    constexpr std::uint64_t dollars = 0x2424242424242424ULL;
    constexpr std::uint64_t backslashes = 0x5C5C5C5C5C5C5C5CULL;
    std::size_t at = from;
    for (std::uint64_t word; at + 8 <= text.size(); at += 8) {
        std::memcpy(&word, text.data() + at, 8);
        if (holdsByte(word, backticks) || holdsByte(word, dollars) || holdsByte(word, backslashes))
            break;
    }
    for (; at < text.size(); ++at) {
        if (isMarkerByte(text[at]))
            return at;
    }
    return none;
}

class RunSplitter {
  public:
    explicit RunSplitter(std::string_view source)
        : text_(source), chars_(source), n_(chars_.count()), backticks_(source, "`"),
          closeParens_(source, "\\)") {}

    std::vector<RunRange> split();

  private:
    bool is(std::size_t k, char c) const { return chars_.is(k, c); }
    bool startsFraction(std::size_t k) const {
        return is(k, '\\') && is(k + 1, 'f') && is(k + 2, 'r') && is(k + 3, 'a') && is(k + 4, 'c');
    }
    // The next place at or after character `from` where the finder's needle stands as whole characters
    // (a backtick carrying a combining mark is no backtick).
    std::size_t nextCharacters(rich::ForwardFinder& finder, std::string_view characters, std::size_t from);
    std::size_t closingDollar(std::size_t k) const;
    std::size_t nextSpecial(std::size_t from) const;
    std::size_t bracedGroupEnd(std::size_t from);
    bool bareFraction(std::size_t i, RunRange& run, std::size_t& resume);
    void push(Kind kind, std::size_t begin, std::size_t end, std::size_t contentBegin,
              std::size_t contentEnd) {
        ranges_.push_back(RunRange{kind, chars_.offset(begin), chars_.offset(end),
                                   chars_.offset(contentBegin), chars_.offset(contentEnd)});
    }

    std::string_view text_;
    rich::GraphemeIndex chars_;
    std::size_t n_;
    rich::ForwardFinder backticks_;
    rich::ForwardFinder closeParens_;
    // For each "{", the character index just past its matching "}" (none when unclosed); built on the
    // first fraction, so every group is matched once however many fractions ask.
    std::vector<std::size_t> groupEnds_;
    std::vector<RunRange> ranges_;
};

std::size_t RunSplitter::nextCharacters(rich::ForwardFinder& finder, std::string_view characters,
                                        std::size_t from) {
    for (std::size_t at = chars_.offset(from);;) {
        std::size_t hit = finder.next(at);
        if (hit == none)
            return none;
        std::size_t k = chars_.indexOfOffset(hit);
        bool whole = chars_.offset(k) == hit;
        for (std::size_t i = 0; whole && i < characters.size(); ++i)
            whole = is(k + i, characters[i]);
        if (whole)
            return k;
        at = hit + 1;
    }
}

std::size_t RunSplitter::closingDollar(std::size_t k) const {
    for (std::size_t m = k; m < n_ && m <= k + maxDollarMath; ++m) {
        if (chars_.is(m, '$'))
            return m;
    }
    return none;
}

std::size_t RunSplitter::nextSpecial(std::size_t from) const {
    // Scans bytes rather than characters: only a whole one-byte character can be special, so a marker
    // byte that is not a character boundary by itself (a backtick carrying a combining mark) is passed over.
    for (std::size_t at = chars_.offset(from);; ++at) {
        at = nextMarkerByte(text_, at);
        if (at == none)
            return n_;
        std::size_t k = chars_.indexOfOffset(at);
        if (chars_.offset(k) != at || !chars_.is(k, text_[at]))
            continue;
        if (text_[at] != '\\' || is(k + 1, '(') || startsFraction(k))
            return k;
    }
}

std::size_t RunSplitter::bracedGroupEnd(std::size_t from) {
    std::size_t k = from;
    while (k < n_ && rich::isWhitespace(rich::codePointAt(chars_.at(k), 0).value))
        ++k;
    if (k >= n_ || !chars_.is(k, '{'))
        return none;
    if (groupEnds_.empty()) {
        groupEnds_.assign(n_, none);
        std::vector<std::size_t> open;
        for (std::size_t m = 0; m < n_; ++m) {
            if (chars_.is(m, '{')) {
                open.push_back(m);
            } else if (chars_.is(m, '}') && !open.empty()) {
                groupEnds_[open.back()] = m + 1;
                open.pop_back();
            }
        }
    }
    return groupEnds_[k];
}

bool RunSplitter::bareFraction(std::size_t i, RunRange& run, std::size_t& resume) {
    std::size_t first = bracedGroupEnd(i + 5);
    if (first == none)
        return false;
    std::size_t second = bracedGroupEnd(first);
    if (second == none)
        return false;
    std::size_t e = second;
    while (e < n_ && e - second < fractionTail && !chars_.is(e, '`') && !chars_.is(e, '$') &&
           !chars_.is(e, '\n'))
        ++e;
    std::string_view tail = rich::trimHorizontal(chars_.slice(second, e));
    std::size_t endChar = second;
    if (tail.starts_with('=') || tail.starts_with('\\'))
        endChar = e;
    std::string_view expression = chars_.slice(i, endChar);
    if (endChar == e)
        expression = rich::trimHorizontal(expression);
    std::size_t contentBegin = static_cast<std::size_t>(expression.data() - text_.data());
    run = RunRange{Kind::math, chars_.offset(i), chars_.offset(endChar), contentBegin,
                   contentBegin + expression.size()};
    resume = endChar;
    return true;
}

std::vector<RunRange> RunSplitter::split() {
    if (n_ == 0)
        return {};
    ranges_.reserve(8);
    const std::size_t budget = std::max<std::size_t>(64, 4 * n_);
    std::size_t steps = 0;
    std::size_t i = 0;
    while (true) {
        if (chars_.is(i, '`')) {
            std::size_t j = nextCharacters(backticks_, "`", i + 1);
            if (j == none) {
                push(Kind::text, i, i + 1, i, i + 1);
                ++i;
            } else {
                // An empty span (two backticks side by side) stays as an empty code range that shows nothing.
                push(Kind::code, i, j + 1, i + 1, j);
                i = j + 1;
            }
        } else if (chars_.is(i, '$')) {
            std::size_t k = i + 1;
            std::size_t close = k < n_ && !chars_.is(k, '$') && !chars_.is(k, ' ') ? closingDollar(k) : none;
            if (close != none && looksLikeMath(chars_.slice(k, close))) {
                push(Kind::math, i, close + 1, k, close);
                i = close + 1;
            } else {
                push(Kind::text, i, i + 1, i, i + 1);
                ++i;
            }
        } else {
            bool done = false;
            if (chars_.is(i, '\\') && is(i + 1, '(')) {
                std::size_t j = nextCharacters(closeParens_, "\\)", i + 2);
                if (j != none) {
                    push(Kind::math, i, j + 2, i + 2, j);
                    i = j + 2;
                    done = true;
                }
            }
            RunRange fraction;
            std::size_t resume = 0;
            if (!done && startsFraction(i) && bareFraction(i, fraction, resume)) {
                ranges_.push_back(fraction);
                i = resume;
                done = true;
            }
            if (!done) {
                std::size_t j = nextSpecial(i);
                if (j == i)
                    j = i + 1;
                push(Kind::text, i, j, i, j);
                i = j;
            }
        }
        if (i >= n_)
            break;
        if (++steps >= budget) {
            push(Kind::text, i, n_, i, n_);
            break;
        }
    }
    return std::move(ranges_);
}

} // namespace

std::vector<RunRange> splitRunRanges(std::string_view source) {
    if (source.empty())
        return {};
    // Without a backtick, dollar or backslash the whole line is prose: no need to count characters.
    if (nextMarkerByte(source, 0) == none)
        return {RunRange{Kind::text, 0, source.size(), 0, source.size()}};
    return RunSplitter(source).split();
}

std::vector<TWInlineRun> splitRuns(std::string_view source) {
    return runsOfRanges(source, splitRunRanges(source));
}

std::vector<TWInlineRun> runsOfRanges(std::string_view source, const std::vector<RunRange>& ranges) {
    std::vector<TWInlineRun> runs;
    runs.reserve(ranges.size());
    for (const RunRange& range : ranges) {
        std::string_view content = source.substr(range.contentBegin, range.contentEnd - range.contentBegin);
        if (range.kind == Kind::code && content.empty())
            continue;
        // Prose on both sides of a vanished empty code span is one run.
        if (range.kind == Kind::text && !runs.empty() && runs.back().kind == Kind::text)
            runs.back().content.append(content);
        else
            runs.push_back(TWInlineRun{range.kind, std::string(content)});
    }
    return runs;
}

bool looksLikeMath(std::string_view content) {
    std::string_view body = rich::trimHorizontal(content);
    if (body.empty())
        return false;
    rich::GraphemeIndex chars(body);
    if (chars.count() > maxDollarMath)
        return false;
    if (body.find_first_of("\\{^=") != std::string_view::npos)
        return true;
    if (chars.count() > 8)
        return false;
    for (std::size_t k = 0; k < chars.count(); ++k) {
        char32_t c = rich::codePointAt(chars.at(k), 0).value;
        if (!rich::isLetter(c) && !rich::isNumeric(c) && !chars.is(k, '_'))
            return false;
    }
    return true;
}

} // namespace kestrune::TWRichInline
