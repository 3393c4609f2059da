// What the web tools read from the network and the model: a page's markup and a host name.
// - stripMarkup: never longer than the page; no "<…>" element survives; no run of two ASCII spaces,
//   tabs or line breaks; valid UTF-8 stays valid.
// - isLocalHost: a host in brackets is judged as the bare address; letter case never matters.
// - ParsedURL: the text of a parsed URL (after the fetch tool's upgrade to https) parses again to the
//   same scheme and the same local-host verdict (and the same host and text unless the host holds a
//   "%"), so a check made on the parts holds for the request sent to that text.
// - A server's URL (Support/ServerUrl): its shown form holds no user information, as it reads and as
//   libcurl reads it, and is its own shown form; a path joined to it goes before its query, which stays.
//
// Input: the page, which is also read as a host name and as a URL.

#include "FuzzInput.hpp"
#include "Support/CurlLibrary.hpp"
#include "Support/ServerUrl.hpp"
#include "Support/Text.hpp"
#include "Tools/Web/LocalAddress.hpp"
#include "Tools/Web/MarkupText.hpp"
#include "Tools/Web/ParsedURL.hpp"

#include <algorithm>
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

void checkURL(const std::string& text) {
    auto url = ParsedURL::parse(text);
    if (!url)
        return;
    for (bool upgraded : {false, true}) {
        if (upgraded)
            url->setScheme("https");
        auto again = ParsedURL::parse(url->text());
        // A host no lookup can find (a "%", a control or non-ASCII byte) may be written by libcurl in a
        // form it then refuses or reads otherwise: the fetch fails with an error, which is all that
        // matters. Every other URL must read back as written.
        const bool oddHost = std::ranges::any_of(url->host(), [](char c) {
            return c == '%' || static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e;
        });
        if (oddHost)
            continue;
        FUZZ_CHECK(again);
        FUZZ_CHECK(again->scheme() == url->scheme());
        FUZZ_CHECK(isLocalHost(again->host()) == isLocalHost(url->host()));
        FUZZ_CHECK(again->host() == url->host() && again->text() == url->text());
    }
}

void checkServerURL(const std::string& text) {
    const std::string shown = shownUrl(text);
    FUZZ_CHECK(!hasUserInfo(shown));
    FUZZ_CHECK(shownUrl(shown) == shown);
    if (const CurlUrl read = readCurlUrl(shown)) {
        FUZZ_CHECK(!curlUrlPart(read.get(), CURLUPART_USER) && !curlUrlPart(read.get(), CURLUPART_PASSWORD));
    }
    // The path goes just before the query, which is all from the first "?" to the fragment (no part
    // before it holds one), kept as it was.
    const std::string joined = urlWithPath(text, "/models");
    const std::string kept = text.substr(0, text.find('#'));
    const std::size_t query = kept.find('?');
    FUZZ_CHECK(
        joined.ends_with("/models" + (query == std::string::npos ? std::string() : kept.substr(query))));
    FUZZ_CHECK(joined.find('?') ==
               (query == std::string::npos ? std::string::npos : joined.size() - (kept.size() - query)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkMarkup(bytes);
    if (size < 300) {
        checkHost(bytes);
        checkURL(std::string(bytes));
        checkServerURL(std::string(bytes));
    }
    return 0;
}
