// The title of an error page a server or a proxy sent, quoted in what the user reads.
// - Any bytes read without fault; a title found is valid UTF-8 on one line, without white space at its
//   ends, and within its length.
// - Nothing in it acts instead of being seen: no C0 or C1 control, no bidi control or isolate, no
//   zero-width character.
// - The same title text reads the same wherever the title stands: alone, or in a page's head with
//   another title after it.
//
// Input: the page, which is also read as the text of a title.

#include "FuzzInput.hpp"
#include "Model/Vendor/PageTitle.hpp"
#include "Support/Text.hpp"

#include <string>

using namespace kestrune;

namespace {

bool holdsActingCharacter(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        const std::string_view rest = text.substr(at);
        // C1 controls (C2 80 to C2 9F), bidi marks, embeddings, isolates and zero-width characters.
        if (byte == 0xC2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) <= 0x9F)
            return true;
        for (const std::string_view acting :
             {"\u200B", "\u200C", "\u200D", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D",
              "\u202E", "\u2066", "\u2067", "\u2068", "\u2069", "\uFEFF"})
            if (rest.starts_with(acting))
                return true;
    }
    return false;
}

void checkTitle(std::string_view page) {
    const std::optional<std::string> title = webPageTitle(page);
    if (!title)
        return;
    FUZZ_CHECK(!title->empty() && isValidUtf8(*title));
    FUZZ_CHECK(trimmed(*title) == *title);
    FUZZ_CHECK(!holdsActingCharacter(*title));
    FUZZ_CHECK(!holdsMoreGraphemesThan(*title, pageTitleCharacters));
}

void checkPlacement(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    if (folded.find("</title") != std::string::npos)
        return;
    const std::string alone = "<title>" + std::string(text) + "</title>";
    const std::string inHead = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + alone +
                               "<title>other</title></head><body></body></html>";
    FUZZ_CHECK(webPageTitle(alone) == webPageTitle(inHead));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    checkTitle(page);
    if (size < 4096)
        checkPlacement(page);
    return 0;
}
