#include "Support/ShownText.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>

using namespace kestrune;

namespace {

struct ShownCase {
    const char* name;
    std::string text;
    std::string shown;
    std::size_t lineCount;
};

std::string blankLines(std::size_t count) {
    return std::string(count + 1, '\n');
}

class ShownForDecisionTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownForDecisionTest, DrawsWhatActsAndFoldsEmptyLines) {
    const ShownCase& c = GetParam();
    const ShownText shown = shownForDecision(c.text);
    EXPECT_EQ(shown.text, c.shown);
    EXPECT_EQ(shown.lineCount, c.lineCount);
}

INSTANTIATE_TEST_SUITE_P(
    ShownText, ShownForDecisionTest,
    ::testing::Values(
        // A right-to-left isolate makes "ls ;touch M0 #" read as "ls # touch M0;".
        ShownCase{"bidi_isolate", "ls \u2067;touch M0 #\u2069",
                  "ls \u27E8U+2067\u27E9;touch M0 #\u27E8U+2069\u27E9", 1},
        ShownCase{"bidi_override", "cat README.md \u202E; rm -f README.md #\u202C",
                  "cat README.md \u27E8U+202E\u27E9; rm -f README.md #\u27E8U+202C\u27E9", 1},
        ShownCase{"bidi_marks", "a\u200Eb\u200Fc\u061Cd",
                  "a\u27E8U+200E\u27E9b\u27E8U+200F\u27E9c\u27E8U+061C\u27E9d", 1},
        ShownCase{"zero_width", "rm\u200B -rf\u2060 x\uFEFF",
                  "rm\u27E8U+200B\u27E9 -rf\u27E8U+2060\u27E9 x\u27E8U+FEFF\u27E9", 1},
        ShownCase{"joiners_and_soft_hyphen", "a\u200Cb\u200Dc\u00ADd",
                  "a\u27E8U+200C\u27E9b\u27E8U+200D\u27E9c\u27E8U+00AD\u27E9d", 1},
        ShownCase{"tag_character", "x\U000E0041y", "x\u27E8U+E0041\u27E9y", 1},
        ShownCase{"escape_sequence", "echo \x1b[2Jok", "echo \u27E8U+001B\u27E9[2Jok", 1},
        ShownCase{"carriage_return_hides_the_start", "rm -rf ~\recho hi", "rm -rf ~\u27E8U+000D\u27E9echo hi",
                  1},
        ShownCase{"backspace_and_delete", "a\bb\x7F", "a\u27E8U+0008\u27E9b\u27E8U+007F\u27E9", 1},
        ShownCase{"nul", std::string("a\0b", 3), "a\u27E8U+0000\u27E9b", 1},
        ShownCase{"vertical_tab_and_form_feed", "a\vb\fc", "a\u27E8U+000B\u27E9b\u27E8U+000C\u27E9c", 1},
        ShownCase{"c1_controls", "a\u0085b\u009Bc", "a\u27E8U+0085\u27E9b\u27E8U+009B\u27E9c", 1},
        ShownCase{"line_and_paragraph_separators", "a\u2028b\u2029c",
                  "a\u27E8U+2028\u27E9b\u27E8U+2029\u27E9c", 1},
        // The shell splits words at U+0020 and the tab only: other spaces join what they seem to part.
        ShownCase{"spaces_that_are_not_spaces", "ls\u00A0-la\u2009x\u3000y",
                  "ls\u27E8U+00A0\u27E9-la\u27E8U+2009\u27E9x\u27E8U+3000\u27E9y", 1},
        ShownCase{"invisible_letters", "a\u3164b\u115Fc", "a\u27E8U+3164\u27E9b\u27E8U+115F\u27E9c", 1},
        ShownCase{"an_escape_in_the_text_is_not_ours", "\u27E8U+202E\u27E9", "\u27E8U+27E8\u27E9U+202E\u27E9",
                  1},
        ShownCase{"invalid_byte", "a\xFFz", "a\uFFFDz", 1},
        ShownCase{"tab_and_line_feed_stay", "a\tb\nc", "a\tb\nc", 2},
        ShownCase{"letters_and_emoji_stay", "caf\u00E9/\u05E9\u05DC\u05D5\u05DD \u2764\uFE0F",
                  "caf\u00E9/\u05E9\u05DC\u05D5\u05DD \u2764\uFE0F", 1},
        ShownCase{"empty", "", "", 0}, ShownCase{"final_line_feed_starts_no_line", "ls\n", "ls", 1},
        ShownCase{"two_empty_lines_stay", "a" + blankLines(2) + "b", "a\n\n\nb", 4},
        ShownCase{"two_hundred_empty_lines_fold", "ls" + blankLines(200) + "touch M4",
                  "ls\n\u27E8\u2026 200 empty lines \u2026\u27E9\ntouch M4", 202},
        ShownCase{"spaces_and_tabs_are_empty", "a\n \n\t\n  \nb",
                  "a\n\u27E8\u2026 3 empty lines \u2026\u27E9\nb", 5},
        ShownCase{"empty_lines_at_the_ends_fold", "\n\n\nx\n\n\n\n",
                  "\u27E8\u2026 3 empty lines \u2026\u27E9\nx\n\u27E8\u2026 3 empty lines \u2026\u27E9", 7},
        ShownCase{"a_line_of_other_spaces_is_not_empty", "a\n\u00A0\n\n\nb", "a\n\u27E8U+00A0\u27E9\n\n\nb",
                  5}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return info.param.name; });

