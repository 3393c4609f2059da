#include "Support/ShownText.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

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

std::string repeated(const std::string& text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += text;
    return out;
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
        ShownCase{"an_escape_in_the_text_is_not_ours", "\u27E8U+202E\u27E9",
                  "\u27E8U+27E8\u27E9U+202E\u27E8U+27E9\u27E9", 1},
        ShownCase{"invalid_byte", "a\xFFz", "a\u27E8U+FFFD\u27E9z", 1},
        ShownCase{"tab_and_line_feed_stay", "a\tb\nc", "a\tb\nc", 2},
        // Letters are drawn marked; symbols, emoji among them, are no part of a word the shell reads.
        ShownCase{"letters_are_marked_and_emoji_show_their_code_points",
                  "caf\u00E9/\u05E9\u05DC\u05D5\u05DD \u2764 \U0001F44D\U0001F3FD",
                  "caf\u27E6\u00E9\u27E7/\u27E6\u05E9\u05DC\u05D5\u05DD\u27E7 \u27E8U+2764\u27E9 "
                  "\u27E8U+1F44D\u27E9\u27E8U+1F3FD\u27E9",
                  1},
        // "\uFE0F#" is one word to the shell: the "#" starts no comment and "touch" runs.
        ShownCase{
            "variation_selectors", "ls \uFE0F# ; touch M \u2764\uFE0F x\U000E0100 \u1820\u180B\u180F",
            "ls \u27E8U+FE0F\u27E9# ; touch M \u27E8U+2764\u27E9\u27E8U+FE0F\u27E9 x\u27E8U+E0100\u27E9 "
            "\u27E6\u1820\u27E7\u27E8U+180B\u27E9\u27E8U+180F\u27E9",
            1},
        ShownCase{"marks_on_nothing", "ls \u0301# \u0323; \u20DD#\u0301 1\u20E3",
                  "ls \u27E8U+0301\u27E9# \u27E8U+0323\u27E9; \u27E8U+20DD\u27E9#\u27E8U+0301\u27E9 "
                  "1\u27E8U+20E3\u27E9",
                  1},
        ShownCase{"a_mark_at_the_start_of_a_line", "\u0301ls\n\u0483x",
                  "\u27E8U+0301\u27E9ls\n\u27E8U+0483\u27E9x", 2},
        // Vietnamese stacks two marks, Hebrew points its letters, Devanagari joins consonants by a virama
        // and puts a mark after a spacing vowel sign.
        // A mark on an ASCII letter takes the letter into its mark.
        ShownCase{
            "marks_on_their_letters_are_marked_with_them",
            "ca\u0301 e\u0323\u0302 \u05E9\u05B8 \u0915\u094D\u0937 \u0939\u093F\u0902 \u0E01\u0E34\u0E48",
            "c\u27E6a\u0301\u27E7 \u27E6e\u0323\u0302\u27E7 \u27E6\u05E9\u05B8\u27E7 "
            "\u27E6\u0915\u094D\u0937\u27E7 \u27E6\u0939\u093F\u0902\u27E7 \u27E6\u0E01\u0E34\u0E48\u27E7",
            1},
        ShownCase{"a_mark_of_another_script", "a\u05B8 \u05E9\u0E48",
                  "a\u27E8U+05B8\u27E9 \u27E6\u05E9\u27E7\u27E8U+0E48\u27E9", 1},
        ShownCase{"a_mark_on_an_escape", "\u3164\u0301 a\u200D\u0301",
                  "\u27E8U+3164\u27E9\u27E8U+0301\u27E9 a\u27E8U+200D\u27E9\u27E8U+0301\u27E9", 1},
        ShownCase{"marks_past_four_on_one_letter", "a\u0301\u0302\u0303\u0304\u0305\u0306b",
                  "\u27E6a\u0301\u0302\u0303\u0304\u27E7\u27E8U+0305\u27E9\u27E8U+0306\u27E9b", 1},
        ShownCase{"glyphless_characters", "rm\u2800-rf x\uFFFC \uE000\u0378\uFDD0\U0010FFFF",
                  "rm\u27E8U+2800\u27E9-rf x\u27E8U+FFFC\u27E9 "
                  "\u27E8U+E000\u27E9\u27E8U+0378\u27E9\u27E8U+FDD0\u27E9\u27E8U+10FFFF\u27E9",
                  1},
        // Look-alikes of the shell's punctuation: "a∖" reads as one word escaping the ";", "ʹhi; touch Mʹ"
        // as a quoted string, "♯" as a comment; the shell sees none of them. Punctuation and symbols are
        // drawn as code points, letters marked.
        ShownCase{"set_minus_for_a_backslash", "echo a\u2216; touch M", "echo a\u27E8U+2216\u27E9; touch M",
                  1},
        ShownCase{"letters_for_quotes", "echo \u02B9hi; touch M\u02B9 \u02BC\u02EE \u05D9",
                  "echo \u27E6\u02B9\u27E7hi; touch M\u27E6\u02B9\u27E7 \u27E6\u02BC\u02EE\u27E7 "
                  "\u27E6\u05D9\u27E7",
                  1},
        ShownCase{"saltillo_for_a_quote", "echo \uA78Bhi; touch M0\uA78B",
                  "echo \u27E6\uA78B\u27E7hi; touch M0\u27E6\uA78B\u27E7", 1},
        ShownCase{"half_rings_for_quotes", "echo \u0559hi; touch M1\u02BF",
                  "echo \u27E6\u0559\u27E7hi; touch M1\u27E6\u02BF\u27E7", 1},
        ShownCase{"iteration_mark_for_a_backslash", "echo a\u30FD; touch M4",
                  "echo a\u27E6\u30FD\u27E7; touch M4", 1},
        ShownCase{"ideograph_for_a_backslash", "echo a\u4E40; touch M5", "echo a\u27E6\u4E40\u27E7; touch M5",
                  1},
        ShownCase{"quotes_and_primes", "echo \u2018hi; touch M\u2019 \u2032",
                  "echo \u27E8U+2018\u27E9hi; touch M\u27E8U+2019\u27E9 \u27E8U+2032\u27E9", 1},
        ShownCase{"signs_for_a_comment", "ls \u266F ; touch M \uFE5F",
                  "ls \u27E8U+266F\u27E9 ; touch M \u27E8U+FE5F\u27E9", 1},
        ShownCase{
            "letters_for_punctuation", "a\u01C3b\uA789c\u037Ed\u0294e\uFF1B",
            "a\u27E6\u01C3\u27E7b\u27E8U+A789\u27E9c\u27E8U+037E\u27E9d\u27E6\u0294\u27E7e\u27E8U+FF1B\u27E9",
            1},
        // Letters of another script that read as ASCII: "~/а" (Cyrillic) for "~/a", a host "gіthub.com"
        // (a Ukrainian "і") for GitHub's.
        ShownCase{"a_word_of_look_alike_letters", "rm -rf ~/\u0430 ~/\u03BF\u0440",
                  "rm -rf ~/\u27E6\u0430\u27E7 ~/\u27E6\u03BF\u0440\u27E7", 1},
        ShownCase{"look_alike_letters_in_a_latin_word", "curl https://g\u0456thub.com/d\u0430ta_1",
                  "curl https://g\u27E6\u0456\u27E7thub.com/d\u27E6\u0430\u27E7ta_1", 1},
        ShownCase{
            "words_of_other_scripts_are_marked_whole",
            "cat ~/\u0444\u0430\u0439\u043B caf\u00E9 \u03B1\u03B2\u03B3",
            "cat ~/\u27E6\u0444\u0430\u0439\u043B\u27E7 caf\u27E6\u00E9\u27E7 \u27E6\u03B1\u03B2\u03B3\u27E7",
            1},
        ShownCase{"digits_of_other_scripts_are_marked", "echo \u0661\u0967\u0E51 \uFF11",
                  "echo \u27E6\u0661\u0967\u0E51\u27E7 \u27E6\uFF11\u27E7", 1},
        // The marks' own brackets in the text are not ours.
        ShownCase{"a_mark_in_the_text_is_not_ours", "\u27E6\u0430\u27E7",
                  "\u27E8U+27E6\u27E9\u27E6\u0430\u27E7\u27E8U+27E7\u27E9", 1},
        ShownCase{"empty", "", "", 0}, ShownCase{"final_line_feed_starts_no_line", "ls\n", "ls", 1},
        ShownCase{"two_empty_lines_stay", "a" + blankLines(2) + "b", "a\n\n\nb", 4},
        ShownCase{"two_hundred_empty_lines_fold", "ls" + blankLines(200) + "touch M4",
                  "ls\n\u27E8\u2026 200 empty lines \u2026\u27E9\ntouch M4", 202},
        ShownCase{"spaces_and_tabs_are_empty", "a\n \n\t\n  \nb",
                  "a\n\u27E8\u2026 3 empty lines \u2026\u27E9\nb", 5},
        ShownCase{"empty_lines_at_the_ends_fold", "\n\n\nx\n\n\n\n",
                  "\u27E8\u2026 3 empty lines \u2026\u27E9\nx\n\u27E8\u2026 3 empty lines \u2026\u27E9", 7},
        // Lines that only look empty fold, their marker names what they hold: to the shell they are words.
        ShownCase{"a_line_of_other_spaces_folds_with_empty_ones", "a\n\u00A0\n\n\nb",
                  "a\n\u27E8\u2026 3 blank lines holding U+00A0 \u2026\u27E9\nb", 5},
        ShownCase{
            "blank_looking_lines_fold", "ls\n" + repeated("\u2800\u3000 \uFE0F\t\u0301\n", 200) + "touch M",
            "ls\n\u27E8\u2026 200 blank lines holding U+2800 U+3000 U+FE0F U+0301 \u2026\u27E9\ntouch M",
            202},
        ShownCase{"a_marker_names_six_characters", "\u2800\n\u3000\n\u3164\n\u115F\n\u1160\n\uFFA0\n\u200B\n",
                  "\u27E8\u2026 7 blank lines holding U+2800 U+3000 U+3164 U+115F U+1160 U+FFA0 and more "
                  "\u2026\u27E9",
                  7},
        ShownCase{"two_blank_looking_lines_stay_escaped", "a\n\u2800\n \u0301\nb",
                  "a\n\u27E8U+2800\u27E9\n \u27E8U+0301\u27E9\nb", 4}),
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

