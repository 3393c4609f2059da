#include "RichText/RichInline.hpp"

#include "RichText/InlineMarkdown.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune::TWRichInline {

namespace {

using Kind = TWInlineRun::Kind;

std::vector<RichInlinePiece> piecesOf(const AttributedText& attributed) {
    std::vector<RichInlinePiece> pieces;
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

} // namespace

RichInlineContent makeContent(std::string_view source) {
    RichInlineContent content;
    std::vector<RunRange> ranges = splitRunRanges(source);
    content.runs = runsOfRanges(source, ranges);
    std::vector<InlineAtom> atoms;
    for (const RunRange& range : ranges) {
        if (range.kind == Kind::text)
            continue;
        atoms.push_back(InlineAtom{range.begin, range.end,
                                   range.kind == Kind::code ? SpanStyle::code : SpanStyle::math,
                                   source.substr(range.contentBegin, range.contentEnd - range.contentBegin)});
    }
    content.attributed = parseInlineMarkdown(source, InlineOptions{.codeSpans = false, .atoms = atoms});
    if (bodyKind(content.runs) == Body::flow)
        content.pieces = piecesOf(content.attributed);
    return content;
}

std::vector<TWInlineRun> runs(std::string_view source, const Cache& cache) {
    if (cache.holds(source))
        return cache.content->runs;
    if (graphemeCount(source) <= onTheSpotLimit)
        return splitRuns(source);
    return {TWInlineRun::text(std::string(source))};
}

AttributedText attributedText(std::string_view text, std::string_view source, const Cache& cache) {
    if (text == source && cache.holds(source))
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
