#include "Model/Vendor/ReplyParsing.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

TEST(ReplyParsing, WellFormedUrlsNeedASchemeAndAHost) {
    struct Case {
        const char* url;
        bool wellFormed;
    };
    for (const Case& c : {
             Case{"https://auth.example/v1", true},
             Case{"http://127.0.0.1:8080", true},
             Case{"a+b-c.d://host?query", true},
             Case{"https://", false},
             Case{"https:///path", false},
             Case{"https://?host=elsewhere", false},
             Case{"https://#fragment", false},
             Case{"://host", false},
             Case{"1http://host", false},
             Case{"ht tp://host", false},
             Case{"https://host/a b", false},
             Case{"https://host/\x7f", false},
             Case{"host/path", false},
         })
        EXPECT_EQ(isWellFormedUrl(c.url), c.wellFormed) << c.url;
}

TEST(ReplyParsing, SlashesAreTrimmedAtBothEndsOnly) {
    EXPECT_EQ(trimmingSlashes("//https://host/v1//"), "https://host/v1");
    EXPECT_EQ(trimmingSlashes("///"), "");
    EXPECT_EQ(trimmingSlashes(""), "");
}

TEST(ReplyParsing, ExcerptsKeepWholeCharactersOfUtf8BodiesOnly) {
    EXPECT_EQ(replyExcerpt("abcdef", 3), "abc");
    EXPECT_EQ(replyExcerpt("e\xCC\x81tat", 1), "e\xCC\x81") << "a letter with its accent is one character";
    EXPECT_EQ(replyExcerpt("ok \xFF", 10), "") << "a body that is not UTF-8 gives no text";
}

TEST(ReplyParsing, RepliesMustBeAnObjectOrAnArray) {
    EXPECT_TRUE(parseJsonReply(R"({"a": 1})").is_object());
    EXPECT_TRUE(parseJsonReply("[1]").is_array());
    EXPECT_EQ(parseJsonReply("{\"a\": \"\xFF\"}")["a"], "\xEF\xBF\xBD");
    for (const char* body : {"1", "\"text\"", "null", "<html>", ""})
        EXPECT_THROW(parseJsonReply(body), JsonReplyError) << body;
}

TEST(ReplyParsing, RepliesNestedPastTheLimitAreRefused) {
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(parseJsonReply(deep), JsonReplyError);
    std::string limit = std::string(maxJsonDepth, '[') + std::string(maxJsonDepth, ']');
    EXPECT_TRUE(parseJsonReply(limit).is_array());
}
