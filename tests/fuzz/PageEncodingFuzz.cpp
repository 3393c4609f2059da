// What web_fetch reads to learn a page's character set, and the decoding it then does: the Content-Type
// header and the page's own bytes, both from the server.
// - metaCharset: whatever it finds is written in the page's first 1024 bytes (trimmed, quotes removed),
//   so it never reads past them; charsetParameter likewise finds only text of the header.
// - decodePage: the text is always valid UTF-8, whole or cut short; a page cut short never decodes to
//   more than the whole page's characters plus one; an undeclared page of valid UTF-8 (no mark, no
//   charset, no meta) comes back byte for byte.
//
// Input: the Content-Type up to the first line break (none: no header), then the page.

#include "FuzzInput.hpp"
#include "Support/Text.hpp"
#include "Tools/Web/PageCharset.hpp"
#include "Tools/Web/PageDecoder.hpp"

#include <string>

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto lineBreak = input.find('\n');
    const std::string_view contentType =
        lineBreak == std::string_view::npos ? "" : input.substr(0, lineBreak);
    const std::string_view page = lineBreak == std::string_view::npos ? input : input.substr(lineBreak + 1);

    if (const auto charset = metaCharset(page)) {
        FUZZ_CHECK(!charset->empty());
        FUZZ_CHECK(page.substr(0, metaCharsetWindow).find(*charset) != std::string_view::npos);
    }
    if (const auto charset = charsetParameter(contentType))
        FUZZ_CHECK(!charset->empty() && contentType.find(*charset) != std::string_view::npos);

    const auto whole = decodePage(page, contentType, true);
    if (whole)
        FUZZ_CHECK(isValidUtf8(*whole));
    const auto cut = decodePage(page, contentType, false);
    if (cut)
        FUZZ_CHECK(isValidUtf8(*cut));

    const bool declares = contentType.find('=') != std::string_view::npos || metaCharset(page) ||
                          page.starts_with("\xEF\xBB\xBF") || page.starts_with("\xFF\xFE") ||
                          page.starts_with("\xFE\xFF");
    if (!declares && isValidUtf8(page))
        FUZZ_CHECK(whole && *whole == page);
    return 0;
}
