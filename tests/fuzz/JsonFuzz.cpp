// JSON from outside (files, replies, token claims). What a reader accepts nests no deeper than the limit,
// and writes back, in both forms, as text that reads as the same value; the general value type
// (AnyCodable) carries it through its conversions unchanged. The strict reply reader takes a document
// only when the lenient reader takes it too.

#include "FuzzInput.hpp"
#include "Model/Records/AnyCodable.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Support/Json.hpp"

using namespace kestrune;

namespace {

std::size_t depth(const Json& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const auto& element : value)
            deepest = std::max(deepest, depth(element));
    return value.is_structured() ? deepest + 1 : 0;
}

void checkRoundTrips(const Json& value) {
    FUZZ_CHECK(depth(value) <= maxJsonDepth);
    FUZZ_CHECK(parseJson(encodeJsonLine(value)) == value);
    FUZZ_CHECK(parseJson(encodeJsonPretty(value)) == value);
    AnyCodable any = AnyCodable::fromJson(value);
    FUZZ_CHECK(AnyCodable::fromJson(toJson(any)) == any);
    FUZZ_CHECK(AnyCodable::fromJsonValue(value) == any);
    FUZZ_CHECK(std::hash<AnyCodable>{}(AnyCodable::fromJson(toJson(any))) == std::hash<AnyCodable>{}(any));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto lenient = parseJson(text);
    if (lenient)
        checkRoundTrips(*lenient);
    try {
        Json reply = parseJsonReply(text);
        FUZZ_CHECK(lenient.has_value());
        checkRoundTrips(reply);
    } catch (const JsonReplyError&) {
    }
    return 0;
}