// Words to read keep their punctuation and symbols, and still show what acts in them.
TEST(ShownText, WordsKeepTheirPunctuation) {
    EXPECT_EQ(shownForDecision("It\u2019s done \u2014 \u2764\n\u00BFs\u00ED? \u202Ex", ShownAs::words).text,
              "It\u2019s done \u2014 \u2764\n\u00BFs\u00ED? \u27E8U+202E\u27E9x");
    EXPECT_EQ(shownOnOneLine("Reading \u201Cnotes\u201D\u2026\nnext", ShownAs::words),
              "Reading \u201Cnotes\u201D\u2026 \u21B5 next");
    EXPECT_EQ(withVisibleCharacters("# Plan \u2014 \u2018one\u2019 \u2192 two"),
              "# Plan \u2014 \u2018one\u2019 \u2192 two");
    EXPECT_EQ(shownOnOneLine("\u0421\u043E\u0440 \u0430", ShownAs::words), "\u0421\u043E\u0440 \u0430");
}

std::string encoded(UChar32 codePoint) {
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool failed = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, codePoint, failed);
    return failed ? std::string() : std::string(buffer, length);
}

std::string escapeOf(UChar32 codePoint) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(codePoint));
    return "\u27E8" + std::string(hex) + "\u27E9";
}

