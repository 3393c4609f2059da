/*
 * Checks the TOML reader, the single-key line reader and the line writer, above all that the three
 * agree. Text goes through parseToml into a document that is queried by table and key, while
 * tomlStringInText searches the raw text for one quoted value. tomlTextSettingValue returns a
 * changed copy of the text, or nothing when it refuses. Most writer tests feed that copy back to
 * both readers, because a setting put in a place the readers assign to another table would be
 * lost.
 */
#include "Model/Configuration/Toml.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kestrune;
using kestrune::testkit::readFixture;

namespace {

// Sets [models] default = "new" in `text`, checks that both readers find it there, and returns the
// document the whole-file reader reads.
TomlDocument settingNewDefault(std::string_view text) {
    // The checks here are EXPECT with a hand-written return, because ASSERT macros can only be
    // used in functions that return void.
    auto written = tomlTextSettingValue(text, "models", "default", "new");
    EXPECT_TRUE(written.has_value()) << text;
    if (!written)
        return {};
    TomlDocument document = parseToml(*written);
    const auto* value = tomlGet<std::string>(tomlTable(document, "models"), "default");
    EXPECT_TRUE(value && *value == "new") << *written;
    EXPECT_EQ(tomlStringInText(*written, "default", "models"), "new") << *written;
    return document;
}

// One row of the value table: the raw text after the equals sign and the exact variant alternative
// and value it must become. An integer 1 and a double 1.0 are different results.
struct ValueCase {
    const char* text;
    TomlValue expected;
};

class TomlValueRules : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TomlValueRules, ReadsEachValueByTheFirstRuleThatApplies) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(parseTomlValue(c.text), c.expected) << c.text;
}

// In rule order: booleans, quoted strings, arrays, inline tables, integers, doubles, the rest.
INSTANTIATE_TEST_SUITE_P(
    Rules, TomlValueRules,
    ::testing::Values(
        ValueCase{"true", true}, ValueCase{"false", false}, ValueCase{"True", std::string("True")},
        ValueCase{R"("x")", std::string("x")}, ValueCase{R"("")", std::string()},
        ValueCase{R"("a#b")", std::string("a#b")}, ValueCase{R"("say \"hi\"")", std::string(R"(say "hi")")},
        ValueCase{R"("C:\dir\\x")", std::string(R"(C:\dir\x)")}, ValueCase{R"(")", std::string(R"(")")},
        ValueCase{R"(["a", "b"])", TomlStringList{"a", "b"}}, ValueCase{"[1, 2]", TomlStringList{"1", " 2"}},
        ValueCase{"[ ]", TomlStringList{}}, ValueCase{R"(["a,b"])", TomlStringList{"\"a", "b\""}},
        ValueCase{R"({ A = "x", B = y })", TomlStringMap{{"A", "x"}, {"B", "y"}}},
        ValueCase{"{ n = 1, bad, n2 = true }", TomlStringMap{{"n", ""}, {"n2", ""}}},
        ValueCase{"{ k = 1, k = \"2\" }", TomlStringMap{{"k", "2"}}}, ValueCase{"1", std::int64_t{1}},
        ValueCase{"-42", std::int64_t{-42}}, ValueCase{"+7", std::int64_t{7}},
        ValueCase{"9223372036854775807", std::int64_t{9223372036854775807}},
        ValueCase{"9223372036854775808", 9223372036854775808.0}, ValueCase{"0.7", 0.7},
        ValueCase{"1e3", 1000.0}, ValueCase{"-2.5", -2.5}, ValueCase{"0x1p3", 8.0},
        ValueCase{"bare words", std::string("bare words")}, ValueCase{"'single'", std::string("'single'")},
        ValueCase{"2026-01-02", std::string("2026-01-02")}, ValueCase{"", std::string()}));

// Kept out of the table above because NaN is not equal to itself and would fail an equality check.
// std::get throws if the text was read as anything but a double.
TEST(TomlValue, NonFiniteNumbersReadAsDoublesForTheConfigurationToRefuse) {
    auto infinite = std::get<double>(parseTomlValue("inf"));
    auto notANumber = std::get<double>(parseTomlValue("nan"));
    EXPECT_TRUE(std::isinf(infinite));
    EXPECT_TRUE(std::isnan(notANumber));
}

