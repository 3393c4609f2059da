// Server-sent-event decoding of model replies, against the anchor of only finding the newlines in the
// same bytes (memchr), the least any line-based reader has to do.
#include "Inference/Http/SampleReplyParser.hpp"
#include "Inference/Http/SseDecoder.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using namespace kestrune;

// Chunk edges fall anywhere in a line, so the decoder has to carry an unfinished line from one
// feed to the next. 1 MB makes 64 chunks.
constexpr std::size_t networkChunk = 16 * 1024;

// About 1 MB of chat-completions text deltas, as a server streams them.
const std::string& textTranscript() {
    // Built on the first call and kept. The benchmarks fetch it as an argument before their loop
    // starts, so building it is never timed.
    static const std::string transcript = [] {
        std::string text;
        // One word in nine holds a character of two bytes, so the text is not pure ASCII.
        const std::string words[] = {"The ",  "quick ", "brown ", "fox ", "jumps ",
                                     "über ", "the ",   "lazy ",  "dog. "};
        // The size is tested before each append, so the text passes 1 MB by less than one event.
        // The blank line after each JSON object is what ends an event.
        for (std::size_t i = 0; text.size() < 1024 * 1024; ++i) {
            text += R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","created":1767225600,)"
                    R"("model":"zori-4.6","choices":[{"index":0,"delta":{"content":")" +
                    words[i % 9] + "\"},\"finish_reason\":null}]}\n\n";
        }
        // The reply closes as a chat-completions stream does: an empty delta with the finish
        // reason, then the [DONE] marker.
        text +=
            "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
        return text;
    }();
    return transcript;
}

// One tool call whose 1 MB of arguments arrives in 20,000 fragments.
const std::string& toolCallTranscript() {
    static const std::string transcript = [] {
        constexpr std::size_t fragments = 20000;
        constexpr std::size_t argumentsBytes = 1024 * 1024;
        // Only this first event has the call's id and name, with empty arguments. The fragments
        // after it repeat just the index 0, by which they belong to this call.
        std::string text = R"(data: {"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1",)"
                           R"("type":"function","function":{"name":"write_file","arguments":""}}]}}]})"
                           "\n\n";
        for (std::size_t i = 0; i < fragments; ++i) {
            // Spreads the remainder so that the sizes add up exactly: 1,048,576 / 20,000 is 52
            // with 8,576 left over, so the first 8,576 fragments have 53 bytes and the other
            // 11,424 have 52.
            auto size = argumentsBytes / fragments + (i < argumentsBytes % fragments ? 1 : 0);
            text +=
                R"(data: {"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":")" +
                std::string(size, 'a') + "\"}}]}}]}\n\n";
        }
        text += "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\ndata: "
                "[DONE]\n\n";
        return text;
    }();
    return transcript;
}

// One event whose 1 MB of data comes as 65,000 data lines and never closes its outermost bracket: each
// line is scanned once, so the cost stays that of its bytes.
const std::string& spreadEventTranscript() {
    static const std::string transcript = [] {
        std::string text = "data: [\n";
        while (text.size() < 1024 * 1024) {
            text += "data: {\"a\":1},\n";
        }
        // The added newline makes the blank line that ends the event; until then every data line
        // belongs to the same one.
        return text + "\n";
    }();
    return transcript;
}

// Sends the transcript through the decoder, whose events go to the parser, whose sample events are
// counted. Parser and decoder are made anew in each iteration, since both take their input piece
// by piece and must not start with what an earlier pass left.
void decodeAll(benchmark::State& state, const std::string& transcript) {
    for (auto _ : state) {
        std::size_t events = 0;
        std::size_t argumentBytes = 0;
        SampleReplyParser parser([&](SampleEvent event) {
            ++events;
            // Counts the assembled arguments once, when the call is finished; in a transcript
            // without tool calls the sum stays 0.
            if (auto finish = event.as<SampleEvent::ToolCallFinish>()) {
                argumentBytes += finish->call.argumentsJSON.size();
            }
        });
        SseDecoder decoder;
        auto onLine = [](std::string_view) { return true; };
        // The parser's answer is handed back to the decoder as the callback's own result.
        auto onEvent = [&](const SseEvent& event) { return parser.handleEvent(event); };
        // substr shortens the last chunk to what is left, so the transcript's size need not be a
        // multiple of the chunk size.
        for (std::size_t offset = 0; offset < transcript.size(); offset += networkChunk) {
            decoder.feed(std::string_view(transcript).substr(offset, networkChunk), onLine, onEvent);
        }
        benchmark::DoNotOptimize(events);
        benchmark::DoNotOptimize(argumentBytes);
    }
    // Both sides report the same bytes per iteration, so their rates can be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript.size()));
}

// Walks the same chunks as decodeAll(), so both sides meet the same chunk edges. A line split by
// an edge counts once, in the chunk that holds its newline.
void scanNewlines(benchmark::State& state, const std::string& transcript) {
    for (auto _ : state) {
        std::size_t lines = 0;
        for (std::size_t offset = 0; offset < transcript.size(); offset += networkChunk) {
            auto chunk = std::string_view(transcript).substr(offset, networkChunk);
            const char* cursor = chunk.data();
            const char* end = chunk.data() + chunk.size();
            // memchr returns null when no newline is left. After a newline in the chunk's last
            // byte, cursor equals end, the length is 0 and the search ends the same way.
            while (auto found = static_cast<const char*>(std::memchr(cursor, '\n', end - cursor))) {
                ++lines;
                cursor = found + 1;
            }
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript.size()));
}

void BM_TextTranscriptDecode(benchmark::State& state) {
    decodeAll(state, textTranscript());
}
void BM_TextTranscriptNewlineAnchor(benchmark::State& state) {
    scanNewlines(state, textTranscript());
}
void BM_ToolCallAssembly(benchmark::State& state) {
    decodeAll(state, toolCallTranscript());
}
void BM_ToolCallNewlineAnchor(benchmark::State& state) {
    scanNewlines(state, toolCallTranscript());
}

void BM_SpreadEventDecode(benchmark::State& state) {
    decodeAll(state, spreadEventTranscript());
}
void BM_SpreadEventNewlineAnchor(benchmark::State& state) {
    scanNewlines(state, spreadEventTranscript());
}

// Each decoding benchmark is followed by the newline anchor over the same transcript; a new
// transcript needs both for its figure to have a baseline.
BENCHMARK(BM_TextTranscriptDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextTranscriptNewlineAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolCallAssembly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolCallNewlineAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpreadEventDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpreadEventNewlineAnchor)->Unit(benchmark::kMillisecond);

} // namespace
