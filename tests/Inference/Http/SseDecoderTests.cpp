#include "Inference/Http/SseDecoder.hpp"
#include "Support/LineSplitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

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
    auto lines = linesOf(splitter, {"a\r\nb\n\nc\r\r\nd\re\nlast"});
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c\r", "d\re", "last"}));
}

TEST(LineSplitter, JoinsLinesCutAcrossPiecesAnywhere) {
    const std::string text = "first line\r\nsecond \xC3\xA9 line\nthird";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        LineSplitter splitter;
        auto lines = linesOf(splitter, {text.substr(0, cut), text.substr(cut)});
        EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second \xC3\xA9 line", "third"})) << cut;
    }
}

TEST(LineSplitter, StopsWhenTheHandlerAsks) {
    LineSplitter splitter;
    int seen = 0;
    auto result = splitter.feed("a\nb\nc\n", [&](std::string_view) { return ++seen < 2; });
    EXPECT_EQ(result, LineSplitter::Result::stopped);
    EXPECT_EQ(seen, 2);
}

TEST(LineSplitter, RefusesALineOverTheLimitWhetherWholeOrInPieces) {
    {
        LineSplitter splitter(8);
        LineSplitter::Result result;
        auto lines = linesOf(splitter, {"12345678\n123456789\nnever"}, &result);
        EXPECT_EQ(result, LineSplitter::Result::tooLong);
        EXPECT_EQ(lines, (std::vector<std::string>{"12345678"}));
    }
    {
        LineSplitter splitter(8);
        LineSplitter::Result result;
        linesOf(splitter, {"12345", "6789"}, &result);
        EXPECT_EQ(result, LineSplitter::Result::tooLong);
    }
}

TEST(SseDecoder, HandsOverDataPayloadsOnly) {
    SseDecoder decoder;
    std::vector<std::string> payloads;
    int lines = 0;
    const std::string stream =
        ": comment\nevent: x\nid: 7\ndata:{\"a\":1}\n\ndata: \t [DONE] \t\r\nDATA: no\n"
        "data\ndata:\ndata: tail";
    auto onLine = [&](std::string_view) { return ++lines > 0; };
    auto onData = [&](std::string_view payload) {
        payloads.emplace_back(payload);
        return true;
    };
    decoder.feed(stream, onLine, onData);
    decoder.finish(onLine, onData);
    EXPECT_EQ(payloads, (std::vector<std::string>{"{\"a\":1}", "[DONE]", "", "tail"}));
    EXPECT_EQ(lines, 10);
}

} // namespace
} // namespace kestrune
