/*
 * Takes the JSON layer from both ends: parseJson turns text into a value, or into an empty
 * optional when it refuses, while encodeJsonPretty and encodeJsonLine turn a value into text and
 * throw JsonEncodeError for numbers JSON cannot hold. Bad characters are repaired with U+FFFD, but
 * broken structure and excessive nesting are refused outright. The member readers are tried last:
 * a missing or mistyped member shows as an empty result or the caller's fallback.
 */
#include "Support/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune;

TEST(Json, NonFiniteNumbersAreRefusedNotWrittenAsNull) {
    // The NaN sits in an array inside an object, so a check of the outermost value alone would
    // miss it.
    Json nested = {{"a", {1, 2, std::numeric_limits<double>::quiet_NaN()}}};
    EXPECT_FALSE(isFiniteJson(nested));
    EXPECT_THROW(encodeJsonPretty(nested), JsonEncodeError);
    EXPECT_THROW(encodeJsonLine(Json(std::numeric_limits<double>::infinity())), JsonEncodeError);
}

TEST(Json, PrettyFormSortsKeysAndLineFormIsOneLine) {
    Json value = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}};
    EXPECT_EQ(encodeJsonPretty(value),
              "{\n  \"alpha\": {\n    \"a\": null,\n    \"b\": true\n  },\n  \"zeta\": 1\n}");
    EXPECT_EQ(encodeJsonLine(value), R"({"alpha":{"a":null,"b":true},"zeta":1})");
}

TEST(Json, InvalidUtf8IsReplacedOnBothReadAndWrite) {
    // The literal is split because a hex escape swallows every hex digit after it: joined up,
    // \xFFb would be a single escape too large for a char.
    auto parsed = parseJson("{\"text\":\"a\xFF"
                            "b\"}");
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["text"], "a\xEF\xBF\xBD"
                                 "b");
    // C3 opens a two-byte sequence that the string ends before completing; the one stray byte
    // becomes one replacement character.
    EXPECT_EQ(encodeJsonLine(Json(std::string("x\xC3"))), "\"x\xEF\xBF\xBD\"");
}

TEST(Json, ALoneSurrogateEscapeIsReplacedNotFatal) {
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {R"({"a":"x\ud83dy","n":1})", "x\xEF\xBF\xBDy"},
        {R"({"a":"\udc00","n":1})", "\xEF\xBF\xBD"},
        {R"({"a":"\ud83d\u0041","n":1})", "\xEF\xBF\xBD"
                                          "A"},
        // A whole pair stays one character; an escaped backslash is not an escape.
        {R"({"a":"\ud83d\ude00 \\ud83d","n":1})", "\xF0\x9F\x98\x80 \\ud83d"},
    };
    for (const auto& c : cases) {
        auto parsed = parseJson(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ((*parsed)["a"], c.value) << c.text;
        EXPECT_EQ((*parsed)["n"], 1) << c.text;
    }
}

TEST(Json, MalformedTextReadsAsNothing) {
    for (const char* text : {"", "{", "[1,]", "nul", "{\"a\":1} trailing"})
        EXPECT_FALSE(parseJson(text)) << text;
}

namespace {

// With depth 2, "[", "1" and "]" this gives [[1]]. Nothing checks that open and close match.
std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

} // namespace

// Writing and converting recurse per level: text nested 100,000 deep used to read fine and then
// overflow the stack of whatever wrote it back.
TEST(Json, NestingPastTheLimitIsRefusedLikeMalformedText) {
    // An innermost {} is a level too: maxJsonDepth objects around it make one level too many,
    // whereas a 1 adds none.
    struct Case {
        std::string text;
        bool read;
    } cases[] = {
        {nested(maxJsonDepth, "[", "1", "]"), true},
        {nested(maxJsonDepth, "{\"k\":", "{}", "}"), false},
        {nested(maxJsonDepth - 1, "{\"k\":", "{}", "}"), true},
        {nested(maxJsonDepth + 1, "[", "", "]"), false},
        {nested(100000, "[", "", "]"), false},
        {nested(100000, "{\"a\":", "1", "}"), false},
        // Brackets inside strings, escaped quotes among them, are text.
        {"[\"" + nested(100000, "[", "\\\"", "{") + "\"]", true},
    };
    for (const auto& c : cases) {
        auto parsed = parseJson(c.text);
        EXPECT_EQ(parsed.has_value(), c.read) << c.text.substr(0, 40);
        EXPECT_EQ(nestsTooDeeply(c.text), !c.read) << c.text.substr(0, 40);
        if (parsed) {
            EXPECT_EQ(parseJson(encodeJsonPretty(*parsed)), parsed);
        }
    }
}

TEST(Json, MemberReadsTreatWrongTypesAsAbsent) {
    Json object = {{"s", "text"}, {"n", 3}, {"d", 2.5}, {"b", true}, {"null", nullptr}};
    EXPECT_EQ(jsonString(object, "s"), "text");
    EXPECT_EQ(jsonString(object, "n", "fallback"), "fallback");
    EXPECT_FALSE(jsonOptionalString(object, "null"));
    EXPECT_EQ(jsonInteger(object, "n"), 3);
    // The fraction is cut off, not refused.
    EXPECT_EQ(jsonInteger(object, "d"), 2);
    EXPECT_FALSE(jsonInteger(object, "s"));
    // Past the signed range: no integer, never a wrapped negative one.
    Json huge = parseJson(R"({"big":18446744073709551615,"max":9223372036854775807,"far":1e19})").value();
    EXPECT_FALSE(jsonInteger(huge, "big"));
    EXPECT_EQ(jsonInteger(huge, "max"), std::numeric_limits<long long>::max());
    // 1e19 is read as a floating-point number above the long long maximum of about 9.22e18, where
    // a plain cast would be undefined.
    EXPECT_FALSE(jsonInteger(huge, "far"));
    EXPECT_EQ(jsonNumber(object, "n"), 3.0);
    EXPECT_TRUE(jsonBool(object, "b"));
    EXPECT_TRUE(jsonBool(object, "missing", true));
    EXPECT_FALSE(jsonBool(Json::array(), "b"));
}
