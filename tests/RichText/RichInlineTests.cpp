/*
 * Checks how a line of markdown becomes prose, code and math pieces, and when that work is done at
 * once or left to a cache. Splitting gives the runs, the runs decide the kind of body, and the
 * finished content holds one attributed text with pieces that point into it. The tests cut those
 * pieces out again to compare text and spans together. The last ones cover long sources and line
 * spacing.
 */
#include "Printing.hpp"
#include "RichText/RichInline.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::TWRichInline;

namespace {

using Kind = TWInlineRun::Kind;

// Pairs a piece's kind with its own text, since the library's piece holds only offsets into the
// whole.
struct Piece {
    Kind kind;
    AttributedText text;
    bool operator==(const Piece&) const = default;
};

// Lets GoogleTest print the local type, by joining the printers for runs and attributed text.
void PrintTo(const Piece& piece, std::ostream* os) {
    PrintTo(TWInlineRun{piece.kind, ""}, os);
    *os << ": ";
    PrintTo(piece.text, os);
}

Piece piece(Kind kind, std::string text, std::vector<TextSpan> spans = {}) {
    return Piece{kind, AttributedText{std::move(text), std::move(spans)}};
}

// Spans come back counted from the start of each piece: in "call run() now" the code begins at 5
// of the whole but at 0 of its piece.
std::vector<Piece> pieces(std::string_view source) {
    auto content = makeContent(source);
    std::vector<Piece> out;
    for (const auto& p : content.pieces)
        out.push_back({p.kind, content.pieceText(p)});
    return out;
}

TEST(RichInline, BodyFollowsTheRuns) {
    struct Case {
        std::string_view source;
        std::vector<TWInlineRun> runs;
        Body body;
    };
    // An empty pair of backticks leaves no run, and the text on both sides of it is joined:
    // "ab``cd" is one run "abcd". If nothing is left, the body is the whole source. Any code or
    // math run makes it a flow, and text alone is prose, even with markers such as "**" still in
    // it.
    const Case cases[] = {
        {"", {}, Body::wholeSource},
        {"plain prose", {TWInlineRun::text("plain prose")}, Body::prose},
        {"**bold** prose", {TWInlineRun::text("**bold** prose")}, Body::prose},
        {"ab``cd", {TWInlineRun::text("abcd")}, Body::prose},
        {"``", {}, Body::wholeSource},
        {"````", {}, Body::wholeSource},
        {"`` ``", {TWInlineRun::text(" ")}, Body::prose},
        {"$x$``", {TWInlineRun::math("x")}, Body::flow},
        {"x `y` z", {TWInlineRun::text("x "), TWInlineRun::code("y"), TWInlineRun::text(" z")}, Body::flow},
        {"`a` ``b $x$",
         {TWInlineRun::code("a"), TWInlineRun::text(" b "), TWInlineRun::math("x")},
         Body::flow},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitRuns(c.source), c.runs) << c.source;
        // Works on the expected runs, so a mistake in splitting does not also show up as a wrong
        // body.
        EXPECT_EQ(bodyKind(c.runs), c.body) << c.source;
        EXPECT_EQ(makeContent(c.source).body, c.body) << c.source;
    }
    EXPECT_EQ(makeContent("ab``cd").attributed.text, "abcd");
}

TEST(RichInline, FlowPiecesAreProseChipAndProse) {
    EXPECT_EQ(pieces("call `run()` **now**"), (std::vector<Piece>{
                                                  piece(Kind::text, "call ", {}),
                                                  piece(Kind::code, "run()", {{0, 5, SpanStyle::code, ""}}),
                                                  piece(Kind::text, " now", {{1, 4, SpanStyle::strong, ""}}),
                                              }));
}

// Markers around code and math are read once over the whole line, never shown raw.
TEST(RichInline, EmphasisAndLinksEncloseCodeAndMath) {
    // Span order counts in the comparison: the enclosing style comes first, the code or math style
    // after it.
    EXPECT_EQ(pieces("**`x`**"),
              (std::vector<Piece>{
                  piece(Kind::code, "x", {{0, 1, SpanStyle::strong, ""}, {0, 1, SpanStyle::code, ""}})}));
    EXPECT_EQ(
        pieces("[`x`](https://u.org)"),
        (std::vector<Piece>{piece(Kind::code, "x",
                                  {{0, 1, SpanStyle::link, "https://u.org"}, {0, 1, SpanStyle::code, ""}})}));
    EXPECT_EQ(pieces("*a $x$ b*"),
              (std::vector<Piece>{
                  piece(Kind::text, "a ", {{0, 2, SpanStyle::emphasis, ""}}),
                  piece(Kind::math, "x", {{0, 1, SpanStyle::emphasis, ""}, {0, 1, SpanStyle::math, ""}}),
                  piece(Kind::text, " b", {{0, 2, SpanStyle::emphasis, ""}})}));
}

TEST(RichInline, AddressesInsideCodeStayCode) {
    auto split = pieces("run `curl https://x.org/a_b_c` and see https://x.org");
    // Stops the test if the count is wrong, because the next lines index into the pieces.
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[1], piece(Kind::code, "curl https://x.org/a_b_c", {{0, 24, SpanStyle::code, ""}}));
    // " and see " is 9 characters and the address 13, hence 9 to 22. The address inside the code
    // piece above has no link span.
    EXPECT_EQ(split[2].text.spans, (std::vector<TextSpan>{{9, 22, SpanStyle::link, "https://x.org"}}));
}

TEST(RichInline, LongSourcesWaitForTheBackgroundContent) {
    // Seven characters of "`chip` " and 3994 letters make 4001, long enough that the source is not
    // split during the call.
    const std::string source = "`chip` " + std::string(3994, 'a');
    ASSERT_EQ(source.size(), 4001u);
    Cache cache;
    // With an empty cache the whole source is one text run, backticks included.
    EXPECT_EQ(runs(source, cache), (std::vector<TWInlineRun>{TWInlineRun::text(source)}));
    EXPECT_EQ(attributedText(source, source, cache), AttributedText::plain(source));

    // The cached runs and content count only while parsedSource equals the source asked for, so
    // the three must be set together.
    cache.parsedSource = source;
    cache.runs = splitRuns(source);
    cache.content = makeContent(source);
    EXPECT_EQ(runs(source, cache).size(), 2u);
    // Now the backticks are gone, which shows that the cached content was used.
    EXPECT_EQ(attributedText(source, source, cache).text, "chip " + std::string(3994, 'a'));

    const std::string shorter = "`a` b";
    EXPECT_EQ(runs(shorter, cache),
              (std::vector<TWInlineRun>{TWInlineRun::code("a"), TWInlineRun::text(" b")}))
        << "a cache made for another source is ignored";
}

TEST(RichInline, FlowLineSpacingIsAtLeastFour) {
    // A smaller spacing is raised to 4, and a larger one passes through.
    EXPECT_EQ(flowLineSpacing(2), 4);
    EXPECT_EQ(flowLineSpacing(6), 6);
}

} // namespace
