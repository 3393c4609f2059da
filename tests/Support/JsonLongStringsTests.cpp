/*
 * Compares a JSON reader that takes long strings out of a text before parsing with the plain
 * parser, which serves as the reference. Both feed the same kind of event log, and the logs must
 * be equal for valid, broken and truncated input alike. Two further tests look at the steps on
 * their own: unescaping a single string, and lifting long strings out while leaving the rest of
 * the text in place. No expected events are written by hand, so the parser defines what is right.
 */
#include "Support/JsonLongStrings.hpp"
#include "support/JsonEventLog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;

namespace {

// The parser's events for `text`, and whether it read it.
std::string parsed(std::string_view text) {
    testkit::JsonEventLog log;
    // The log is the parser's handler, so it also holds the events sent before an error. Two
    // refusals are equal only if they come after the same events.
    const bool read = Json::sax_parse(text.begin(), text.end(), &log);
    return log.text() + (read ? "read" : "refused");
}

// The counterpart of parsed for the lifting reader. It ends its result with the same words, so the
// two strings can be compared directly.
std::string parsedLifting(std::string_view text, std::size_t atLeast) {
    testkit::JsonEventLog log;
    const bool read = JsonLongStrings::saxParse(text, log, atLeast);
    return log.text() + (read ? "read" : "refused");
}

// A text written between quotes: what the parser makes of it, none where it refuses it.
std::optional<std::string> parserString(std::string_view written) {
    // Adding the quotes makes the text a complete JSON document. A text that closes the string
    // early, such as a lone quote, leaves something behind the string and is refused.
    const std::string quoted = "\"" + std::string(written) + "\"";
    // The last argument turns exceptions off, so a refused text comes back as a discarded value.
    const Json value = Json::parse(quoted, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value.get<std::string>();
}

// A megabyte as a long answer comes: short lines, escapes, quotes, backslashes, raw UTF-8 of every
// length and surrogate pairs, each landing on every offset within the scanner's eight-byte steps.
std::string longWritten() {
    const std::string pieces[] = {"Line of the answer",
                                  "\\n",
                                  "\\\"",
                                  "\\\\",
                                  "\\t",
                                  "\xC3\xA9",
                                  "\xE4\xB8\xAD",
                                  "\xF0\x9F\x98\x80",
                                  "\\ud83d\\ude00",
                                  "\\u00e9",
                                  "\x7F",
                                  "\\/"};
    std::string written;
    // Each piece is followed by zero to eight filler letters. Twelve pieces against nine filler
    // lengths keep shifting the alignment, and the pattern repeats only after 36 rounds. Whole
    // pieces are added until the size is reached, so the result is slightly over a megabyte and
    // never ends inside an escape. That lets the cases below append a bad byte or a lone surrogate
    // to it.
    for (std::size_t i = 0; written.size() < 1024 * 1024; ++i)
        written += pieces[i % std::size(pieces)] + std::string(i % 9, 'w');
    return written;
}

// One input line for both readers. The text is a std::string because some cases contain NUL bytes,
// which a C string could not carry.
struct Case {
    const char* name;
    std::string text;
};

// Collects inputs on which a separate scanner could disagree with the parser: escapes, surrogates,
// malformed UTF-8, raw control bytes, texts cut short and errors outside strings. Cases with a NUL
// give their length explicitly, such as 11 for the one inside a string, or they would end at that
// byte. The closing loops put six kinds of special byte after 0 to 17 plain ones and fill up to
// 17, so each kind meets every position of an eight-byte step at least twice.
std::vector<Case> trickyLines() {
    // Built once and shared by the long cases, which place it as a value and as a key, before a
    // bad byte, before the end of the text and after an earlier error.
    const std::string huge = longWritten();
    std::vector<Case> cases = {
        {"plain", R"({"type":"assistant","content":"Done."})"},
        {"every escape", R"({"content":"q\" b\\ s\/ \b\f\n\r\t end"})"},
        {"unicode escapes of either case and NUL", R"({"content":"\u00e9\u00E9\u4e2d\u0000x"})"},
        {"surrogate pairs", R"({"content":"\ud83d\ude00 \uD83D\uDE00"})"},
        {"lone high surrogate at the end", R"({"content":"cut \ud83d"})"},
        {"lone high surrogate before text", R"({"content":"\ud83dx"})"},
        {"high surrogate before a letter escape", R"({"content":"\ud83d\u0041"})"},
        {"high surrogate before another escape", R"({"content":"\ud83d\n"})"},
        {"lone low surrogate", R"({"content":"\ude00"})"},
        {"bad hex digit", R"({"content":"\u12G4"})"},
        {"short unicode escape", R"({"content":"\u12"})"},
        {"unknown escape", R"({"content":"\x41"})"},
        {"raw UTF-8 of every length and DEL", "{\"content\":\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"
                                              "\xEF\xBF\xBF\xF4\x8F\xBF\xBF\x7F\"}"},
        {"overlong two bytes", "{\"content\":\"\xC0\x80\"}"},
        {"overlong lead C1", "{\"content\":\"\xC1\xBF\"}"},
        {"overlong three bytes", "{\"content\":\"\xE0\x80\x80\"}"},
        {"encoded surrogate", "{\"content\":\"\xED\xA0\x80\"}"},
        {"overlong four bytes", "{\"content\":\"\xF0\x80\x80\x80\"}"},
        {"past U+10FFFF", "{\"content\":\"\xF4\x90\x80\x80\"}"},
        {"lead F5", "{\"content\":\"\xF5\x80\x80\x80\"}"},
        {"byte FF", "{\"content\":\"a\xFF\"}"},
        {"stray continuation", "{\"content\":\"\x80\"}"},
        {"sequence cut by the quote", "{\"content\":\"\xE4\xB8\"}"},
        {"raw control byte", "{\"content\":\"a\x01z\"}"},
        {"raw line feed", "{\"content\":\"a\nz\"}"},
        {"raw unit separator", "{\"content\":\"a\x1Fz\"}"},
        {"cut in a string", R"({"content":"abc)"},
        {"cut after a backslash", R"({"content":"abc\)"},
        {"cut in a unicode escape", R"({"content":"\u00)"},
        {"cut after a string", R"({"content":"abc")"},
        {"cut in a key", R"({"cont)"},
        {"NUL after the object", std::string("{\"a\":\"b\"}\0{\"c\":\"d\"", 19)},
        {"NUL in a string", std::string("{\"a\":\"b\0c\"}", 11)},
        {"byte order mark", "\xEF\xBB\xBF{\"a\":\"b\"}"},
        {"bad literal before a string", R"({"a":tru "b"})"},
        {"text after the object", R"({"a":"b"} x)"},
        {"string where a key is wanted", R"({"a" "b"})"},
        {"numbers and literals", R"({"n":-1.5e3,"u":18446744073709551615,"i":-9223372036854775808,"f":1e400,)"
                                 R"("t":true,"x":false,"z":null})"},
        {"parts and calls", R"({"type":"user","content":[{"type":"text","text":"a"},{"type":"image_url",)"
                            R"("image_url":{"url":"data:image/png;base64,AAAA"}}],"tool_calls":[{"id":"c",)"
                            R"("function":{"name":"grep","arguments":"{\"p\":\"x\"}"}}]})"},
        {"a scalar line", R"("just a string")"},
        {"too deep", std::string(600, '[') + "\"deep\"" + std::string(600, ']')},
        {"a long answer",
         R"({"type":"assistant","content":")" + huge + R"(","at":"2026-01-01T00:00:00.000Z"})"},
        {"a long key and a long value", "{\"" + huge + "\":\"" + huge + "\"}"},
        {"a long answer ending in a bad byte", "{\"content\":\"" + huge + "\xFF\",\"after\":\"x\"}"},
        {"a long answer ending in a lone surrogate", "{\"content\":\"" + huge + "\\udc00\"}"},
        {"a long answer cut short", "{\"content\":\"" + huge},
        {"a long answer after a bad literal", "{\"a\":nul,\"content\":\"" + huge + "\"}"},
    };
    // Every kind of byte the scanner stops at, on every offset within its eight-byte steps.
    for (const std::string special : {"\\n", "\\\"", "\xC3\xA9", "\x01", "\xFF", "\\u00e9"})
        for (std::size_t at = 0; at < 18; ++at)
            cases.push_back({"a stop at each offset", "{\"s\":\"" + std::string(at, 'a') + special +
                                                          std::string(17 - at, 'b') + "\"}"});
    return cases;
}

} // namespace