// The first character outside ASCII the drawn text holds neither as a code point ("⟨U+…⟩") nor inside
// a mark ("⟦…⟧"); none: -1.
UChar32 firstUnmarked(const std::string& drawn) {
    const auto* data = reinterpret_cast<const uint8_t*>(drawn.data());
    const auto size = static_cast<int32_t>(drawn.size());
    UChar32 closing = -1;
    for (int32_t i = 0; i < size;) {
        UChar32 codePoint;
        U8_NEXT(data, i, size, codePoint);
        if (closing >= 0) {
            closing = codePoint == closing ? -1 : closing;
        } else if (codePoint == 0x27E8 || codePoint == 0x27E6) {
            closing = codePoint + 1;
        } else if (codePoint >= 0x80) {
            return codePoint;
        }
    }
    return closing >= 0 ? closing : -1;
}

// The shell's syntax is ASCII. Walked over every assigned code point from U+0080, in a command as it is
// shown after a letter, a space and a Hebrew letter: none is drawn unmarked, none is lost, and each is
// named with its code point and its Unicode name.
TEST(ShownText, EveryCodePointOutsideAsciiIsMarkedAndNamed) {
    std::size_t drawnAsThemselves = 0;
    for (UChar32 codePoint = 0x80; codePoint <= 0x10FFFF; ++codePoint) {
        if (U_IS_SURROGATE(codePoint) || !u_isdefined(codePoint) || u_charType(codePoint) == U_UNASSIGNED)
            continue;
        const std::string character = encoded(codePoint);
        for (const std::string before : {"a", " ", "\u05D0"}) {
            const std::string text = before + character + ";";
            for (const std::string& shown : {shownForDecision(text).text, shownOnOneLine(text)}) {
                ASSERT_EQ(firstUnmarked(shown), -1) << "U+" << std::hex << codePoint << " after " << before;
                const bool asItself = shown.find(character) != std::string::npos;
                ASSERT_TRUE(asItself || shown.find(escapeOf(codePoint)) != std::string::npos)
                    << "U+" << std::hex << codePoint;
                drawnAsThemselves += asItself && before == "a";
            }
        }
        const NamedCharacters named = charactersOutsideAscii("a" + character + ";", 4);
        ASSERT_EQ(named.first.size(), 1u) << "U+" << std::hex << codePoint;
        EXPECT_EQ(named.first[0].codePoint, escapeOf(codePoint).substr(3, escapeOf(codePoint).size() - 6));
        char unicodeName[128] = {};
        UErrorCode error = U_ZERO_ERROR;
        u_charName(codePoint, U_UNICODE_CHAR_NAME, unicodeName, sizeof unicodeName, &error);
        if (unicodeName[0] != '\0')
            ASSERT_EQ(named.first[0].name, unicodeName) << "U+" << std::hex << codePoint;
        else
            ASSERT_FALSE(named.first[0].name.empty()) << "U+" << std::hex << codePoint;
    }
    // The Han ideographs alone are more than 90,000, drawn in both forms.
    EXPECT_GT(drawnAsThemselves, 180000u);
}

