#include "Tools/Web/ParsedURL.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// A URL reads back as itself from its own text, so what is checked of its parts (the host above
// all) is what the request that reads that text goes to.
TEST(ParsedURL, ReadsBackAsItsOwnText) {
    struct Case {
        const char* text;
        const char* host;
    } cases[] = {
        {"https://example.org/a?b#c", "example.org"},
        {"HTTP://Example.ORG", "Example.ORG"},
        // libcurl decodes a percent-encoded host on the first read and only then reads it as a number.
        {"https://a@%30", "0.0.0.0"},
        {"p:/\xff\xff\xff@%30", "0.0.0.0"},
        {"http://0x7f.1/", "127.0.0.1"},
        {"https://[::1]:8080/x", "[::1]"},
    };
    for (const Case& c : cases) {
        auto url = ParsedURL::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        auto again = ParsedURL::parse(url->text());
        ASSERT_TRUE(again) << c.text;
        EXPECT_EQ(again->text(), url->text()) << c.text;
        EXPECT_EQ(again->host(), url->host()) << c.text;
    }
}

TEST(ParsedURL, RefusesWhatIsNoAbsoluteURL) {
    for (const char* text : {"", "example.org/page", "/relative", "https://exa mple.org"})
        EXPECT_FALSE(ParsedURL::parse(text)) << text;
}

} // namespace
} // namespace kestrune