// The scanner takes the long strings off the parser: the handler sees exactly what the parser alone
// hands it, for each of the lines below, whichever strings count as long.
TEST(JsonLongStrings, AParseWithLongStringsLiftedHandsOverWhatTheParserDoes) {
    // Goes through the refused lines as well. There the lifting reader must stop after the same
    // events as the parser, even if it has already taken a later string out of the text.
    for (const Case& line : trickyLines()) {
        SCOPED_TRACE(line.name);
        const std::string expected = parsed(line.text);
        // The threshold of 0 counts every string as long, 3 mixes long and short ones within a
        // line, and 16 KiB leaves short strings to the parser. Since the expected log is the same
        // for all three, the threshold can affect speed but never the result.
        for (const std::size_t atLeast : {std::size_t{0}, std::size_t{3}, std::size_t{16 * 1024}})
            EXPECT_EQ(parsedLifting(line.text, atLeast), expected) << "lifting strings from " << atLeast;
    }
}

// What a string reads as, byte for byte, is the parser's.
TEST(JsonLongStrings, AStringUnescapesAsTheParserUnescapesIt) {
    // Holds what stands between the quotes, without the quotes themselves. Some entries can't
    // stand there, such as a lone backslash, which would escape the closing quote, or a bare
    // quote, which would end the string.
    const std::string written[] = {"",
                                   "plain",
                                   R"(q\" b\\ s\/ \b\f\n\r\t)",
                                   R"(\u00e9\u00E9\u4e2d\u0000)",
                                   R"(\ud83d\ude00)",
                                   R"(\ud83d)",
                                   R"(\ud83dx)",
                                   R"(\ud83d\u0041)",
                                   R"(\ude00)",
                                   R"(\u12G4)",
                                   R"(\u12)",
                                   R"(\x)",
                                   "\\",
                                   "\"",
                                   "\xC3\xA9",
                                   "\xC0\x80",
                                   "\xED\xA0\x80",
                                   "\xF4\x90\x80\x80",
                                   "\xF4\x8F\xBF\xBF",
                                   "\xE4\xB8",
                                   "\x01",
                                   "\x7F",
                                   longWritten()};
    for (const std::string& text : written) {
        // Only the first 40 bytes go into the trace, as the last entry is over a megabyte long.
        SCOPED_TRACE(text.substr(0, 40));
        // Both sides are optional, so a text that the parser refuses must give no value here
        // either, not a partly unescaped one.
        EXPECT_EQ(JsonLongStrings::unescaped(text), parserString(text));
    }
}