struct NamedCase {
    const char* name;
    std::string text;
    std::vector<std::string> listed;
    std::size_t more;
};

class CharactersOutsideAsciiTest : public ::testing::TestWithParam<NamedCase> {};

// What the list under a command says: each distinct character once, drawn alone (a mark on a dotted
// circle, nothing for one drawn as its code point), its code point and name.
TEST_P(CharactersOutsideAsciiTest, NamesEachDistinctCharacterOnce) {
    const NamedCharacters named = charactersOutsideAscii(GetParam().text, 3);
    std::vector<std::string> listed;
    for (const NamedCharacter& character : named.first)
        listed.push_back(character.glyph + "|" + character.codePoint + "|" + character.name);
    EXPECT_EQ(listed, GetParam().listed);
    EXPECT_EQ(named.more, GetParam().more);
}

INSTANTIATE_TEST_SUITE_P(ShownText, CharactersOutsideAsciiTest,
                         ::testing::Values(NamedCase{"ascii_alone_names_nothing", "ls -la\t~/src\n", {}, 0},
                                           NamedCase{"a_letter_like_a_quote",
                                                     "echo \uA78Bhi; touch M0\uA78B",
                                                     {"\uA78B|U+A78B|LATIN CAPITAL LETTER SALTILLO"},
                                                     0},
                                           NamedCase{"a_mark_a_control_and_a_bidi_override",
                                                     "e\u0301\x1b\u202E",
                                                     {"\u25CC\u0301|U+0301|COMBINING ACUTE ACCENT",
                                                      "|U+001B|<control-001B>", "|U+202E|RIGHT-TO-LEFT OVERRIDE"},
                                                     0},
                                           NamedCase{"more_than_are_named_are_counted",
                                                     "\u30FD\u4E40\u30FD\u0430\u0431\u0432\u0430",
                                                     {"\u30FD|U+30FD|KATAKANA ITERATION MARK",
                                                      "\u4E40|U+4E40|CJK UNIFIED IDEOGRAPH-4E40",
                                                      "\u0430|U+0430|CYRILLIC SMALL LETTER A"},
                                                     2}),
                         [](const ::testing::TestParamInfo<NamedCase>& info) { return info.param.name; });

