#include "Support/Text.hpp"
#include "support/CommaDecimalLocale.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

using namespace kestrune;

struct GraphemeCase {
    const char* name;
    std::string text;
    std::size_t count;
    std::size_t cutAt;
    std::string prefix;
};

class GraphemeTest : public ::testing::TestWithParam<GraphemeCase> {};

TEST_P(GraphemeTest, CountsAndCutsUserPerceivedCharacters) {
    const auto& c = GetParam();
    EXPECT_EQ(graphemeCount(c.text), c.count);
    EXPECT_EQ(graphemePrefix(c.text, c.cutAt), c.prefix);
    for (std::size_t count = 0; count <= c.count + 1; ++count)
        EXPECT_EQ(holdsMoreGraphemesThan(c.text, count), c.count > count) << count;
}

// A long text's first characters are settled by its start alone: a 30 MB answer's cached start is cut
// and measured without a pass over the rest. Here the text runs on into memory that cannot be read.
TEST(Text, TheStartOfALongAsciiTextIsCutAndMeasuredFromItsStartAlone) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<char*>(mapped);
    // Lines of CR LF, each pair one character.
    for (std::size_t at = 0; at < page; ++at)
        bytes[at] = "line\r\n"[at % 6];
    ASSERT_EQ(mprotect(bytes + page, 2 * page, PROT_NONE), 0);
    const std::string_view text(bytes, 3 * page);
    const std::string readable(bytes, page);
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{100}, page / 2 - 2}) {
        EXPECT_EQ(graphemePrefix(text, count), graphemePrefix(readable, count)) << count;
        EXPECT_TRUE(holdsMoreGraphemesThan(text, count)) << count;
    }
    munmap(mapped, 3 * page);
}

