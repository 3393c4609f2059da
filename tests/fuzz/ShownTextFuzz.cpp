// Text the user decides on (a command, a path, a URL from a model's call) as a sheet shows it: whatever
// the bytes, every character outside ASCII in the shown form stands inside a mark ("⟦…⟧") or is drawn
// as its code point ("⟨U+…⟩"), the one-line form's own line break sign aside; the shown form is valid
// UTF-8; and the list of the text's characters outside ASCII names each distinct one once, the first
// few, counting the rest.
//
// Input: the text.

#include "FuzzInput.hpp"
#include "Support/ShownText.hpp"
#include "Support/Text.hpp"

#include <unicode/utf8.h>

#include <set>
#include <string>

using namespace kestrune;

namespace {

constexpr std::size_t listed = 8;

// Whether every character outside ASCII stands inside "⟦…⟧" or "⟨…⟩", but `ours` (the one-line form's
// line break sign, which the text's own is drawn as its code point).
bool everyOutsideAsciiMarked(const std::string& shown, UChar32 ours = -1) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(shown.data());
    const auto size = static_cast<std::int32_t>(shown.size());
    UChar32 closing = -1;
    for (std::int32_t i = 0; i < size;) {
        UChar32 c;
        U8_NEXT(data, i, size, c);
        if (c < 0)
            return false;
        if (closing >= 0)
            closing = c == closing ? -1 : closing;
        else if (c == 0x27E8 || c == 0x27E6)
            closing = c + 1;
        else if (c >= 0x80 && c != ours)
            return false;
    }
    return closing < 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(everyOutsideAsciiMarked(shownForDecision(text).text));
    FUZZ_CHECK(everyOutsideAsciiMarked(shownOnOneLine(text), 0x21B5));

    const NamedCharacters named = charactersOutsideAscii(text, listed);
    std::set<std::string> codePoints;
    for (const NamedCharacter& character : named.first) {
        FUZZ_CHECK(!character.name.empty() && character.codePoint.starts_with("U+"));
        FUZZ_CHECK(codePoints.insert(character.codePoint).second);
    }
    FUZZ_CHECK(named.first.size() <= listed && (named.more == 0 || named.first.size() == listed));
    return 0;
}