TEST(TomlReader, ReadsAHandWrittenFile) {
    TomlDocument document = parseToml(readFixture("config/read-sample.toml"));

    EXPECT_EQ(*tomlTopLevelValue(document, "temperature"), TomlValue(0.5));
    // A whole number stays an integer even for a setting that is naturally fractional, so whoever
    // reads such a key has to accept both types.
    EXPECT_EQ(*tomlTopLevelValue(document, "top_p"), TomlValue(std::int64_t{1}));
    EXPECT_EQ(*tomlTopLevelValue(document, "stream_tool_calls"), TomlValue(false));
    EXPECT_EQ(*tomlTopLevelValue(document, "count"), TomlValue(std::int64_t{5}));
    // A "#" inside quotes is text; one after the closing quote starts a comment.
    EXPECT_EQ(*tomlTopLevelValue(document, "note"), TomlValue(std::string("a # inside quotes")));
    EXPECT_EQ(*tomlTopLevelValue(document, "quote"), TomlValue(std::string(R"(say "hi")")));
    EXPECT_EQ(*tomlTopLevelValue(document, "path"), TomlValue(std::string(R"(C:\dir\sub)")));
    EXPECT_EQ(*tomlTopLevelValue(document, "bare"), TomlValue(std::string("hello world")));
    // A missing key gives a null pointer. The other lookups here are dereferenced directly, so a
    // key that vanished from the fixture would crash the test and not just fail it.
    EXPECT_EQ(tomlTopLevelValue(document, "not a key line"), nullptr);
    EXPECT_EQ(*tomlTopLevelValue(document, "back_at_top"), TomlValue(true));

    // The later line wins; keys after [[servers]] stay in the table before it.
    const TomlTable* models = tomlTable(document, "models");
    ASSERT_NE(models, nullptr);
    EXPECT_EQ(*tomlGet<std::string>(models, "default"), "zori-4.6");
    EXPECT_EQ(*tomlGet<std::string>(models, "after_array_header"), "still models");

    // Tables are looked up by their full dotted name. The inline "env" value inside this table and
    // the separate table "mcp_servers.fs.env" below exist side by side.
    const TomlTable* fs = tomlTable(document, "mcp_servers.fs");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(*tomlGet<std::string>(fs, "command"), "npx");
    EXPECT_EQ(*tomlGet<TomlStringList>(fs, "args"), (TomlStringList{"server-fs", "/tmp"}));
    EXPECT_EQ(*tomlGet<TomlStringMap>(fs, "env"), (TomlStringMap{{"HOME", "/h"}, {"DEBUG", ""}}));

    // Doubled dots make no empty piece; "[]" names the empty table and returns to the top level.
    ASSERT_NE(tomlTable(document, "mcp_servers.fs.env"), nullptr);
    EXPECT_EQ(*tomlGet<std::string>(tomlTable(document, "mcp_servers.fs.env"), "TOKEN"), "t");
    ASSERT_NE(tomlTable(document, ""), nullptr);
    EXPECT_TRUE(tomlTable(document, "")->empty());

    // The last table's last line has no line feed after it.
    EXPECT_EQ(*tomlGet<std::string>(tomlTable(document, "ui"), "permission_mode"), "auto");
    // An array-of-tables header creates no table, not even an empty one.
    EXPECT_EQ(tomlTable(document, "servers"), nullptr);
}

TEST(TomlReader, CarriageReturnLineEndsReadLikeLineFeeds) {
    TomlDocument document = parseToml(readFixture("config/read-crlf.toml"));
    EXPECT_EQ(*tomlTopLevelValue(document, "windows"), TomlValue(std::string("crlf")));
    EXPECT_EQ(*tomlGet<std::int64_t>(tomlTable(document, "session"), "auto_compact_threshold_percent"), 70);
}

// Together with the next test this fixes one rule for both orders: when a name is used for a
// top-level value and for a table, the table wins.
TEST(TomlReader, KeyLineUnderATopLevelValueOfTheSameNameMakesItATable) {
    TomlDocument document = parseToml("ui = 3\n[ui]\nyolo = true\n");
    ASSERT_NE(tomlTable(document, "ui"), nullptr);
    EXPECT_EQ(*tomlGet<bool>(tomlTable(document, "ui"), "yolo"), true);
}

// "[]" returns to the top level, where a later "models = 1" used to replace the whole [models] table,
// and with it a setting the line writer had just written there.
TEST(TomlReader, ATableOutlivesALaterTopLevelValueOfItsName) {
    const char* text = "[models]\ndefault = \"x\"\n[]\nmodels = 1\ntop = 2\n";
    TomlDocument document = parseToml(text);
    EXPECT_EQ(*tomlGet<std::string>(tomlTable(document, "models"), "default"), "x");
    EXPECT_EQ(*tomlTopLevelValue(document, "top"), TomlValue(std::int64_t{2}));
    // The result is not needed, as the helper does its own checks: the written value must survive
    // the later "models = 1" line as well.
    settingNewDefault(text);
}

