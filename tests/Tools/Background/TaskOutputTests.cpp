/*
 * Feeds raw bytes to TaskOutput and checks the text it gives back. Bytes enter through append,
 * text shows what is decoded so far, and close settles a character that was left unfinished. Two
 * tests cover decoding across reads, and two cover how old text is dropped when the character or
 * byte limit is passed.
 */
#include "Tools/Background/TaskOutput.hpp"

#include "Support/Text.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(TaskOutput, ACharacterSplitAcrossReadsIsKeptWhole) {
    // Two, three and four bytes, cut at every place inside the character.
    for (std::string character : {"\u00e9", "\u20ac", "\U0001F600"}) {
        for (std::size_t cut = 1; cut < character.size(); ++cut) {
            TaskOutput output;
            output.append("a" + character.substr(0, cut));
            EXPECT_EQ(output.text(), "a") << "the start of the character waits for the rest";
            output.append(character.substr(cut) + "b");
            output.close();
            EXPECT_EQ(output.text(), "a" + character + "b") << character.size() << " bytes cut after " << cut;
        }
    }
    // No close here: once its last byte arrives, a character shows without one.
    TaskOutput byteByByte;
    for (char byte : std::string("\u20ac\U0001F600"))
        byteByByte.append(std::string(1, byte));
    EXPECT_EQ(byteByByte.text(), "\u20ac\U0001F600");
}

TEST(TaskOutput, InvalidBytesBecomeReplacementCharacters) {
    TaskOutput output;
    // The literal is split because \xffb would be read as one longer hex escape.
    output.append("a\xff"
                  "b");
    // The first two bytes of the three-byte euro sign; close turns the pair into one replacement
    // character, not two.
    output.append("\xe2\x82");
    output.close();
    EXPECT_EQ(output.text(), "a\uFFFDb\uFFFD") << "a character still incomplete at the end is replaced";
}

TEST(TaskOutput, KeepsTheNewestCharactersWithinTheLimit) {
    TaskOutput output;
    std::string written;
    for (int i = 0; i < 600; ++i) {
        std::string chunk(999, static_cast<char>('a' + i % 26));
        chunk += '\n';
        output.append(chunk);
        written += chunk;
        ASSERT_LE(output.text().size(), TaskOutput::characterLimit) << "after chunk " << i;
    }
    EXPECT_EQ(written.size(), 600000u);
    // Cut back to 400000 when the text passed 500000 (at 501 chunks), then grown by 99 chunks.
    EXPECT_EQ(output.text(), written.substr(written.size() - 400000 - 99000));

    TaskOutput wide;
    std::string accented;
    for (int i = 0; i < 450000; ++i)
        accented += "\u00e9";
    wide.append(accented);
    EXPECT_EQ(wide.text(), accented) << "the limit counts characters, not bytes";
    // 450000 + 60000 = 510000 characters pass the limit, so the oldest accented letters go and the
    // new x's stay whole.
    wide.append(std::string(60000, 'x'));
    EXPECT_EQ(graphemeCount(wide.text()), TaskOutput::keptCharacters);
    EXPECT_TRUE(wide.text().ends_with(std::string(60000, 'x')));
}

TEST(TaskOutput, OneEndlessCharacterStillStaysWithinTheByteLimit) {
    // Combining marks all join the one character before them, so the character count never grows.
    TaskOutput output;
    output.append("a");
    std::string marks;
    for (int i = 0; i < 1000; ++i)
        marks += "\u0301";
    for (int i = 0; i < 5000; ++i) {
        output.append(marks);
        ASSERT_LE(output.text().size(), TaskOutput::byteLimit);
    }
    EXPECT_TRUE(isValidUtf8(output.text())) << "cut between characters' bytes, never inside";
    // Each mark takes two bytes, so a cut moved to a character boundary can leave slightly less
    // than keptBytes.
    EXPECT_GE(output.text().size(), TaskOutput::keptBytes - 2);
}

} // namespace
} // namespace kestrune
