// The end-of-turn notification's words from a model reply and a session title, both any bytes.
// - Every text comes back as valid UTF-8 on one line (no line feed, no carriage return).
// - The title is never empty and at most 48 characters; the preview at most 160.
// - The first sentence of a text is no longer than the text trimmed, plus the "." it may add.
// - The table-line test never fails; a line with two bars is a table line.
//
// Input: the title up to the first NUL byte, then the reply.

#include "Engine/Publishing/TurnNotificationText.hpp"
#include "FuzzInput.hpp"
#include "Support/Text.hpp"

#include <algorithm>

using namespace kestrune;
using namespace kestrune::TurnNotificationText;

namespace {

bool oneLine(const std::string& text) {
    return isValidUtf8(text) && text.find('\n') == std::string::npos && text.find('\r') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view title = input.substr(0, split);
    const std::string_view reply = split == std::string_view::npos ? input : input.substr(split + 1);

    const std::string cleanedTitle = cleanTitle(title);
    FUZZ_CHECK(oneLine(cleanedTitle) && !cleanedTitle.empty() && graphemeCount(cleanedTitle) <= 48);

    const std::string stripped = stripMarkdown(reply);
    FUZZ_CHECK(oneLine(stripped));
    FUZZ_CHECK(isValidUtf8(stripInlineMarkdown(reply)));

    const std::string preview = previewText(reply);
    FUZZ_CHECK(oneLine(preview) && graphemeCount(preview) <= 160);

    const std::string sentence = firstSentence(stripped);
    FUZZ_CHECK(isValidUtf8(sentence) && sentence.size() <= trimmed(stripped).size() + 1);

    const std::string line = trimmedSpaces(sanitizeUtf8(reply.substr(0, reply.find('\n'))));
    if (std::count(line.begin(), line.end(), '|') >= 2) {
        FUZZ_CHECK(isTableLine(line));
    }
    return 0;
}
