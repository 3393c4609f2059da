/*
 * Checks the helpers that shorten tool output, resolve a path against a working folder and a home,
 * and take prefixes of text. Most cases are tables of input and expected result with no state
 * between them. The cutting helpers share one rule: a character as the reader sees it, which may
 * be many bytes, is kept whole or dropped whole.
 */
#include "Tools/ToolText.hpp"
#include "Tools/WorkspacePaths.hpp"

#include "Support/Text.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(TruncateToolOutput, CutsOnlyWhatExceedsTheLimitAndNeverKeepsMoreThanHalfOfItInBytes) {
    const std::string marker(truncationMarker);
    struct Case {
        std::string text;
        std::int64_t limit;
        std::string expected;
    };
    const std::string euro = "\u20AC";                                       // three bytes
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character, 18 bytes
    // Text within the limit is returned unchanged. Longer text keeps the whole characters that fit
    // in half the limit and then gets the marker: 11 bytes against 10 leave 5. A negative limit
    // acts as 0, so "" survives and "abc" becomes the marker alone. The accented e takes 3 bytes,
    // so 9 bytes against 7 leave a budget of 3 and one character.
    const Case cases[] = {
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghijk", 10, "abcde" + marker},
        {"", 0, ""},
        {"", -1, ""},
        {"abc", -1, marker},
        // Four three-byte characters: 12 bytes over a limit of 10 keep one character (3 bytes <= 5).
        {euro + euro + euro + euro, 10, euro + marker},
        {euro + euro + euro + euro, 12, euro + euro + euro + euro},
        // A character is never split, even when it alone is larger than the budget.
        {family + "x", 18, marker},
        {"e\u0301e\u0301e\u0301", 7, "e\u0301" + marker},
        {"ab\r\ncd", 5, "ab" + marker},
    };
    for (const auto& c : cases) {
        std::string cut = truncateToolOutput(c.text, c.limit);
        EXPECT_EQ(cut, c.expected) << c.text << " / " << c.limit;
        // The marker is not counted in the budget, so its length is taken off before comparing.
        if (cut != c.text) {
            EXPECT_TRUE(cut.ends_with(marker));
            EXPECT_LE(cut.size() - marker.size(),
                      static_cast<std::size_t>(std::max<std::int64_t>(c.limit, 0) / 2));
        }
    }
    std::string big(200000, 'x');
    EXPECT_EQ(truncateToolOutput(big, 120000), std::string(60000, 'x') + marker);
}

TEST(ResolvePath, ExpandsTildeJoinsRelativePathsAndKeepsOnlyComponentsThatNameSomething) {
    const std::filesystem::path cwd = "/w/project";
    const std::filesystem::path home = "/home/me";
    struct Case {
        const char* path;
        const char* expected;
    };
    // The ~root row relies on the machine's user database giving /root as root's home. A name that
    // is no user stays an ordinary relative component under the working folder.
    const Case cases[] = {
        {"~/notes.txt", "/home/me/notes.txt"},
        {"~", "/home/me"},
        {"/etc/hosts", "/etc/hosts"},
        // ".." stays: through a link it is not the folder above in the path.
        {"../x", "/w/project/../x"},
        {".", "/w/project"},
        {"./src/./a.c", "/w/project/src/a.c"},
        {"src//a.c", "/w/project/src/a.c"},
        {"/", "/"},
        {"", "/w/project"},
        {"src/", "/w/project/src"},
        {"src/a.c", "/w/project/src/a.c"},
        {"~root/x", "/root/x"},
        {"~no-such-user-here/x", "/w/project/~no-such-user-here/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolvePath(c.path, cwd, home).string(), c.expected) << c.path;
}

TEST(GraphemeHelpers, PrefixesByCountAndByBytes) {
    EXPECT_EQ(graphemePrefix("ab\r\ncd", 3), "ab\r\n") << "CR LF is one character";
    EXPECT_EQ(graphemePrefix("abc", 10), "abc");
    // The accented letter takes two bytes, so a budget of 2 has room only for "h", and 3 takes
    // both.
    EXPECT_EQ(graphemePrefixFittingBytes("h\u00E9llo", 2), "h");
    EXPECT_EQ(graphemePrefixFittingBytes("h\u00E9llo", 3), "h\u00E9");
    EXPECT_EQ(graphemePrefixFittingBytes("ab\xFF", 3), "ab") << "invalid bytes become U+FFFD, 3 bytes";
    EXPECT_EQ(canonicallyComposed("e\u0301"), "\u00E9");
}

} // namespace
} // namespace kestrune
