// The same model reply framed in every way the event-stream format allows: LF, CR LF or CR line ends, a
// byte-order mark before the first line, "data:" with or without its space, comments and other fields
// between the lines, an event's JSON spread over several data lines, no blank line after a whole value,
// and the body cut anywhere (inside a CR LF, the mark or a UTF-8 sequence). Every framing must give the
// events and the outcome of the plain one, "data: <payload>" and a blank line per event. When the body
// ends with the server's error, the plain one sends it as a chunk with an error object; the others as an
// "error" field (as llama.cpp's server does) or an event of type "error", with the same outcome.
//
// Input: the payloads, one a line, then (from the end) the framing choices and a seed for the cutting.

#include "FuzzInput.hpp"
#include "Inference/Http/SamplerReply.hpp"
#include "SampleEventIds.hpp"

#include <fuzzer/FuzzedDataProvider.h>

using namespace kestrune;

namespace {

struct Outcome {
    std::vector<SampleEvent> events;
    std::string end;
};

Outcome run(const std::vector<std::string_view>& chunks) {
    auto [stream, continuation] = makeStream<SampleEvent>();
    Outcome outcome;
    SamplerReply reply(*continuation, {});
    reply.onResponse(200);
    for (std::string_view chunk : chunks) {
        if (!reply.onData(chunk))
            break;
    }
    try {
        outcome.end = reply.finish() ? "refused token" : "complete";
    } catch (const SamplerError& error) {
        outcome.end = std::to_string(static_cast<int>(error.kind())) + " " + error.what();
    }
    continuation->finish();
    while (auto event = stream.next())
        outcome.events.push_back(std::move(*event));
    return outcome;
}

struct Framing {
    std::string_view lineEnd = "\n";
    bool byteOrderMark = false;
    bool spaceAfterColon = true;
    bool fieldsBetween = false;
    bool spreadJson = false;
    bool blankLineAfterWholeValues = true;
    enum class ErrorForm { none, field, event } error = ErrorForm::none;
};

// The server's error the body may end with, in each form.
const std::string errorMessage = "Context size has been exceeded.";

std::string errorEnding(Framing::ErrorForm form, std::string_view lineEnd) {
    const std::string object = Json{{"message", errorMessage}}.dump();
    switch (form) {
    case Framing::ErrorForm::none:
        return "data: " + Json{{"error", {{"message", errorMessage}}}}.dump() + "\n\n";
    case Framing::ErrorForm::field:
        return "error: " + object + std::string(lineEnd) + std::string(lineEnd);
    case Framing::ErrorForm::event:
        return "event: error" + std::string(lineEnd) + "data:" + object + std::string(lineEnd) +
               std::string(lineEnd);
    }
    return {};
}

// A payload the framing may spread or leave open must be one whole value on its own.
bool isWholeValue(std::string_view payload) {
    return payload == "[DONE]" || Json::accept(payload);
}

std::vector<std::string> dataLines(const std::string& payload, const Framing& framing) {
    if (!framing.spreadJson || !Json::accept(payload) || nestsTooDeeply(payload))
        return {payload};
    const Json value = Json::parse(payload);
    if (!value.is_object() && !value.is_array())
        return {payload};
    std::vector<std::string> lines;
    const std::string pretty = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::size_t start = 0;
    for (std::size_t end = pretty.find('\n'); end != std::string::npos; end = pretty.find('\n', start)) {
        lines.push_back(pretty.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(pretty.substr(start));
    return lines;
}

std::string framed(const std::vector<std::string>& payloads, const Framing& framing) {
    std::string body = framing.byteOrderMark ? "\xEF\xBB\xBF" : "";
    const std::string prefix = framing.spaceAfterColon ? "data: " : "data:";
    std::size_t field = 0;
    for (const std::string& payload : payloads) {
        for (const std::string& line : dataLines(payload, framing)) {
            if (framing.fieldsBetween) {
                static constexpr std::string_view fields[] = {": keep-alive", "event: chunk", "id: 7",
                                                              "retry: 10", ":"};
                body.append(fields[field++ % std::size(fields)]).append(framing.lineEnd);
            }
            body.append(prefix).append(line).append(framing.lineEnd);
        }
        if (framing.blankLineAfterWholeValues || !isWholeValue(payload))
            body.append(framing.lineEnd);
    }
    return body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static constexpr std::string_view lineEnds[] = {"\n", "\r\n", "\r"};
    Framing framing;
    framing.lineEnd = lineEnds[input.ConsumeIntegralInRange<std::size_t>(0, std::size(lineEnds) - 1)];
    framing.byteOrderMark = input.ConsumeBool();
    framing.spaceAfterColon = input.ConsumeBool();
    framing.fieldsBetween = input.ConsumeBool();
    framing.spreadJson = input.ConsumeBool();
    framing.blankLineAfterWholeValues = input.ConsumeBool();
    const bool endsInError = input.ConsumeBool();
    framing.error = input.ConsumeBool() ? Framing::ErrorForm::field : Framing::ErrorForm::event;
    const auto seed = input.ConsumeIntegral<std::uint64_t>();
    const std::string text = input.ConsumeRemainingBytesAsString();

    // Payloads hold no line end; their blanks at either end are the decoder's to trim.
    std::vector<std::string> payloads;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string payload = text.substr(start, end - start);
        std::erase(payload, '\r');
        const auto first = payload.find_first_not_of(" \t");
        const auto last = payload.find_last_not_of(" \t");
        payloads.push_back(first == std::string::npos ? std::string()
                                                      : payload.substr(first, last - first + 1));
        start = end + 1;
    }

    std::string plainBody;
    for (const std::string& payload : payloads)
        plainBody += "data: " + payload + "\n\n";
    std::string body = framed(payloads, framing);
    if (endsInError) {
        plainBody += errorEnding(Framing::ErrorForm::none, "\n");
        body += errorEnding(framing.error, framing.lineEnd);
    }

    Outcome plain = run({plainBody});
    Outcome variant = run(testkit::fuzzChunks(body, seed));
    testkit::numberIds(plain.events);
    testkit::numberIds(variant.events);
    FUZZ_CHECK(variant.end == plain.end);
    FUZZ_CHECK(variant.events == plain.events);
    return 0;
}
