/*
 * Checks a UTF-8 regular expression wrapper: searching, replacing and the errors it throws.
 * Searches and replacements run from tables whose rows each compile a pattern of their own, while
 * the thread test shares one compiled object between its workers. Bad patterns, replacements and
 * subjects are all expected to surface as RegexError.
 */
#include "Support/Regex.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kestrune {
namespace {

TEST(Regex, SearchesUtf8TextWithUnicodeClasses) {
    struct Case {
        const char* pattern;
        bool caseInsensitive;
        const char* subject;
        bool matches;
    };
    // The accented rows fail if matching goes byte by byte: "^.$" must take the two bytes of é as
    // one character, and the closing \b after "café" needs é to count as a word character.
    const Case cases[] = {
        {"main", false, "int main(void)", true},  {"^main$", false, "int main", false},
        {"^int", false, "int main", true},        {"MAIN", true, "int main", true},
        {"MAIN", false, "int main", false},       {"\\bcaf\u00E9\\b", false, "un caf\u00E9 noir", true},
        {"^\\w+$", false, "\u00E9t\u00E9", true}, {"\u00C9T\u00C9", true, "\u00E9t\u00E9", true},
        {"^.$", false, "\u00E9", true},           {"a.c", false, "a\nc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Regex(c.pattern, c.caseInsensitive).search(c.subject), c.matches)
            << c.pattern << " / " << c.subject;
}

TEST(Regex, ReportsBadPatternsAndServesSeveralThreads) {
    try {
        Regex("a[");
        // Reached only if the constructor accepted the pattern; it leaves the test at once, so the
        // threaded part does not run.
        FAIL();
    } catch (const RegexError& error) {
        EXPECT_NE(std::string(error.what()).find("offset 2"), std::string::npos) << error.what();
    }
    Regex shared("needle\\d+");
    std::vector<std::jthread> threads;
    std::atomic<int> found{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 1000; ++j)
                found += shared.search("hay needle" + std::to_string(j) + " hay") ? 1 : 0;
        });
    // Clearing joins the threads, so the count is final: 4 threads times 1000 matching subjects
    // gives 4000.
    threads.clear();
    EXPECT_EQ(found, 4000);
}

TEST(Regex, ReplacesEveryMatchWithItsGroups) {
    struct Case {
        const char* pattern;
        const char* subject;
        const char* replacement;
        const char* expected;
    };
    // The empty pattern matches before "a", before "b" and at the end, hence three dashes.
    const Case cases[] = {
        {"\\*\\*([^*]+)\\*\\*", "a **b** c **d**", "$1", "a b c d"},
        {"\\[([^\\]]+)\\]\\([^)]*\\)", "see [the docs](http://x) now", "$1", "see the docs now"},
        {"x", "no match here", "y", "no match here"},
        {"", "ab", "-", "-a-b-"},
        {"é", "été", "e", "ete"},
        // A group that did not take part, and one the pattern lacks, read as empty; "$$" is a dollar.
        {"(a)|b", "ab", "[$1]", "[a][]"},
        {"a", "a", "${2}$$", "$"},
        {"```[\\s\\S]*?```", "x ```c\nd``` y ```e``` z", " ", "x   y   z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Regex(c.pattern).replaceAll(c.subject, c.replacement), c.expected) << c.pattern;
    // Output far longer than the subject grows as it must.
    EXPECT_EQ(Regex("a").replaceAll(std::string(1000, 'a'), "bbbb"), std::string(4000, 'b'));
}

TEST(Regex, ReplacementReportsBadInput) {
    EXPECT_THROW(Regex("a").replaceAll("a", "$"), RegexError);
    // The "a" ahead of the invalid byte would match, yet the whole call must throw.
    EXPECT_THROW(Regex("a").replaceAll("a\xFF", "b"), RegexError);
}

} // namespace
} // namespace kestrune
