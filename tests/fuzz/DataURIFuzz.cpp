// Data URIs from model text and pastes: the decoder never crashes, percent-decoded bytes are UTF-8,
// and a Base64 payload re-encoded and wrapped again decodes to the same bytes.
//
// Input: the whole text is the URI.

#include "FuzzInput.hpp"
#include "RichText/ImageSources.hpp"
#include "Support/Base64.hpp"
#include "Support/Text.hpp"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> bytes = dataURIBytes(text);
    if (bytes) {
        FUZZ_CHECK(text.starts_with("data:"));
        FUZZ_CHECK(bytes->size() <= text.size());
        std::string again = "data:;base64," + base64Encode(*bytes);
        FUZZ_CHECK(dataURIBytes(again) == bytes);
    }
    std::string wrapped = "data:,";
    wrapped.append(text);
    std::optional<std::string> plain = dataURIBytes(wrapped);
    if (plain)
        FUZZ_CHECK(isValidUtf8(*plain));
    return 0;
}
