// What the web tools read from the network and the model: a page's markup and a host name.
// - stripMarkup: never longer than the page; no "<…>" element survives; no run of two ASCII spaces,
//   tabs or line breaks; valid UTF-8 stays valid.
// - isLocalHost: a host in brackets is judged as the bare address; letter case never matters.
//
// Input: the page, which is also read as a host name.

#include "FuzzInput.hpp"
#include "Support/Text.hpp"
#include "Tools/Web/LocalAddress.hpp"
#include "Tools/Web/MarkupText.hpp"

#include <string>

using namespace kestrune;

namespace {

void checkMarkup(std::string_view page) {
    std::string text = stripMarkup(page);
    FUZZ_CHECK(text.size() <= page.size());
    FUZZ_CHECK(text.find("  ") == std::string::npos && text.find('\n') == std::string::npos &&
               text.find('\t') == std::string::npos);
    std::size_t open = text.find('<');
    while (open != std::string::npos) {
        std::size_t close = text.find('>', open + 1);
        FUZZ_CHECK(close == std::string::npos || close == open + 1 || text.find('<', open + 1) < close);
        open = text.find('<', open + 1);
    }
    if (isValidUtf8(page))
        FUZZ_CHECK(isValidUtf8(text));
}

void checkHost(std::string_view host) {
    bool local = isLocalHost(host);
    FUZZ_CHECK(isLocalHost(uppercased(host)) == local || !isValidUtf8(host));
    if (host.find_first_of("[]") == std::string_view::npos && host.find(':') != std::string_view::npos)
        FUZZ_CHECK(isLocalHost("[" + std::string(host) + "]") == local);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkMarkup(bytes);
    if (size < 300)
        checkHost(bytes);
    return 0;
}
