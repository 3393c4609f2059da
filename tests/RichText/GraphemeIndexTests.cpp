// The index records only the characters that are not one byte; every position it answers must be the
// one the full table of grapheme boundaries gives.
#include "RichText/GraphemeIndex.hpp"
#include "Support/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrune::rich {
namespace {

// The boundaries a text's characters have: per code point for broken UTF-8, as the index reads it.
std::vector<std::size_t> expectedBoundaries(std::string_view text) {
    // Valid text uses the full grapheme table; the loop below serves only text with a broken
    // sequence somewhere, and then for the whole of it.
    if (isValidUtf8(text))
        return graphemeBoundaries(text);
    std::vector<std::size_t> boundaries;
    for (std::size_t i = 0; i < text.size();) {
        boundaries.push_back(i);
        const auto lead = static_cast<unsigned char>(text[i]);
        // The length the lead byte promises. Bytes below 0xC2 count as one: they are ASCII,
        // continuation bytes, or 0xC0 and 0xC1, which never start a valid sequence.
        const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
        // A sequence is taken whole only if it fits and is valid; otherwise one byte is stepped
        // over. In "cut \xE2\x80 mid" the byte at 4 promises three, but a space follows the
        // second, so 4, 5 and 6 are all boundaries.
        i += want > 1 && i + want <= text.size() && isValidUtf8(text.substr(i, want)) ? want : 1;
    }
    // The end of the text closes the table, so it has one entry more than there are characters.
    boundaries.push_back(text.size());
    return boundaries;
}

TEST(GraphemeIndex, AnswersAsTheFullBoundaryTable) {
    // Each text holds a case where bytes and characters differ. The two flags are 16 bytes and
    // four code points but two characters, and "\r\n" is one character of two bytes. When adding
    // texts, keep the letters a to f and digits from directly following a hex escape, which would
    // absorb them.
    const std::string_view texts[] = {
        "",
        "plain ascii `code` and $x$",
        "caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve `a`",
        "line\r\nnext\rlone\n\r\n",
        "e\xCC\x81 combining after `e` and \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD thumbs",
        "flags \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA end",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E`x`\xE6\x96\x87",
        "\xC3\xA9\xC3\xA9\xC3\xA9",
        "cut \xE2\x80 mid-character `x` \xFF bad",
        "`\xCC\x81 backtick carrying a mark",
    };
    for (std::string_view text : texts) {
        SCOPED_TRACE(std::string(text));
        const std::vector<std::size_t> expected = expectedBoundaries(text);
        const GraphemeIndex index(text);
        ASSERT_EQ(index.count(), expected.size() - 1);
        // Runs one past the last character, where the offset is the length of the text.
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(index.offset(k), expected[k]) << "character " << k;
            EXPECT_EQ(index.indexOfOffset(expected[k]), k) << "offset " << expected[k];
        }
        // A byte inside a character counts as the next character: in "\xC3\xA9\xC3\xA9\xC3\xA9"
        // byte 1 gives character 1, which starts at byte 2.
        for (std::size_t byte = 0; byte <= text.size(); ++byte) {
            const auto next = std::lower_bound(expected.begin(), expected.end(), byte);
            EXPECT_EQ(index.indexOfOffset(byte), static_cast<std::size_t>(next - expected.begin()))
                << "byte " << byte;
        }
        for (std::size_t k = 0; k <= index.count(); ++k) {
            for (char c : {'`', '$', 'e', '\r', '\n'}) {
                // False for the end position too, which keeps the lookup on the next line from
                // reading past the text. A backtick carrying a mark is three bytes, so it is no
                // plain backtick.
                const bool oneByte = k + 1 < expected.size() && expected[k + 1] - expected[k] == 1;
                EXPECT_EQ(index.is(k, c), oneByte && text[expected[k]] == c) << "character " << k;
            }
            EXPECT_EQ(index.after(expected[k]), expected[std::min(k + 1, expected.size() - 1)])
                << "character " << k;
            // Moving on stops at the end of the text. 40 is more than the characters in any text
            // above, so it reaches the end from everywhere.
            for (std::size_t on : {0, 1, 3, 40})
                EXPECT_EQ(index.advance(expected[k], on), expected[std::min(k + on, expected.size() - 1)])
                    << "character " << k << " + " << on;
        }
        // By byte: a character starts there and is exactly that one byte.
        for (std::size_t byte = 0; byte <= text.size(); ++byte) {
            // Needed because the search below gives the next boundary for a byte inside a
            // character, and such a byte must never match.
            const bool boundary = std::binary_search(expected.begin(), expected.end(), byte);
            const auto k = static_cast<std::size_t>(std::lower_bound(expected.begin(), expected.end(), byte) -
                                                    expected.begin());
            const bool oneByte = boundary && k + 1 < expected.size() && expected[k + 1] - byte == 1;
            for (char c : {'`', '$', 'e', '\r', '\n'})
                EXPECT_EQ(index.isAt(byte, c), oneByte && text[byte] == c) << "byte " << byte;
        }
    }
}

} // namespace
} // namespace kestrune::rich
