/*
 * Checks how a long card body is cut down to a start that fits a byte limit. The first test uses a
 * limit of 20 bytes to pin the choice of cut; the second runs the default limit on a very large
 * body.
 */
#include "ScrollbackDisplay/CardBodyStart.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(CardBodyStart, ALongBodyShowsItsStartEndedAtALineBreakOrAWholeCharacter) {
    const std::string accented = "e\u0301"; // one character of three bytes
    struct Case {
        const char* name;
        std::string body;
        std::string start;
        bool cut;
    } cases[] = {
        {"short", "two\nlines", "two\nlines", false},
        {"exactly the limit", std::string(20, 'a'), std::string(20, 'a'), false},
        {"a line break in the second half", std::string(12, 'a') + "\n" + std::string(20, 'b'),
         std::string(12, 'a'), true},
        {"the last line break that fits", "aaaaaaaaaa\nbbbb\ncccccccccc", "aaaaaaaaaa\nbbbb", true},
        {"a line break only in the first half", "aaa\n" + std::string(30, 'b'),
         "aaa\n" + std::string(16, 'b'), true},
        {"no line break", std::string(30, 'x'), std::string(20, 'x'), true},
        {"a character across the limit", std::string(19, 'x') + accented + "tail", std::string(19, 'x'),
         true},
        {"a line break right after the limit", std::string(20, 'a') + "\nmore", std::string(20, 'a'), true},
    };
    for (const Case& c : cases) {
        // A break in the first half is passed over: "aaa\n" and 30 b's keep 20 bytes, break
        // included. With 19 x's before the accented letter, its "e" would fit as byte 20 but its
        // accent would not, so the letter goes whole.
        const BodyStart start = bodyStart(c.body, 20);
        EXPECT_EQ(start.text, c.start) << c.name;
        EXPECT_EQ(start.cut, c.cut) << c.name;
    }
}

TEST(CardBodyStart, ThirtyMegabytesShowTheirFirstBytesOnly) {
    std::string body;
    while (body.size() < 30'000'000)
        body += "A line of a very long answer.\n";
    const BodyStart start = bodyStart(body);
    EXPECT_TRUE(start.cut);
    EXPECT_LE(start.text.size(), shownBodyBytes);
    // A line takes 30 bytes with its break, so cutting at the last break that fits loses fewer
    // than 40 bytes.
    EXPECT_GT(start.text.size(), shownBodyBytes - 40);
    EXPECT_TRUE(body.starts_with(start.text + "\n"));
}

} // namespace
} // namespace kestrune