struct OneLineCase {
    const char* name;
    std::string text;
    std::string shown;
};

class ShownOnOneLineTest : public ::testing::TestWithParam<OneLineCase> {};

TEST_P(ShownOnOneLineTest, DrawsLineBreaksAsSigns) {
    EXPECT_EQ(shownOnOneLine(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    ShownText, ShownOnOneLineTest,
    ::testing::Values(OneLineCase{"lines", "cd src\nmake", "cd src \u21B5 make"},
                      OneLineCase{"empty_lines_fold", "ls" + blankLines(200) + "touch M4",
                                  "ls \u21B5 \u27E8\u2026 200 empty lines \u2026\u27E9 \u21B5 touch M4"},
                      OneLineCase{"a_sign_in_the_text_is_not_a_break", "a\u21B5b", "a\u27E8U+21B5\u27E9b"},
                      OneLineCase{"bidi", "ls \u2067;touch M0 #\u2069",
                                  "ls \u27E8U+2067\u27E9;touch M0 #\u27E8U+2069\u27E9"}),
    [](const ::testing::TestParamInfo<OneLineCase>& info) { return info.param.name; });

TEST(ShownText, MarkdownKeepsItsLinesAndShowsWhatActs) {
    EXPECT_EQ(withVisibleCharacters("# Plan\n\n\n\n- run \u202Ex\u202C"),
              "# Plan\n\n\n\n- run \u27E8U+202E\u27E9x\u27E8U+202C\u27E9");
}

// Whatever a text holds, its shown form has no character that lays text out, moves the caret or hides
// itself: nothing a drawing could apply instead of showing.
TEST(ShownText, NoCodePointSurvivesThatActsWhenDrawn) {
    for (UChar32 codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
        if (U_IS_SURROGATE(codePoint))
            continue;
        std::string text = "a";
        UBool failed = false;
        char buffer[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, codePoint, failed);
        ASSERT_FALSE(failed);
        text.append(buffer, length);
        for (const std::string& shown : {shownForDecision(text).text, shownOnOneLine(text)}) {
            const auto* data = reinterpret_cast<const uint8_t*>(shown.data());
            const auto size = static_cast<int32_t>(shown.size());
            for (int32_t i = 0; i < size;) {
                UChar32 drawn;
                U8_NEXT(data, i, size, drawn);
                const int8_t type = u_charType(drawn);
                ASSERT_FALSE(type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR ||
                             type == U_PARAGRAPH_SEPARATOR ||
                             (type == U_CONTROL_CHAR && drawn != '\n' && drawn != '\t') ||
                             u_hasBinaryProperty(drawn, UCHAR_BIDI_CONTROL))
                    << "U+" << std::hex << codePoint;
            }
        }
    }
}

} // namespace
