// Markdown written by a model, streamed in pieces.
// - Blocks: feeding the text to the incremental parser in any pieces, or as the whole text so far
//   after each piece (as the markdown view does), gives after every piece the blocks of one parse of
//   the text so far.
// - Inline markdown: every span lies within the text, spans are ordered by start, and the text is UTF-8;
//   so too with atoms placed anywhere by the seed (the pass ends on any atoms).
// - Math, reasoning tags, image links and bare addresses: no crash, valid UTF-8 out of valid UTF-8 in.
//
// Input: the first 8 bytes seed the chunking, the rest is the text.

#include "FuzzInput.hpp"
#include "RichText/BareURLs.hpp"
#include "RichText/BlockParser.hpp"
#include "RichText/ImageSources.hpp"
#include "RichText/IncrementalBlockParser.hpp"
#include "RichText/InlineMarkdown.hpp"
#include "RichText/MathTokens.hpp"
#include "RichText/ReasoningText.hpp"
#include "Support/SharedText.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace kestrune;

namespace {

void checkStreaming(std::string_view text, std::uint64_t seed) {
    IncrementalBlockParser byPieces;
    IncrementalBlockParser byWholeText;
    std::size_t fed = 0;
    for (std::string_view piece : testkit::fuzzChunks(text, seed)) {
        byPieces.append(piece);
        fed += piece.size();
        byWholeText.update(SharedText(text.substr(0, fed)));
        const auto blocks = TWMarkdownText::parseBlocks(text.substr(0, fed));
        FUZZ_CHECK(byPieces.blocks() == blocks);
        FUZZ_CHECK(byWholeText.blocks() == blocks);
    }
}

void checkSpans(const AttributedText& attributed) {
    std::size_t previousBegin = 0;
    for (const TextSpan& span : attributed.spans) {
        FUZZ_CHECK(span.begin <= span.end && span.end <= attributed.text.size());
        FUZZ_CHECK(span.begin >= previousBegin);
        previousBegin = span.begin;
    }
}

// Four atoms placed by the seed, anywhere and in any order, with and without code spans of the pass's
// own. The contract asks for sorted, disjoint atoms, but the pass must end whatever it is given (an atom
// cut inside a character may leave the text not UTF-8, so only the spans are checked).
void checkInline(std::string_view text, std::uint64_t seed) {
    AttributedText plain = markdownAttributedString(text);
    checkSpans(plain);
    if (isValidUtf8(text))
        FUZZ_CHECK(isValidUtf8(plain.text));
    std::vector<InlineAtom> atoms;
    for (int k = 0; k < 4; ++k, seed >>= 16) {
        std::size_t begin = (seed & 0xff) % (text.size() + 1);
        std::size_t end = ((seed >> 8) & 0xff) % (text.size() + 2);
        atoms.push_back(InlineAtom{begin, end, SpanStyle::code, "atom"});
    }
    for (bool codeSpans : {true, false}) {
        checkSpans(parseInlineMarkdown(text, {.codeSpans = codeSpans, .atoms = atoms}));
        std::vector<InlineAtom> ordered = atoms;
        std::sort(ordered.begin(), ordered.end(),
                  [](const InlineAtom& a, const InlineAtom& b) { return a.begin < b.begin; });
        checkSpans(parseInlineMarkdown(text, {.codeSpans = codeSpans, .atoms = ordered}));
    }
}

void checkOthers(std::string_view text) {
    TWMathToken::tokenize(unescapeMathEntities(text));
    std::string reasoning = reasoningDisplayText(text);
    std::string linked = linkifyBareURLs(text);
    for (const auto& link : markdownImageLinks(text))
        (void)link;
    looksLikeSVG(text);
    if (isValidUtf8(text))
        FUZZ_CHECK(isValidUtf8(reasoning) && isValidUtf8(linked));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t seed = 0;
    std::size_t seedBytes = size < sizeof seed ? size : sizeof seed;
    std::memcpy(&seed, data, seedBytes);
    std::string_view text(reinterpret_cast<const char*>(data) + seedBytes, size - seedBytes);
    checkStreaming(text, seed);
    checkInline(text, seed);
    checkOthers(text);
    return 0;
}
