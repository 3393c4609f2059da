#include "RichText/InlineRuns.hpp"

#include "RichText/CharacterClasses.hpp"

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

} // namespace

RunCursor::RunCursor(std::string_view source)
    : text_(source), backticks_(source, "`"), closeParens_(source, "\\)") {
    // Without a backtick, dollar or backslash the whole line is prose: no need to know its characters.
    firstMarker_ = nextMarkerByte(source, 0);
    if (firstMarker_ == none) {
        i_ = source.size();
        return;
    }
    chars_.emplace(source);
}

std::size_t RunCursor::nextCharacters(rich::ForwardFinder& finder, std::string_view characters,
                                      std::size_t from) {
    for (std::size_t at = from;;) {
        std::size_t hit = finder.next(at);
        if (hit == none)
            return none;
        bool whole = true;
        for (std::size_t i = 0; whole && i < characters.size(); ++i)
            whole = is(hit + i, characters[i]);
        if (whole)
            return hit;
        at = hit + 1;
    }
}

bool RunCursor::escaped(std::size_t at) const {
    std::size_t backslashes = 0;
    for (std::size_t p = at; p > 0 && is(p - 1, '\\'); --p)
        ++backslashes;
    return backslashes % 2 == 1;
}

std::size_t RunCursor::closingDollar(std::size_t at) const {
    // Dollar bytes are looked for, and each asked whether it is a character of its own. An escaped
    // dollar is a literal one, in prose as in math.
    const std::size_t end = chars_->advance(at, maxDollarMath + 1);
    for (std::size_t dollar = text_.find('$', at); dollar < end; dollar = text_.find('$', dollar + 1)) {
        if (is(dollar, '$') && !escaped(dollar))
            return dollar;
    }
    return none;
}

std::size_t RunCursor::nextSpecial(std::size_t from) const {
    // Only a whole one-byte character can be special, so a marker byte that is not a character by
    // itself (a backtick carrying a combining mark) is passed over.
    for (std::size_t at = from;; ++at) {
        // No marker stands before the first one, which the constructor found.
        at = at <= firstMarker_ ? firstMarker_ : nextMarkerByte(text_, at);
        if (at == none)
            return text_.size();
        if (!is(at, text_[at]))
            continue;
        if (text_[at] != '\\' || is(at + 1, '(') || startsFraction(at))
            return at;
    }
}

std::size_t RunCursor::bracedGroupEnd(std::size_t from) {
    std::size_t at = from;
    while (at < text_.size() && rich::isWhitespace(rich::codePointAt(text_, at).value))
        at = chars_->after(at);
    if (!is(at, '{'))
        return none;
    if (groupEnds_.empty()) {
        groupEnds_.assign(text_.size(), none);
        std::vector<std::size_t> open;
        for (std::size_t m = 0; m < text_.size(); ++m) {
            if (is(m, '{')) {
                open.push_back(m);
            } else if (is(m, '}') && !open.empty()) {
                groupEnds_[open.back()] = m + 1;
                open.pop_back();
            }
        }
    }
    return groupEnds_[at];
}

std::optional<RunRange> RunCursor::bareFraction(std::size_t at) {
    std::size_t first = bracedGroupEnd(at + 5);
    if (first == none)
        return std::nullopt;
    std::size_t second = bracedGroupEnd(first);
    if (second == none)
        return std::nullopt;
    std::size_t e = second;
    for (std::size_t read = 0;
         e < text_.size() && read < fractionTail && !is(e, '`') && !is(e, '$') && !is(e, '\n'); ++read)
        e = chars_->after(e);
    std::string_view tail = rich::trimHorizontal(text_.substr(second, e - second));
    std::size_t end = second;
    if (tail.starts_with('=') || tail.starts_with('\\'))
        end = e;
    std::string_view expression = text_.substr(at, end - at);
    if (end == e)
        expression = rich::trimHorizontal(expression);
    std::size_t contentBegin = static_cast<std::size_t>(expression.data() - text_.data());
    i_ = end;
    return RunRange{Kind::math, at, end, contentBegin, contentBegin + expression.size()};
}

std::optional<RunRange> RunCursor::next() {
    // Every step moves at least one character on, so a line is done in as many steps as it has.
    while (i_ < text_.size()) {
        const std::size_t i = i_;
        if (is(i, '`')) {
            // An escaped backtick opens no code; a span's closer is never escaped (code keeps its
            // backslashes).
            std::size_t j = escaped(i) ? none : nextCharacters(backticks_, "`", i + 1);
            if (j != none) {
                // An empty span (two backticks side by side) stays as an empty code range that shows nothing.
                i_ = j + 1;
                return RunRange{Kind::code, i, j + 1, i + 1, j};
            }
            i_ = i + 1;
        } else if (is(i, '$')) {
            // An escaped dollar was written to stay a dollar: it opens no math.
            std::size_t k = i + 1;
            std::size_t close =
                k < text_.size() && !is(k, '$') && !is(k, ' ') && !escaped(i) ? closingDollar(k) : none;
            if (close != none && looksLikeMath(text_.substr(k, close - k))) {
                i_ = close + 1;
                return RunRange{Kind::math, i, close + 1, k, close};
            }
            i_ = i + 1;
        } else {
            if (is(i, '\\') && is(i + 1, '(')) {
                std::size_t j = nextCharacters(closeParens_, "\\)", i + 2);
                if (j != none) {
                    i_ = j + 2;
                    return RunRange{Kind::math, i, j + 2, i + 2, j};
                }
            }
            if (startsFraction(i))
                if (std::optional<RunRange> fraction = bareFraction(i))
                    return fraction;
            std::size_t j = nextSpecial(i);
            i_ = j == i ? chars_->after(i) : j;
        }
    }
    return std::nullopt;
}

void RunCollector::addProse(std::size_t begin, std::size_t end) {
    if (begin >= end)
        return;
    // Prose on both sides of a vanished empty code span is one run.
    if (!runs_.empty() && runs_.back().kind == Kind::text)
        runs_.back().content.append(text_.substr(begin, end - begin));
    else
        runs_.push_back(TWInlineRun::text(std::string(text_.substr(begin, end - begin))));
}

void RunCollector::add(const RunRange& range) {
    // A line with code or math mostly holds a few runs of each: one list, not one per doubling.
    if (runs_.empty())
        runs_.reserve(8);
    addProse(proseFrom_, range.begin);
    proseFrom_ = range.end;
    std::string_view content = text_.substr(range.contentBegin, range.contentEnd - range.contentBegin);
    if (range.kind == Kind::code && content.empty())
        return;
    runs_.push_back(TWInlineRun{range.kind, std::string(content)});
}

std::vector<TWInlineRun> RunCollector::finish() {
    addProse(proseFrom_, text_.size());
    proseFrom_ = text_.size();
    return std::move(runs_);
}

std::vector<TWInlineRun> splitRuns(std::string_view source) {
    RunCursor cursor(source);
    RunCollector runs(source);
    while (std::optional<RunRange> range = cursor.next())
        runs.add(*range);
    return runs.finish();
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