// The name selects a pair of fixture files, <name>.before.toml and <name>.after.toml; the other
// fields are the arguments given to the writer.
struct WriterCase {
    const char* name;
    const char* table;
    const char* key;
    const char* value;
};

class TomlWriterGolden : public ::testing::TestWithParam<WriterCase> {};

// Compares the whole output with the golden file, so any change to surrounding lines or spacing
// fails, and then reads the value back through both readers.
TEST_P(TomlWriterGolden, MatchesTheGoldenFileAndReadsBack) {
    const WriterCase& c = GetParam();
    std::string before = readFixture(std::string("config/writer/") + c.name + ".before.toml");
    std::string after = readFixture(std::string("config/writer/") + c.name + ".after.toml");

    auto written = tomlTextSettingValue(before, c.table, c.key, c.value);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, after);

    EXPECT_EQ(tomlStringInText(*written, c.key, c.table), c.value);
    // The parsed document is a temporary that lives until the end of this statement. Storing the
    // pointer from tomlGet for later use would leave it dangling.
    EXPECT_EQ(*tomlGet<std::string>(tomlTable(parseToml(*written), c.table), c.key), c.value);

    // Writing the same value again changes nothing: one line for the key.
    EXPECT_EQ(tomlTextSettingValue(*written, c.table, c.key, c.value), written);
}

