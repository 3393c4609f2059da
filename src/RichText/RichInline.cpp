#include "RichText/RichInline.hpp"

#include "RichText/InlineMarkdown.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <array>

namespace kestrune::TWRichInline {

namespace {

using Kind = TWInlineRun::Kind;

// The bytes that may start a run of code or math, inline markdown or a bare address ("://").
constexpr std::array<bool, 256> syntaxBytes = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("\\`$*_~[]!<&:"))
        table[c] = true;
    return table;
}();

// Whether `source` reads as itself: no runs to split, no markdown and no address. Half the texts of an
// answer (headings, table cells, short items) are such, and skip both passes.
bool isPlain(std::string_view source) {
    for (std::size_t i = 0; i < source.size(); ++i) {
        const auto c = static_cast<unsigned char>(source[i]);
        if (syntaxBytes[c] && (c != ':' || source.compare(i, 3, "://") == 0))
            return false;
    }
    return true;
}

std::vector<RichInlinePiece> piecesOf(const AttributedText& attributed) {
    std::vector<RichInlinePiece> pieces;
    // Each code or math piece, with the prose before it, and the prose after the last.
    pieces.reserve(2 * attributed.spans.size() + 1);
    std::size_t position = 0;
    for (const TextSpan& span : attributed.spans) {
        if (span.style != SpanStyle::code && span.style != SpanStyle::math)
            continue;
        if (span.style == SpanStyle::code && span.begin == span.end)
            continue;
        if (span.begin > position)
            pieces.push_back({Kind::text, position, span.begin});
        pieces.push_back({span.style == SpanStyle::code ? Kind::code : Kind::math, span.begin, span.end});
        position = span.end;
    }
    if (position < attributed.text.size())
        pieces.push_back({Kind::text, position, attributed.text.size()});
    return pieces;
}

// The code and math runs of a source, found as the inline pass reaches them and taken as its atoms;
// what the runs hold is noted on the way.
class SplitAtoms final : public InlineAtomSource {
  public:
    explicit SplitAtoms(std::string_view source) : source_(source), cursor_(source) {}

    std::optional<InlineAtom> next() override {
        std::optional<RunRange> range = cursor_.next();
        if (!range)
            return std::nullopt;
        prose_ = prose_ || range->begin > proseFrom_;
        proseFrom_ = range->end;
        // An empty code span shows nothing and makes no run.
        special_ = special_ || range->kind != Kind::code || range->contentEnd > range->contentBegin;
        return InlineAtom{range->begin, range->end,
                          range->kind == Kind::code ? SpanStyle::code : SpanStyle::math,
                          source_.substr(range->contentBegin, range->contentEnd - range->contentBegin)};
    }

    // The body of the runs, once the pass is over: prose around empty code spans is one run.
    Body body() {
        while (next()) {
        }
        const bool prose = prose_ || proseFrom_ < source_.size();
        return special_ ? Body::flow : prose ? Body::prose : Body::wholeSource;
    }

  private:
    std::string_view source_;
    RunCursor cursor_;
    std::size_t proseFrom_ = 0;
    bool prose_ = false;
    bool special_ = false;
};

} // namespace

RichInlineContent makeContent(std::string_view source) {
    RichInlineContent content;
    if (isPlain(source)) {
        content.attributed = AttributedText::plain(std::string(source));
        content.body = source.empty() ? Body::wholeSource : Body::prose;
        return content;
    }
    SplitAtoms atoms(source);
    content.attributed = parseInlineMarkdown(source, InlineOptions{.codeSpans = false, .atomSource = &atoms});
    content.body = atoms.body();
    if (content.body == Body::flow)
        content.pieces = piecesOf(content.attributed);
    return content;
}

std::vector<TWInlineRun> runs(std::string_view source, const Cache& cache) {
    if (cache.isFor(source) && cache.runs)
        return *cache.runs;
    if (graphemeCount(source) <= onTheSpotLimit)
        return splitRuns(source);
    return {TWInlineRun::text(std::string(source))};
}

AttributedText attributedText(std::string_view text, std::string_view source, const Cache& cache) {
    if (text == source && cache.isFor(source) && cache.content)
        return cache.content->attributed;
    if (graphemeCount(text) > onTheSpotLimit)
        return AttributedText::plain(std::string(text));
    return markdownAttributedString(text);
}

Body bodyKind(const std::vector<TWInlineRun>& runs) {
    if (runs.size() == 1 && runs.front().kind == Kind::text)
        return Body::prose;
    bool special =
        std::any_of(runs.begin(), runs.end(), [](const TWInlineRun& run) { return run.kind != Kind::text; });
    return special ? Body::flow : Body::wholeSource;
}

double flowLineSpacing(double lineSpacing) {
    return std::max(lineSpacing, 4.0);
}

} // namespace kestrune::TWRichInline