// Whether a code point draws as nothing, as a blank or as what it does to the text around it, wherever
// it stands.
bool drawsNoInkOfItsOwn(UChar32 codePoint) {
    const int8_t type = u_charType(codePoint);
    return type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
           type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR ||
           (type == U_SPACE_SEPARATOR && codePoint != ' ') ||
           (type == U_CONTROL_CHAR && codePoint != '\n' && codePoint != '\t') ||
           u_hasBinaryProperty(codePoint, UCHAR_BIDI_CONTROL) ||
           u_hasBinaryProperty(codePoint, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_hasBinaryProperty(codePoint, UCHAR_VARIATION_SELECTOR) ||
           (u_hasBinaryProperty(codePoint, UCHAR_WHITE_SPACE) && codePoint != ' ' && codePoint != '\n' &&
            codePoint != '\t') ||
           codePoint == 0x2800;
}

bool isMark(UChar32 codePoint) {
    const int8_t type = u_charType(codePoint);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool isLetter(UChar32 codePoint) {
    const int8_t type = u_charType(codePoint);
    return type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER;
}

// The first character of the drawn text that would draw nothing of its own: one that never does, or
// a mark that stands on no letter (a space, a symbol, an escape's bracket, the line's start). None: -1.
UChar32 firstWithoutInk(const std::string& drawn) {
    const auto* data = reinterpret_cast<const uint8_t*>(drawn.data());
    const auto size = static_cast<int32_t>(drawn.size());
    bool onLetter = false;
    for (int32_t i = 0; i < size;) {
        UChar32 codePoint;
        U8_NEXT(data, i, size, codePoint);
        if (drawsNoInkOfItsOwn(codePoint) || (isMark(codePoint) && !onLetter))
            return codePoint;
        onLetter = isLetter(codePoint) ||
                   (onLetter && (isMark(codePoint) || u_charType(codePoint) == U_COMBINING_SPACING_MARK));
    }
    return -1;
}

// Whatever a text holds, its shown form has no character that lays text out, moves the caret, hides
// itself or draws as a blank: every one of them is drawn as its code point, at a line's start, after
// a space, a symbol or a letter.
TEST(ShownText, NoCodePointSurvivesThatDrawsNoInkOfItsOwn) {
    for (UChar32 codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
        if (U_IS_SURROGATE(codePoint))
            continue;
        std::string character;
        UBool failed = false;
        char buffer[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, codePoint, failed);
        ASSERT_FALSE(failed);
        character.assign(buffer, length);
        for (const char* before : {"", "a", " ", "#"}) {
            const std::string text = before + character + "#";
            for (const std::string& shown : {shownForDecision(text).text, shownOnOneLine(text)}) {
                const UChar32 survivor = firstWithoutInk(shown);
                ASSERT_EQ(survivor, -1)
                    << "U+" << std::hex << codePoint << " after \"" << before << "\" leaves U+" << survivor;
            }
        }
    }
}

} // namespace
