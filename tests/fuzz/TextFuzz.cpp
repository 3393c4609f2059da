// Text helpers fed bytes from anywhere.
// - Graphemes: a prefix and the matching suffix put together give the (sanitised) text back; counts
//   past the end, SIZE_MAX among them, give the whole text.
// - Case mapping, sanitising and trimming give valid UTF-8; sanitising leaves valid text alone.
// - Dates: what the reader takes formats back into text that reads as the same instant.
// - Base64: what is encoded decodes back; the two decoders agree on what they both take.
//
// Input: the text, then (from the end) a character count.

#include "FuzzInput.hpp"
#include "Support/Base64.hpp"
#include "Support/Dates.hpp"
#include "Support/Text.hpp"

#include <fuzzer/FuzzedDataProvider.h>

using namespace kestrune;

namespace {

void checkGraphemes(std::string_view text, std::size_t count) {
    const std::string clean = sanitizeUtf8(text);
    const std::size_t total = graphemeCount(text);
    FUZZ_CHECK(graphemeCount(clean) == total);
    for (std::size_t cut : {count % (total + 1), total, total + 1, SIZE_MAX - 1, SIZE_MAX}) {
        std::string prefix = graphemePrefix(text, cut);
        std::string suffix = graphemeSuffix(text, cut);
        std::size_t kept = std::min(cut, total);
        FUZZ_CHECK(graphemeCount(prefix) == kept && graphemeCount(suffix) == kept);
        FUZZ_CHECK(clean.starts_with(prefix) && clean.ends_with(suffix));
        FUZZ_CHECK(prefix + graphemeSuffix(text, total - kept) == clean);
    }
}

void checkCaseAndCleaning(std::string_view text) {
    const std::string clean = sanitizeUtf8(text);
    FUZZ_CHECK(isValidUtf8(clean));
    FUZZ_CHECK(isValidUtf8(text) == (clean == text));
    FUZZ_CHECK(isValidUtf8(lowercased(text)) && isValidUtf8(uppercased(text)));
    // Trimming cuts only at whole characters of valid text.
    if (isValidUtf8(text))
        FUZZ_CHECK(isValidUtf8(trimmed(text)) && isValidUtf8(trimmedSpaces(text)));
}

void checkDate(std::string_view text) {
    auto date = parseIsoDate(text);
    if (!date)
        return;
    std::string written = formatIsoDate(*date);
    FUZZ_CHECK(written.size() == 24);
    FUZZ_CHECK(parseIsoDate(written) == date);
}

void checkBase64(std::string_view bytes) {
    std::string encoded = base64UrlEncode(bytes);
    FUZZ_CHECK(base64UrlDecode(encoded) == std::string(bytes));
    if (auto standard = base64Decode(bytes)) {
        std::string url(bytes);
        for (char& c : url)
            c = c == '+' ? '-' : c == '/' ? '_' : c;
        FUZZ_CHECK(base64UrlDecode(url) == standard);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    auto count = input.ConsumeIntegral<std::size_t>();
    std::string text = input.ConsumeRemainingBytesAsString();
    checkGraphemes(text, count);
    checkCaseAndCleaning(text);
    checkDate(text);
    checkBase64(text);
    return 0;
}
