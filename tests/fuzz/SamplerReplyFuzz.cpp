// The model API's reply as the HTTP stack hands it over: a status, then the body in pieces of any size.
// Server-sent events, the reply parser and the tool-call assembler must give the same events and the same
// outcome for every cutting of the body as for the whole body at once; an error status gives no events;
// every text a consumer or the user sees is valid UTF-8. A body broken off anywhere whose reply says its
// end was read before the break reads exactly as that body ending there.
//
// Input: the body, then (from the end) a status choice, whether the server is the user's own (named in
// its gateway errors), a seed for the cutting and the Retry-After header's value (its length, then its
// bytes).

#include "FuzzInput.hpp"
#include "Inference/Http/SamplerReply.hpp"
#include "SampleEventIds.hpp"
#include "Support/Text.hpp"

#include <fuzzer/FuzzedDataProvider.h>

using namespace kestrune;

namespace {

constexpr int statuses[] = {200, 204, 401, 426, 400, 404, 429, 500, 502, 503, 504, 422};

struct Outcome {
    std::vector<SampleEvent> events;
    std::string end;
};

std::string describeError(const SamplerError& error) {
    return "sampler " + std::to_string(static_cast<int>(error.kind())) + " " + std::to_string(error.code()) +
           " " + error.what();
}

// `endedBeforeTheBreak`, when given, is set to what the reply says of its end after the chunks, asked
// as after a transfer that broke off.
Outcome run(int status, bool ownServer, const std::string& retryAfter,
            const std::vector<std::string_view>& chunks, bool* endedBeforeTheBreak = nullptr) {
    auto [stream, continuation] = makeStream<SampleEvent>();
    Outcome outcome;
    SamplerReply reply(*continuation, {},
                       ownServer ? std::optional<std::string>("http://127.0.0.1:8080/v1") : std::nullopt);
    reply.onResponse(status, {{"Retry-After", retryAfter}});
    for (std::string_view chunk : chunks) {
        if (!reply.onData(chunk))
            break;
    }
    if (endedBeforeTheBreak)
        *endedBeforeTheBreak = reply.endedBeforeTheBreak();
    try {
        outcome.end = reply.finish() ? "refused token" : "complete";
    } catch (const SamplerError& error) {
        outcome.end = describeError(error);
    } catch (const std::runtime_error& error) {
        outcome.end = std::string("failed ") + error.what();
    }
    continuation->finish();
    while (auto event = stream.next())
        outcome.events.push_back(std::move(*event));
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    int status = statuses[input.ConsumeIntegralInRange<std::size_t>(0, std::size(statuses) - 1)];
    bool ownServer = input.ConsumeBool();
    auto seed = input.ConsumeIntegral<std::uint64_t>();
    std::string retryAfter(input.ConsumeIntegralInRange<std::size_t>(0, 20), ' ');
    for (char& c : retryAfter)
        c = input.ConsumeIntegral<char>();
    std::string body = input.ConsumeRemainingBytesAsString();

    Outcome whole = run(status, ownServer, retryAfter, {body});
    Outcome cut = run(status, ownServer, retryAfter, testkit::fuzzChunks(body, seed));
    FUZZ_CHECK(isValidUtf8(whole.end));
    for (const auto& event : whole.events)
        FUZZ_CHECK(isValidUtf8(describe(event)));
    if (status < 200 || status > 299)
        FUZZ_CHECK(whole.events.empty());

    testkit::numberIds(whole.events);
    testkit::numberIds(cut.events);
    FUZZ_CHECK(cut.end == whole.end);
    FUZZ_CHECK(cut.events == whole.events);

    const std::string_view broken = std::string_view(body).substr(0, seed % (body.size() + 1));
    bool ended = false;
    Outcome afterBreak = run(status, ownServer, retryAfter, testkit::fuzzChunks(broken, seed), &ended);
    if (ended) {
        Outcome endedThere = run(status, ownServer, retryAfter, {broken});
        testkit::numberIds(afterBreak.events);
        testkit::numberIds(endedThere.events);
        FUZZ_CHECK(afterBreak.end == endedThere.end);
        FUZZ_CHECK(afterBreak.events == endedThere.events);
    }
    return 0;
}
