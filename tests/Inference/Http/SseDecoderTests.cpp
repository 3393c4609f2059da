/*
 * Feeds response bodies, whole or cut into pieces, through the line splitter and the event
 * decoder, and compares the lines or events that come out. The helpers pass the pieces in order
 * and call finish after them, because a last line or event without a terminator is held until
 * then. Both classes keep partial input between calls, so the helpers' callers and the tests start
 * each stream on a new object. The framing tests repeat a stream at each inner cut position and
 * expect the same events as from one piece. Other tests cover a handler that stops the input and
 * the length limits.
 */
#include "Inference/Http/SseDecoder.hpp"
#include "Support/LineSplitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

// Calls finish only while the result is still `more`, so `last` receives either the feed result
// that broke the loop or the result of finish. Pieces after an early end are not fed.
std::vector<std::string> linesOf(LineSplitter& splitter, const std::vector<std::string>& pieces,
                                 LineSplitter::Result* last = nullptr) {
    std::vector<std::string> lines;
    auto collect = [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    };
    LineSplitter::Result result = LineSplitter::Result::more;
    for (const auto& piece : pieces) {
        result = splitter.feed(piece, collect);
        if (result != LineSplitter::Result::more) {
            break;
        }
    }
    // A last line with no line feed is still held at this point; in the first test below it is
    // finish that delivers "last".
    if (result == LineSplitter::Result::more) {
        result = splitter.finish(collect);
    }
    if (last != nullptr) {
        *last = result;
    }
    return lines;
}

TEST(LineSplitter, SplitsOnLineFeedAndStripsOneCarriageReturn) {
    LineSplitter splitter;
    // One carriage return is dropped, and only directly before the line feed: "c\r\r\n" keeps its
    // first one and gives "c\r", while the one inside "d\re" neither ends the line nor disappears.
    auto lines = linesOf(splitter, {"a\r\nb\n\nc\r\r\nd\re\nlast"});
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c\r", "d\re", "last"}));
}

TEST(LineSplitter, JoinsLinesCutAcrossPiecesAnywhere) {
    const std::string text = "first line\r\nsecond \xC3\xA9 line\nthird";
    // The range includes both ends, so an empty first piece and an empty second piece are tried
    // too. Cut 11 falls between the CR and the LF, and cut 20 between the two bytes of the
    // accented letter.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        LineSplitter splitter;
        auto lines = linesOf(splitter, {text.substr(0, cut), text.substr(cut)});
        EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second \xC3\xA9 line", "third"})) << cut;
    }
}

TEST(LineSplitter, StopsWhenTheHandlerAsks) {
    LineSplitter splitter;
    int seen = 0;
    // The handler answers true for "a" and false for "b", so "c" must not reach it; `seen` would
    // be 3 if it did.
    auto result = splitter.feed("a\nb\nc\n", [&](std::string_view) { return ++seen < 2; });
    EXPECT_EQ(result, LineSplitter::Result::stopped);
    EXPECT_EQ(seen, 2);
}

TEST(LineSplitter, RefusesALineOverTheLimitWhetherWholeOrInPieces) {
    {
        LineSplitter splitter(8);
        LineSplitter::Result result;
        // The limit is inclusive: 8 bytes pass, 9 are refused, and the valid line after the
        // refused one is not delivered.
        auto lines = linesOf(splitter, {"12345678\n123456789\nnever"}, &result);
        EXPECT_EQ(result, LineSplitter::Result::tooLong);
        EXPECT_EQ(lines, (std::vector<std::string>{"12345678"}));
    }
    {
        LineSplitter splitter(8);
        LineSplitter::Result result;
        // The limit counts what is held across pieces: 5 + 4 = 9 bytes exceed 8, although neither
        // piece does and no line feed arrives.
        linesOf(splitter, {"12345", "6789"}, &result);
        EXPECT_EQ(result, LineSplitter::Result::tooLong);
    }
}

