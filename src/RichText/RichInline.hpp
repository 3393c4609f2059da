#pragma once

#include "RichText/AttributedText.hpp"
#include "RichText/InlineRuns.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// One piece of a rich inline line as drawn: styled prose, a code chip or inline math, as a stretch of
// the line's attributed text (byte offsets). Code and math keep the spans that enclose them there (a
// link, strong emphasis).
struct RichInlinePiece {
    TWInlineRun::Kind kind = TWInlineRun::Kind::text;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const RichInlinePiece&) const = default;
};

namespace TWRichInline {

enum class Body {
    // One text run: the prose view of that run.
    prose,
    // Code or math among the runs: a flow of pieces.
    flow,
    // No runs, or text runs only: the prose view of the whole source.
    wholeSource,
};

} // namespace TWRichInline

// Everything a rich inline line needs, made once per source (off the main thread for long ones).
struct RichInlineContent {
    // The whole source converted, code and math included as spans.
    AttributedText attributed;
    // The pieces of a line that holds code or math, in order; empty prose between them is left out.
    std::vector<RichInlinePiece> pieces;
    // How the line is drawn, as the body of its runs gives it (the runs themselves are not kept: the
    // pieces and the converted text are what is drawn).
    TWRichInline::Body body = TWRichInline::Body::wholeSource;

    AttributedText pieceText(const RichInlinePiece& piece) const {
        return attributed.slice(piece.begin, piece.end);
    }
    bool operator==(const RichInlineContent&) const = default;
};

namespace TWRichInline {

// Longer sources are neither split nor converted while drawing.
inline constexpr std::size_t onTheSpotLimit = 4000;
inline constexpr double flowSpacing = 4;

// Splits the runs, then reads the inline markdown once over the whole source with code and math as
// atoms, so emphasis and links may enclose them ("**`x`**", "[`x`](u)", "*a $x$ b*").
RichInlineContent makeContent(std::string_view source);

// What the view holds: the runs and the content made for `parsedSource`, valid only while that equals
// the source.
struct Cache {
    std::optional<std::string> parsedSource;
    std::optional<std::vector<TWInlineRun>> runs;
    std::optional<RichInlineContent> content;
    bool isFor(std::string_view source) const { return parsedSource && *parsedSource == source; }
};

// The runs to draw now: cached, split on the spot up to 4000 characters, else the source as one run.
std::vector<TWInlineRun> runs(std::string_view source, const Cache& cache);
// The attributed string for one prose string: cached for the whole source, plain above 4000
// characters, else converted on the spot.
AttributedText attributedText(std::string_view text, std::string_view source, const Cache& cache);

Body bodyKind(const std::vector<TWInlineRun>& runs);
double flowLineSpacing(double lineSpacing);

} // namespace TWRichInline

} // namespace kestrune
