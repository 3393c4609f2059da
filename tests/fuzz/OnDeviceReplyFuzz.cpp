// The on-device model's reply: fenced invoke blocks cut out as tool calls, and cumulative snapshots turned
// into appendable pieces.
// - Every call has a name of name characters, arguments that read as a JSON object, and its own id; the
//   text left is valid UTF-8 and trimmed.
// - Snapshots that grow a text piece by piece (cut anywhere, inside UTF-8 sequences too) hand over
//   exactly that text, valid UTF-8 piece by piece; the complete answer afterwards adds only what is
//   missing. Snapshots of any other form still only ever give valid UTF-8 pieces.
//
// Input: the reply, then (from the end) a seed for the snapshot cuts.

#include "FuzzInput.hpp"
#include "Inference/OnDevice/AppleToolProtocol.hpp"
#include "Inference/OnDevice/SnapshotDeltas.hpp"
#include "Support/Json.hpp"
#include "Support/Text.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <set>

using namespace kestrune;

namespace {

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

void checkInvocations(std::string_view reply) {
    auto parsed = AppleToolProtocol::parseInvocations(reply);
    FUZZ_CHECK(isValidUtf8(parsed.text));
    FUZZ_CHECK(parsed.text == trimmed(parsed.text));
    std::set<std::string> ids;
    for (const auto& call : parsed.calls) {
        FUZZ_CHECK(!call.name.empty());
        for (char c : call.name)
            FUZZ_CHECK(isNameCharacter(c));
        auto arguments = parseJson(call.argumentsJSON);
        FUZZ_CHECK(arguments && arguments->is_object());
        FUZZ_CHECK(ids.insert(call.id).second);
    }
}

void checkGrowingSnapshots(std::string_view reply, std::uint64_t seed) {
    SnapshotDeltas deltas;
    std::string held;
    std::size_t length = 0;
    for (std::string_view piece : testkit::fuzzChunks(reply, seed)) {
        length += piece.size();
        std::string delta = deltas.offer(reply.substr(0, length));
        FUZZ_CHECK(isValidUtf8(delta));
        held += delta;
    }
    FUZZ_CHECK(sanitizeUtf8(reply).starts_with(held));
    std::string rest = deltas.offerAnswer(reply);
    FUZZ_CHECK(isValidUtf8(rest));
    FUZZ_CHECK(held + rest == sanitizeUtf8(reply));
}

// Each piece is a snapshot of its own: rewrites, shrinking text and stray bytes.
void checkUnrelatedSnapshots(std::string_view reply, std::uint64_t seed) {
    SnapshotDeltas deltas;
    for (std::string_view piece : testkit::fuzzChunks(reply, seed ^ 0x5A5A5A5A5A5A5A5AULL))
        FUZZ_CHECK(isValidUtf8(deltas.offer(piece)));
    FUZZ_CHECK(isValidUtf8(deltas.offerAnswer(reply.substr(0, reply.size() / 2))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    auto seed = input.ConsumeIntegral<std::uint64_t>();
    std::string reply = input.ConsumeRemainingBytesAsString();
    checkInvocations(reply);
    checkGrowingSnapshots(reply, seed);
    checkUnrelatedSnapshots(reply, seed);
    return 0;
}