// Each event as "<type>|<data>", with "|!<error>" after it when it has an error field; only the data
// when `wholeEvents` is false.
std::vector<std::string> eventsOf(const std::vector<std::string>& pieces, bool wholeEvents,
                                  int* lines = nullptr) {
    // The results of feed and finish are not looked at, so a decoder that gave up early would show
    // as missing events in the comparison.
    SseDecoder decoder;
    std::vector<std::string> events;
    auto onLine = [&](std::string_view) {
        if (lines != nullptr) {
            ++*lines;
        }
        return true;
    };
    auto onEvent = [&](const SseEvent& event) {
        if (!wholeEvents) {
            events.emplace_back(event.data);
        } else {
            // An error field that is present but empty still adds "|!", which keeps it distinct
            // from an event without one: "||!" against "|".
            events.push_back(std::string(event.type) + "|" + std::string(event.data) +
                             (event.error ? "|!" + std::string(*event.error) : ""));
        }
        return true;
    };
    for (const auto& piece : pieces) {
        decoder.feed(piece, onLine, onEvent);
    }
    decoder.finish(onLine, onEvent);
    return events;
}

std::vector<std::string> payloadsOf(const std::vector<std::string>& pieces, int* lines = nullptr) {
    return eventsOf(pieces, false, lines);
}

TEST(SseDecoder, HandsOverDataPayloads) {
    int lines = 0;
    const std::string stream =
        ": comment\nevent: x\nid: 7\ndata:{\"a\":1}\n\ndata: \t [DONE] \t\r\nDATA: no\n"
        "data\ndata:\n\ndata: tail";
    // The blanks and tab around [DONE] are trimmed, "DATA" is not the data field, and "data" and
    // "data:" are two empty values joined as "\n". The tail comes from finish. The 11 lines
    // include the comment, the ignored fields and the two blank lines.
    EXPECT_EQ(payloadsOf({stream}, &lines), (std::vector<std::string>{"{\"a\":1}", "[DONE]", "\n", "tail"}));
    EXPECT_EQ(lines, 11);
}

// `payloads` holds bare data in the first test that uses it and the "<type>|<data>" form in the
// second.
struct FramingCase {
    const char* name;
    std::string stream;
    std::vector<std::string> payloads;
};

// The event-stream format's framing, as servers other than the reference one send it.
TEST(SseDecoder, FollowsTheEventStreamFraming) {
    const std::string a = R"({"a":1})";
    const std::string b = R"({"b":2})";
    // A data value that is a whole JSON object needs no blank line to be an event of its own,
    // while "one" and "two" are joined until the blank line. A later byte-order mark becomes part
    // of the field name, so that line is no data field and its object is missing from the result.
    const std::vector<FramingCase> cases{
        {"line feeds", "data: " + a + "\n\ndata: " + b + "\n\n", {a, b}},
        {"CR LF", "data: " + a + "\r\n\r\ndata: " + b + "\r\n\r\n", {a, b}},
        {"CR alone", "data: " + a + "\r\rdata: " + b + "\r\r", {a, b}},
        {"no space after the colon", "data:" + a + "\n\ndata:" + b + "\n\n", {a, b}},
        {"no blank line between events", "data: " + a + "\ndata: " + b + "\n", {a, b}},
        {"a byte-order mark first",
         "\xEF\xBB\xBF"
         "data: " +
             a + "\n\n",
         {a}},
        {"a byte-order mark later is kept",
         "data: x\n\n\xEF\xBB\xBF"
         "data: " +
             a + "\n\n",
         {"x"}},
        {"one event over several data lines",
         "data: {\"a\":\ndata:  1}\n\ndata: " + b + "\n\n",
         {"{\"a\":\n1}", b}},
        {"text over two lines waits for the blank line",
         "data: one\ndata: two\n\ndata: " + a + "\n\n",
         {"one\ntwo", a}},
        {"comments and other fields between data lines",
         ": keep-alive\nevent: chunk\ndata: {\"a\":\nid: 4\nretry: 10\ndata: 1}\n\n",
         {"{\"a\":\n1}"}},
        {"the field name is case-sensitive", "Data: " + a + "\n\ndata: " + b + "\n\n", {b}},
        {"an event cut off by the end of the body", "data: {\"a\":\ndata: ", {"{\"a\":\n"}},
    };
    for (const auto& framing : cases) {
        SCOPED_TRACE(framing.name);
        EXPECT_EQ(payloadsOf({framing.stream}), framing.payloads);
        // The same in every cutting: a CR LF, a byte-order mark or a data line split across pieces.
        for (std::size_t cut = 1; cut < framing.stream.size(); ++cut) {
            ASSERT_EQ(payloadsOf({framing.stream.substr(0, cut), framing.stream.substr(cut)}),
                      framing.payloads)
                << "cut at " << cut;
        }
    }
}