INSTANTIATE_TEST_SUITE_P(Golden, TomlWriterGolden,
                         ::testing::Values(WriterCase{"empty", "models", "default", "zori-4.6"},
                                           WriterCase{"table-last", "models", "default", "zori-4.6"},
                                           WriterCase{"table-middle", "models", "default", "zori-4.6"},
                                           WriterCase{"replace", "models", "default", "zori-4.6"},
                                           WriterCase{"quoting", "models", "default", R"(a # b = "c" \ d)"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "table-last" becomes "table_last".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(TomlWriter, RefusesAValueThatWouldSplitItsLine) {
    EXPECT_EQ(tomlTextSettingValue("", "models", "default", "a\nb"), std::nullopt);
    // U+2028 is refused just like a line feed because the whole-file reader ends lines there too,
    // and the quoted value would be cut in two.
    EXPECT_EQ(tomlTextSettingValue("", "models", "default", "a\u2028b"), std::nullopt);
}

// The third text has two [models] blocks. The later line wins on reading, so a writer that only
// replaced the first "default" would leave "older" in force.
TEST(TomlWriter, WrittenValueIsWhatBothReadersSee) {
    // An array-of-tables line keeps the table open for the writer, as for the whole-file reader; a
    // header that cannot be read closes it for both.
    for (const char* text :
         {"[models]\nx = 1\n[[servers]]\ndefault = \"old\"\n", "[models]\n[oops\ndefault = \"old\"\n[ui]\n",
          "[models]\ndefault = \"old\"\n[ui]\n[models]\ndefault = \"older\"\n"})
        settingNewDefault(text);
}

// The three spaces before the "#" stay as they were, while the blank at the very end of the line
// is dropped.
TEST(TomlWriter, KeepsTheRemarkOfTheReplacedLine) {
    EXPECT_EQ(tomlTextSettingValue("[ui]\npermission_mode = \"ask\"   # team policy \n", "ui",
                                   "permission_mode", "auto"),
              "[ui]\npermission_mode = \"auto\"   # team policy\n");
}

// The replaced line keeps its own CR LF ending, and the header line is returned unchanged, comment
// included. Matching the header by its whole line would miss it and add a second [models].
TEST(TomlWriter, FindsAHeaderWrittenWithCrLfOrAComment) {
    auto written =
        tomlTextSettingValue("[models] # mine\r\ndefault = \"old\"\r\n", "models", "default", "new");
    EXPECT_EQ(*written, "[models] # mine\r\ndefault = \"new\"\r\n");
}

// The whole-file reader also ends lines at a lone CR, VT, FF, NEL, LS and PS, and names "[models.]"
// "models". A writer cutting lines otherwise put the key into the next table, or swallowed that
// table's header with the line it replaced, and the setting or the table was lost.
TEST(TomlWriter, FindsTablesAndKeysByTheReadersLineRule) {
    // A \x escape takes in every hex digit that follows it, so the character after one must not be
    // 0-9 or a-f; here it is "[" or "y" throughout. In the last text "[models.]" reopens the same
    // table, so its "old" is the line that counts and must give way.
    for (std::string text : {
             "[models]\nother = 1\r[ui]\nyolo = true\n",
             "[models]\ndefault = \"old\"\r[ui]\nyolo = true\n",
             "[models]\ndefault = \"old\"\xC2\x85[ui]\xE2\x80\xA8yolo = true",
             "[models]\x0b[ui]\x0cyolo = true\n",
             "[ui]\ryolo = true\r[models]\rdefault = \"old\"\r",
             "[models]\ndefault = \"a\"\n[ui]\nyolo = true\n[models.]\ndefault = \"old\"\n",
         }) {
        TomlDocument document = settingNewDefault(text);
        const auto* ui = tomlTable(document, "ui");
        ASSERT_NE(ui, nullptr) << text;
        // Exactly one key shows that "default" did not slip into the neighbouring table.
        EXPECT_EQ(ui->size(), 1u) << text;
        EXPECT_EQ(*tomlGet<bool>(ui, "yolo"), true) << text;
    }
}

// The header directly follows the three bytes of the mark, so the mark has to be skipped before
// the line is tested for "[". The writer must still return it at the start of the text.
TEST(TomlByteOrderMark, DoesNotHideTheFirstHeaderAndStaysInPlace) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string text = mark + "[models]\ndefault = \"a\"\n";
    TomlDocument document = parseToml(text);
    const auto* model = tomlGet<std::string>(tomlTable(document, "models"), "default");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(*model, "a");
    EXPECT_EQ(tomlStringInText(text, "default", "models"), "a");
    EXPECT_EQ(tomlTextSettingValue(text, "models", "default", "b"), mark + "[models]\ndefault = \"b\"\n");
}

TEST(TomlLineReader, TakesOnlyQuotedValuesOfTheKeyInItsTable) {
    // Each line rules out one wrong match: a bare value, a key that merely starts with "base", and
    // the same key in a nested table. The table is then opened again, and its quoted value is the
    // answer, without the comment, although that contains quotes too.
    std::string text = "[endpoints]\nbase = bare\nbase_url = \"other\"\n[endpoints.x]\nbase = \"nested\"\n"
                       "[endpoints]\nbase = \"x\" # \"note\"\n";
    EXPECT_EQ(tomlStringInText(text, "base", "endpoints"), "x");
    EXPECT_EQ(tomlStringInText("[endpoints]\nbase = bare\n", "base", "endpoints"), std::nullopt);
    EXPECT_EQ(tomlStringInText("base = \"top\"\n", "base", "endpoints"), std::nullopt);
}

// A line that cannot be read is named by its number and nothing of it is used: not a value with a
// stray quote, and not the keys under a header that never closed (they would land in the table before).
TEST(TomlReader, NamesEveryLineItCannotReadAndUsesNothingOfIt) {
    const char* text = "[endpoints]\n"
                       "cli_chat_proxy_base_url = \"http://127.0.0.1:8080/v1\n"
                       "[models\n"
                       "default = \"qwen\"\n"
                       "[ui]\n"
                       "permission_mode = \"auto\"\n"
                       "just words\n"
                       "= 3\n"
                       "empty =\n"
                       "list = [1, 2\n"
                       "env = {A = \"b\"\n"
                       "escaped = \"ends in \\\"\n"
                       "path = \"C:\\\\dir\\\\\"\n"
                       "[[servers]]\n";
    std::vector<TomlProblem> problems;
    const TomlDocument document = parseToml(text, &problems);
    EXPECT_EQ(problems, (std::vector<TomlProblem>{{2, "a string without its closing quote"},
                                                  {3, "a table header without its closing \"]\""},
                                                  {7, "neither a [table] header nor a key = value line"},
                                                  {8, "a value without a key"},
                                                  {9, "a key without a value"},
                                                  {10, "a list without its closing \"]\""},
                                                  {11, "an inline table without its closing \"}\""},
                                                  {12, "a string without its closing quote"}}));
    EXPECT_EQ(tomlGet<std::string>(tomlTable(document, "endpoints"), "cli_chat_proxy_base_url"), nullptr);
    EXPECT_EQ(tomlGet<std::string>(tomlTable(document, "endpoints"), "default"), nullptr)
        << "a key under an unread header belongs to no table";
    EXPECT_EQ(tomlTable(document, "models"), nullptr);
    EXPECT_EQ(*tomlGet<std::string>(tomlTable(document, "ui"), "permission_mode"), "auto")
        << "the next header that can be read is used again";
    EXPECT_EQ(*tomlGet<std::string>(tomlTable(document, "ui"), "path"), "C:\\dir\\");

    std::vector<TomlProblem> none;
    parseToml(readFixture("config/read-sample.toml"), &none);
    EXPECT_EQ(none.size(), 1u) << "the sample's one line that is not a key line";
}

} // namespace
