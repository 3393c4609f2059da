/*
 * Checks how a dynamically typed JSON value behaves when read, compared, hashed and written, and
 * how the tool records build on it. Text passes through parseJson and then AnyCodable::fromJson,
 * which throws DecodeError on a binary node; fromJsonValue takes the same tree but turns such a
 * node into a string. foundationValue leads back to a Json tree, which encodeJsonLine writes as
 * text. The tests share nothing but a NaN constant, so their order does not matter.
 */
#include "Model/Records/AnyCodable.hpp"
#include "Model/Records/DecodeError.hpp"
#include "Model/Records/ToolDefinition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune;

namespace {

// NaN compares unequal to itself, so it cannot serve as an expected value; it appears where
// inequality or a refusal is expected.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(AnyCodable, DecodesEachJsonKind) {
    struct Case {
        const char* json;
        AnyCodable expected;
    };
    // Integers stay integers up to both limits of the signed 64-bit range; one step past the upper
    // limit gives a double.
    const Case cases[] = {
        {"true", true},
        {"7", 7},
        {"-7", -7},
        {"7.5", 7.5},
        {R"("x")", "x"},
        {"[]", AnyCodable::Array{}},
        {"{}", AnyCodable::Object{}},
        {"null", nullptr},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        // Past the signed range: a double, never a wrapped negative integer.
        {"9223372036854775808", 9223372036854775808.0},
        {"18446744073709551615", 18446744073709551615.0},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {R"([1,"a",[null],{"k":false}])",
         AnyCodable::Array{1, "a", AnyCodable::Array{nullptr}, AnyCodable::Object{{"k", false}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        AnyCodable value = AnyCodable::fromJson(parseJson(c.json).value());
        // The kind is compared first, so a number read as the wrong kind is reported as that and
        // not just as an unequal value.
        EXPECT_EQ(value.kind(), c.expected.kind());
        EXPECT_EQ(value, c.expected);
    }
}

// The case counts in both equality and hash, so 1 and 1.0 differ. The two zeros have different
// bits yet compare equal, so they must also hash alike or unordered containers would miss entries.
TEST(AnyCodable, EqualityIsByCaseThenPayload) {
    EXPECT_NE(AnyCodable(1), AnyCodable(1.0));
    EXPECT_NE(AnyCodable(true), AnyCodable(1));
    EXPECT_NE(AnyCodable("1"), AnyCodable(1));
    EXPECT_EQ(AnyCodable(-0.0), AnyCodable(0.0));
    EXPECT_EQ(std::hash<AnyCodable>{}(AnyCodable(-0.0)), std::hash<AnyCodable>{}(AnyCodable(0.0)));
    EXPECT_NE(AnyCodable(notANumber), AnyCodable(notANumber));
    EXPECT_NE(AnyCodable(AnyCodable::Array{1, 2}), AnyCodable(AnyCodable::Array{2, 1}));
    EXPECT_NE(std::hash<AnyCodable>{}(AnyCodable(1)), std::hash<AnyCodable>{}(AnyCodable(1.0)));
}

TEST(AnyCodable, RefusesToEncodeNonFiniteNumbers) {
    for (double bad :
         {notANumber, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // The bad number sits inside an array inside an object, so the refusal has to reach nested
        // values.
        AnyCodable nested = AnyCodable::Object{{"schema", AnyCodable::Array{1, bad}}};
        EXPECT_THROW(toJson(nested), JsonEncodeError);
        // The dynamic tree carries it; the encoder still refuses to turn it into null.
        EXPECT_THROW(encodeJsonLine(nested.foundationValue()), JsonEncodeError);
    }
    EXPECT_EQ(encodeJsonLine(toJson(AnyCodable(2.5))), "2.5");
}

TEST(AnyCodable, FoundationValueKeepsBooleansAndIntegers) {
    AnyCodable value = AnyCodable::Object{{"flag", true}, {"count", 1}, {"ratio", 1.0}, {"none", nullptr}};
    Json tree = value.foundationValue();
    EXPECT_TRUE(tree["flag"].is_boolean());
    EXPECT_TRUE(tree["count"].is_number_integer());
    EXPECT_TRUE(tree["ratio"].is_number_float());
    EXPECT_TRUE(tree["none"].is_null());
    // Keys come out sorted, and 1.0 keeps its fraction so that reading the text again gives a
    // double, not an integer.
    EXPECT_EQ(encodeJsonLine(tree), R"({"count":1,"flag":true,"none":null,"ratio":1.0})");
    EXPECT_EQ(AnyCodable::fromJsonValue(tree), value);
}

TEST(AnyCodable, DynamicConversionNeverFailsWhereDecodingDoes) {
    // JSON text cannot produce a binary node, so it is built by hand. One such element makes
    // fromJson reject the whole array.
    Json blob = Json::binary({1, 2, 3});
    Json mixed = Json::array({1, "two", blob});
    EXPECT_THROW(AnyCodable::fromJson(mixed), DecodeError);
    try {
        AnyCodable::fromJson(blob);
        FAIL();
    } catch (const DecodeError& error) {
        EXPECT_STREQ(error.what(), "Unsupported JSON");
    }
    AnyCodable converted = AnyCodable::fromJsonValue(mixed);
    ASSERT_EQ(converted.asArray().size(), 3u);
    EXPECT_EQ(converted.asArray()[0], AnyCodable(1));
    EXPECT_EQ(converted.asArray()[1], AnyCodable("two"));
    EXPECT_EQ(converted.asArray()[2].kind(), AnyCodable::Kind::string);
    // The replacement text is left open; it just may not be empty.
    EXPECT_FALSE(converted.asArray()[2].asString().empty());
}

// The same members go in by opposite orders. A hash that followed insertion order would break the
// rule that equal values hash alike.
TEST(ToolDefinition, SchemaMemberOrderDoesNotMatter) {
    AnyCodable::Object first;
    first.emplace("type", "object");
    first.emplace("required", AnyCodable::Array{"path"});
    AnyCodable::Object second;
    second.emplace("required", AnyCodable::Array{"path"});
    second.emplace("type", "object");
    ToolDefinition a{"read_file", "Reads a file", first, ToolKind::read, true};
    ToolDefinition b{"read_file", "Reads a file", second, ToolKind::read, true};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ToolDefinition>{}(a), std::hash<ToolDefinition>{}(b));
    b.isReadOnly = false;
    EXPECT_NE(a, b);
}

TEST(ToolKind, RawValuesAreTheCaseNamesExactly) {
    // Adding or removing a kind means changing this number as well.
    ASSERT_EQ(allToolKinds.size(), 26u);
    for (ToolKind kind : allToolKinds)
        EXPECT_EQ(fromRawValue<ToolKind>(rawValue(kind)), kind) << rawValue(kind);
    // The enumerator needs its underscore because delete is a C++ keyword; the raw value goes
    // without it, and the underscored spelling is refused below.
    EXPECT_EQ(rawValue(ToolKind::delete_), "delete");
    EXPECT_EQ(fromRawValue<ToolKind>("useTool"), ToolKind::useTool);
    for (const char* other : {"usetool", "UseTool", "use_tool", "delete_", ""})
        EXPECT_FALSE(fromRawValue<ToolKind>(other)) << other;
}