// The fields servers report a failure in: llama.cpp's server and its forks an "error" field (then
// "[DONE]"), others an event of type "error".
TEST(SseDecoder, HandsOverTheEventTypeAndTheErrorField) {
    const std::string failure =
        R"({"code":500,"message":"Context size has been exceeded.","type":"server_error"})";
    const std::string a = R"({"a":1})";
    // An error alone makes an event with empty type and data. Followed by a data line without a
    // blank line between them, it belongs to that data's event, as in "|[DONE]|!...". A type
    // applies to one event: it is dropped at the blank line even when no data came, and does not
    // pass to the next event.
    const std::vector<FramingCase> cases{
        {"an error field between data and the end marker",
         "data: " + a + "\n\nerror: " + failure + "\n\ndata: [DONE]\n\n",
         {"|" + a, "||!" + failure, "|[DONE]"}},
        {"an error field and the end marker without a blank line",
         "error: " + failure + "\ndata: [DONE]\n",
         {"|[DONE]|!" + failure}},
        {"an error field ending the body", "data: " + a + "\nerror:" + failure, {"|" + a, "||!" + failure}},
        {"an error over two lines", "error: one\nerror: two\n\n", {"||!one\ntwo"}},
        {"an error field without a value", "error\n\n", {"||!"}},
        {"an event of type error, then an event of no type",
         "event: error\ndata: {\"message\":\"x\"}\n\ndata: " + a + "\n\n",
         {"error|{\"message\":\"x\"}", "|" + a}},
        {"the type ends with its whole value, without a blank line",
         "event:error\r\ndata: {\"message\":\"x\"}\r\ndata: " + a + "\r\n",
         {"error|{\"message\":\"x\"}", "|" + a}},
        {"the type of an event with no data ends with it", "event: error\n\ndata: " + a + "\n\n", {"|" + a}},
        {"other names are other fields", "errors: no\nevent_: no\ndata: " + a + "\n\n", {"|" + a}},
    };
    for (const auto& framing : cases) {
        SCOPED_TRACE(framing.name);
        EXPECT_EQ(eventsOf({framing.stream}, true), framing.payloads);
        for (std::size_t cut = 1; cut < framing.stream.size(); ++cut) {
            ASSERT_EQ(eventsOf({framing.stream.substr(0, cut), framing.stream.substr(cut)}, true),
                      framing.payloads)
                << "cut at " << cut;
        }
    }
}

TEST(SseDecoder, RefusesAnEventLongerThanTheLimit) {
    SseDecoder decoder(16);
    std::vector<std::string> payloads;
    auto onLine = [](std::string_view) { return true; };
    auto onEvent = [&](const SseEvent& event) {
        payloads.emplace_back(event.data);
        return true;
    };
    // Two values of 7 bytes joined by a line feed make 15, which fits in 16; the third takes the
    // event over the limit.
    EXPECT_EQ(decoder.feed("data: 0123456\ndata: 0123456\ndata: 0123456\n", onLine, onEvent),
              SseDecoder::Result::tooLong);
    // The error field is limited as the data is. A new decoder is needed because the first has
    // already refused its input; both append to `payloads`, so the last check covers the two.
    SseDecoder errors(16);
    EXPECT_EQ(errors.feed("error: 0123456\nerror: 0123456\nerror: 0123456\n", onLine, onEvent),
              SseDecoder::Result::tooLong);
    EXPECT_TRUE(payloads.empty());
}

} // namespace
} // namespace kestrune
