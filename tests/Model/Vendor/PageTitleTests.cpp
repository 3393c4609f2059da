#include "Model/Vendor/PageTitle.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

TEST(PageTitle, APageIsSaidByItsTitleAsItReads) {
    struct Case {
        const char* name;
        std::string page;
        std::optional<std::string> title;
    };
    const std::vector<Case> cases{
        {"nginx", "<html>\r\n<head><title>400 The plain HTTP request was sent to HTTPS port</title></head>",
         "400 The plain HTTP request was sent to HTTPS port"},
        {"attributes and case", "<!DOCTYPE html><HTML><HEAD><TITLE lang=\"en\">Just a moment...</TITLE>",
         "Just a moment..."},
        {"not a title element", "<titles>no</titles><title>yes</title>", "yes"},
        {"white space folded", "<title>\n  Service\t\tUnavailable \r\n</title>", "Service Unavailable"},
        {"references", "<title>Fish &amp; Chips &#8212; &#x2026; &lt;b&gt; &bogus; &#xZZ;</title>",
         "Fish & Chips \u2014 \u2026 <b> &bogus; &#xZZ;"},
        {"no end tag", "<title>Bad Gateway", "Bad Gateway"},
        {"controls drawn, never acting", "<title>Log\u202Ein&#27;[2J</title>",
         "Log\u27E8U+202E\u27E9in\u27E8U+001B\u27E9[2J"},
        {"no title", "<html><body>oops</body></html>", std::nullopt},
        {"a blank title", "<title> &nbsp; </title>", std::nullopt},
        {"an unclosed tag", "<title", std::nullopt},
        {"invalid UTF-8",
         "<title>a\xFF"
         "b</title>",
         "a\uFFFDb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(webPageTitle(c.page), c.title) << c.name;
}

TEST(PageTitle, ALongTitleIsCutWithASign) {
    const std::optional<std::string> title = webPageTitle("<title>" + std::string(500, 'x') + "</title>");
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, std::string(pageTitleCharacters - 1, 'x') + "\u2026");
}

} // namespace