INSTANTIATE_TEST_SUITE_P(
    Text, GraphemeTest,
    ::testing::Values(GraphemeCase{"ascii", "hello", 5, 3, "hel"},
                      GraphemeCase{"crlf_is_one", "a\r\nb", 3, 2, "a\r\n"},
                      GraphemeCase{"combining_marks",
                                   "e\xCC\x81"
                                   "e\xCC\x81x",
                                   3, 1, "e\xCC\x81"},
                      // family: man ZWJ woman ZWJ girl, then "!"
                      GraphemeCase{
                          "emoji_zwj",
                          "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                          "\xF0\x9F\x91\xA7!",
                          2, 1, "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
                      GraphemeCase{"flag_pair", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7x", 2, 1,
                                   "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
                      GraphemeCase{"cut_past_end", "ab", 2, 10, "ab"}, GraphemeCase{"empty", "", 0, 3, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Text, SuffixKeepsWholeCharactersFromTheEnd) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string text = "e\xCC\x81x\r\n" + family;
    EXPECT_EQ(graphemeSuffix(text, 2), "\r\n" + family);
    EXPECT_EQ(graphemeSuffix(text, 4), text);
    EXPECT_EQ(graphemeSuffix(text, 9), text);
    EXPECT_EQ(graphemeSuffix("abc", 0), "");
    // A cut never lands inside a broken sequence: the bad byte is one replaced character.
    EXPECT_EQ(graphemePrefix("a\xE2\x82z", 2), "a\xEF\xBF\xBD");
    EXPECT_EQ(graphemeCount("a\xE2\x82z"), 3u);
}

// SIZE_MAX is how a caller asks for "all of it"; one added to it wraps to a cut at the start.
TEST(Text, AnyCountPastTheEndGivesTheWholeText) {
    const std::size_t counts[] = {SIZE_MAX, SIZE_MAX - 1, 4};
    for (std::string text : {"abc", "a\r\nb", "e\xCC\x81x\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "a\xE2\x82z"}) {
        for (std::size_t count : counts) {
            EXPECT_EQ(graphemePrefix(text, count), sanitizeUtf8(text)) << text << " " << count;
            EXPECT_EQ(graphemeSuffix(text, count), sanitizeUtf8(text)) << text << " " << count;
        }
    }
}

TEST(Text, InvalidUtf8IsReplacedNotDropped) {
    std::string bad = "ok\xFF\xFEyes";
    EXPECT_FALSE(isValidUtf8(bad));
    EXPECT_EQ(sanitizeUtf8(bad), "ok\xEF\xBF\xBD\xEF\xBF\xBDyes");
    EXPECT_EQ(graphemeCount(bad), 7u);
}

// Long ASCII runs are cleared a word at a time: a bad or cut sequence is still found at every offset of
// a word, and a good one straddling two words still passes.
TEST(Text, Utf8CheckFindsABadSequenceAtAnyOffsetInLongText) {
    for (std::string_view sequence : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80"}) {
        for (std::size_t at = 0; at < 20; ++at) {
            std::string text = std::string(at, 'a') + std::string(sequence) + std::string(19 - at, 'b');
            EXPECT_FALSE(isValidUtf8(text)) << at;
            text = std::string(at, 'a') + "\xE2\x82\xAC" + std::string(19 - at, 'b');
            EXPECT_TRUE(isValidUtf8(text)) << at;
        }
    }
}

TEST(Text, CaseMappingAndTrimUseUnicodeRules) {
    EXPECT_EQ(lowercased("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(uppercased("stra\xC3\x9F"
                         "e"),
              "STRASSE");
    EXPECT_EQ(trimmed("\xC2\xA0 \t hi there \n\xE2\x80\x83"), "hi there");
    // Only white space: the line breaks at either end stay.
    EXPECT_EQ(trimmedSpaces("\t\xC2\xA0 \nhi\r\n \xE2\x80\x83"), "\nhi\r\n");
    EXPECT_EQ(trimmedSpaces(" \t "), "");
}

// ASCII text is cased and trimmed without ICU: every ASCII character comes out as ICU has it, alone
// and beside a letter.
TEST(Text, AsciiCaseMappingAndTrimAgreeWithUnicodeRules) {
    for (UChar32 c = 0; c < 0x80; ++c) {
        const std::string alone(1, static_cast<char>(c));
        const std::string lower(1, static_cast<char>(u_tolower(c)));
        EXPECT_EQ(lowercased(alone), lower) << "code point " << c;
        EXPECT_EQ(lowercased("Q" + alone + "Q"), "q" + lower + "q") << "code point " << c;
        const std::string around = alone + "x" + alone;
        EXPECT_EQ(trimmed(around), u_isUWhiteSpace(c) ? "x" : around) << "code point " << c;
    }
}

TEST(Text, AsciiCaseInsensitiveEqualityFoldsOnlyAsciiLetters) {
    EXPECT_TRUE(equalsIgnoringAsciiCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("Content-Type", "Content-Typ"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"))
        << "non-ASCII letters are compared as bytes";
    EXPECT_FALSE(equalsIgnoringAsciiCase("[", "{")) << "only letters fold";
}

TEST(Text, SplitLinesStripsCarriageReturns) {
    EXPECT_EQ(splitLines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST(Text, FixedDecimalRoundsAndKeepsThePointUnderACommaLocale) {
    const struct {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        {12.5, 1, "12.5"}, {2.25, 1, "2.2"},  {9.96, 1, "10.0"},       {0.04, 1, "0.0"},
        {-1.5, 1, "-1.5"}, {150.4, 0, "150"}, {1.0 / 3.0, 3, "0.333"},
    };
    testkit::CommaDecimalLocale german;
    ASSERT_TRUE(german.active()) << "localedef (package locales) makes the German locale";
    for (const auto& c : cases) {
        EXPECT_EQ(fixedDecimal(c.value, c.decimals), c.expected) << c.value;
    }
}

TEST(Text, FailureWordsNeverLeavesAFailureSilent) {
    const struct {
        const char* what;
        const char* expected;
    } cases[] = {
        {"disk full", "disk full"},
        {"  disk full\n", "disk full"},
        {"", "It failed."},
        {" \n\t", "It failed."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureWords(std::runtime_error(c.what), "It failed."), c.expected) << c.what;
    }
}
