/*
 * Checks the colour runs the highlighter lays over a text, one small snippet per rule. A helper
 * flattens the runs into a string with one letter per byte, so that each expected result can be
 * read against its code. The cases mostly fix the order of the passes, since a later pass repaints
 * what an earlier one coloured. The remaining tests fix the size of the keyword lists and how the
 * font and the plain colour are handed on.
 */
#include "RichText/CodeHighlighter.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

// One letter per byte: p(lain), c(omment), s(tring), n(umber), k(eyword).
std::string classes(const HighlightedCode& code) {
    // A byte that no run covers keeps its '?', as does one whose colour belongs to none of the
    // five classes. The expected strings hold no '?', so they also prove that the runs cover the
    // whole text.
    std::string letters(code.text.size(), '?');
    for (const auto& run : code.runs) {
        char letter = '?';
        for (auto [tokenClass, mark] : {std::pair{CodeTokenClass::plain, 'p'},
                                        {CodeTokenClass::comment, 'c'},
                                        {CodeTokenClass::string, 's'},
                                        {CodeTokenClass::number, 'n'},
                                        {CodeTokenClass::keyword, 'k'}})
            if (run.colour == codeTokenColour(tokenClass))
                letter = mark;
        // Runs are applied in order and a later one overwrites an earlier one, so overlapping runs
        // give the letter of the last.
        for (std::size_t i = run.begin; i < run.end; ++i)
            letters[i] = letter;
    }
    return letters;
}

// The name becomes part of the test name, so it may hold only letters, digits and underscores and
// must be unique. The classes need exactly one letter per byte of the code, line breaks included.
struct HighlightCase {
    const char* name;
    std::string code;
    std::optional<std::string> language;
    std::string classes;
};

class HighlightTest : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(HighlightTest, ColoursTokensInPassOrder) {
    const auto& c = GetParam();
    auto highlighted = highlightCode(c.code, c.language);
    EXPECT_EQ(highlighted.text, c.code);
    EXPECT_EQ(classes(highlighted), c.classes) << c.code;
}

// To work out an expected string, paint in passes. In "// if 1" the whole line is first a comment,
// then "if" and "1" are painted over it, and the spaces keep the comment colour: ccckkcn. In the
// string_over_line_comment case the comment run begins inside the string, which is why the space
// after the closing quote is a 'c' and not a 'p'.
INSTANTIATE_TEST_SUITE_P(
    Passes, HighlightTest,
    ::testing::Values(HighlightCase{"tag_is_lower_cased", "guard x", "Swift", "kkkkkpp"},
                      HighlightCase{"tag_is_not_trimmed", "guard x", "swift ", "ppppppp"},
                      HighlightCase{"untagged_is_plain", "if 1 // c", std::nullopt, "ppppppppp"},
                      HighlightCase{"empty_tag_is_plain", "if 1", "", "pppp"},
                      HighlightCase{"text_tags_are_plain", "if 1", "TEXT", "pppp"},
                      // The first "//" starts the comment run; the string is painted over it afterwards.
                      HighlightCase{"string_over_line_comment", "s = \"a//b\" // note", "js",
                                    "ppppsssssscccccccc"},
                      HighlightCase{"shebang_is_not_a_comment", "#!/bin/sh\n# c", "sh", "ppppppppppccc"},
                      HighlightCase{"hash_anywhere_comments_the_line", "a #fff;", "css", "ppccccc"},
                      HighlightCase{"string_over_hash_comment", "x = \"#fff\"", "css", "ppppssssss"},
                      HighlightCase{"decimal_number", "x = 3.14.", "py", "ppppnnnnp"},
                      HighlightCase{"lone_point_after_digits", "1. 2", "py", "nppn"},
                      HighlightCase{"number_inside_a_word_is_not", "v2 2x", "py", "ppppp"},
                      HighlightCase{"block_comment_over_lines", "a /* b\nc\nd */ e", "c", "ppcccccccccccpp"},
                      HighlightCase{"unclosed_block_comment", "a /* b", "c", "pppppp"},
                      HighlightCase{"escaped_quote_in_string", "'a\\'b' x", "py", "sssssspp"},
                      HighlightCase{"escaped_line_break_ends_no_string", "\"a\\\nb", "c", "ppppp"},
                      HighlightCase{"string_spans_lines", "`a\nb`", "js", "sssss"},
                      HighlightCase{"keyword_in_comment_recoloured", "// if 1", "go", "ccckkcn"},
                      HighlightCase{"diff_has_no_keywords", "+if x = 1 # c", "diff", "ppppppppnpccc"},
                      HighlightCase{"whole_words_only", "format for", "ts", "pppppppkkk"},
                      HighlightCase{"typescript_by_full_name", "undefined", "TypeScript", "kkkkkkkkk"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the list lengths are compared, so adding or removing a keyword means changing the number
// here.
TEST(CodeHighlighter, KeywordListsByTag) {
    EXPECT_EQ(codeKeywords("swift").size(), 27u);
    EXPECT_EQ(codeKeywords("tsx").size(), 26u);
    EXPECT_EQ(codeKeywords("python").size(), 20u);
    EXPECT_TRUE(codeKeywords("diff").empty());
    EXPECT_EQ(codeKeywords("rust").size(), 10u);
}

// Plain text still gets a run, from 0 to 3 for three bytes, instead of an empty list. The font is
// handed back as given, and stays unset when the caller gives none.
TEST(CodeHighlighter, BaseFontAndPlainColourCoverTheText) {
    FontSpec font{.pointSize = 12, .design = FontDesign::monospaced};
    auto plain = highlightCode("a b", "plaintext", font);
    EXPECT_EQ(plain.font, font);
    EXPECT_EQ(plain.runs, (std::vector<ColourRun>{{0, 3, Colour::named(NamedColour::primary)}}));
    EXPECT_EQ(highlightCode("x", "js").font, std::nullopt);
}

} // namespace