// Only strings at least as long as asked are taken out; the rest of the text stays as written.
TEST(JsonLongStrings, OnlyLongStringsAreTakenOut) {
    // At 20 KiB the answer lies between the two thresholds used below, 16 KiB and 32 KiB, so the
    // same text tests both outcomes.
    const std::string answer(20 * 1024, 'a');
    const std::string text = R"({"type":"assistant","content":")" + answer + R"(","at":"x"})";
    const std::optional<JsonLongStrings::Lifted> lifted = JsonLongStrings::lift(text, 16 * 1024);
    ASSERT_TRUE(lifted);
    // The quotes stay behind as an empty string, so the rest is still valid JSON with the same
    // number of strings in the same order.
    EXPECT_EQ(lifted->rest, R"({"type":"assistant","content":"","at":"x"})");
    ASSERT_EQ(lifted->strings.size(), 1u);
    // The position among all strings of the text, counted from zero with keys included: type is 0,
    // assistant 1, content 2 and the answer 3. This number is what leads from the empty string
    // back to its content.
    EXPECT_EQ(lifted->strings[0].first, 3u);
    EXPECT_EQ(lifted->strings[0].second, answer);
    // No string reaches 32 KiB, so there is nothing to take out, and the result is empty instead
    // of an unchanged copy of the text.
    EXPECT_FALSE(JsonLongStrings::lift(text, 32 * 1024));
}
