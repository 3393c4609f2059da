/*
 * Pins down how tool arguments are read: first the text is parsed into a JSON object, then single
 * members are fetched by key and type. A member that is absent or of an unusable type gives
 * nullopt instead of an error, so only the parsing step throws. Integers are read leniently from
 * numbers and strings, while strings and booleans must already have their type.
 */
#include "Tools/JSONArgs.hpp"

#include "Model/Records/ToolError.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(JSONArgs, ParseObjectAcceptsBlankTextAndObjectsOnly) {
    EXPECT_EQ(JSONArgs::parseObject(""), Json::object());
    EXPECT_EQ(JSONArgs::parseObject(" \n\t "), Json::object());
    EXPECT_EQ(JSONArgs::parseObject(R"({"a":1})"), (Json{{"a", 1}}));

    try {
        JSONArgs::parseObject("[1,2]");
        FAIL() << "an array is not an object";
    } catch (const ToolError& error) {
        EXPECT_STREQ(error.what(), "Invalid arguments: Expected JSON object");
    }
    // Only the array above gets a ToolError. Broken text and bare scalars fail with the parser's
    // own exception, which callers must be ready to catch separately.
    for (const char* text : {"{", "5", "\"text\"", "true", "null", "{\"a\":1} trailing"}) {
        EXPECT_THROW(JSONArgs::parseObject(text), std::exception) << text;
        try {
            JSONArgs::parseObject(text);
        } catch (const ToolError&) {
            ADD_FAILURE() << "the JSON reader's own error, not a ToolError: " << text;
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()), "") << text;
        }
    }
}

TEST(JSONArgs, IntegerTable) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    };
    // Fractions are cut towards zero, so -3.9 gives -3, and values outside the 64-bit range give
    // nullopt instead of wrapping. A string must be a whole decimal integer with an optional sign:
    // no spaces, fraction or exponent.
    const Case cases[] = {
        {"3.9", 3},
        {"-3.9", -3},
        {"42.0", 42},
        {"1e19", std::nullopt},
        {"9223372036854775808", std::nullopt}, // 2^63
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-9.3e18", std::nullopt},
        {"\"12\"", 12},
        {"\"+3\"", 3},
        {"\"-7\"", -7},
        {"\" 12\"", std::nullopt},
        {"\"12 \"", std::nullopt},
        {"\"1.5\"", std::nullopt},
        {"\"1e3\"", std::nullopt},
        {"\"12abc\"", std::nullopt},
        {"\"+\"", std::nullopt},
        {"\"\"", std::nullopt},
        {"\"9223372036854775808\"", std::nullopt},
        {"\"-9223372036854775808\"", INT64_MIN},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        // The case text is spliced in unquoted, so "\"12\"" becomes {"n":"12"} and 3.9 stays a
        // number.
        Json arguments = JSONArgs::parseObject(std::string(R"({"n":)") + c.json + "}");
        EXPECT_EQ(JSONArgs::integer(arguments, "n"), c.expected) << c.json;
    }
    EXPECT_EQ(JSONArgs::integer(Json::object(), "n"), std::nullopt) << "absent";
}

TEST(JSONArgs, StringsAndBooleansAreNeverConverted) {
    Json arguments = JSONArgs::parseObject(R"({"s":"x","n":5,"t":true,"ts":"true","one":1,"nul":null})");
    EXPECT_EQ(JSONArgs::string(arguments, "s"), "x");
    EXPECT_EQ(JSONArgs::string(arguments, "n"), std::nullopt);
    EXPECT_EQ(JSONArgs::string(arguments, "nul"), std::nullopt);
    EXPECT_EQ(JSONArgs::boolean(arguments, "t"), true);
    EXPECT_EQ(JSONArgs::boolean(arguments, "ts"), std::nullopt);
    EXPECT_EQ(JSONArgs::boolean(arguments, "one"), std::nullopt);
    EXPECT_EQ(JSONArgs::boolean(arguments, "missing"), std::nullopt);
}

} // namespace
} // namespace kestrune
