// The title rules shared by the session list, the session screen and the turn notifications.
#include "Model/SessionSummary.hpp"

#include "Support/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kestrune {

namespace {

constexpr std::string_view ellipsis = "…";

// The tab is named apart because Unicode classes it as a control character, like the line breaks,
// which therefore do not match. The no-break space is a space separator and does.
bool isSpace(UChar32 codePoint) {
    return codePoint == '\t' || u_charType(codePoint) == U_SPACE_SEPARATOR;
}

// Trims the tab and the Unicode space separators only; line breaks stay.
std::string trimmedSpaces(std::string_view text) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 codePoint;
        U8_NEXT(data, next, length, codePoint);
        // U8_NEXT gives a negative value for ill-formed bytes; trimming stops there and keeps
        // them.
        if (codePoint < 0 || !isSpace(codePoint))
            break;
        begin = next;
    }
    int32_t end = length;
    // Stops at `begin`, so a text of nothing but spaces comes out empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 codePoint;
        U8_PREV(data, 0, previous, codePoint);
        if (codePoint < 0 || !isSpace(codePoint))
            break;
        end = previous;
    }
    return std::string(text.substr(begin, end - begin));
}

// The text before the first sentence end (".", "!", "?" or a line feed), trimmed; none when the
// text has no sentence end.
std::optional<std::string> firstSentence(std::string_view text) {
    std::size_t end = text.find_first_of(".!?\n");
    if (end == std::string_view::npos)
        return std::nullopt;
    return trimmed(text.substr(0, end));
}

// `count` leaves out the ellipsis, so the result has up to count + 1 graphemes. Trimming the cut
// text avoids a space before the ellipsis.
std::string cutWithEllipsis(std::string_view text, std::size_t count) {
    return trimmedSpaces(graphemePrefix(text, count)) + std::string(ellipsis);
}

} // namespace

// Makes one line of the text: line breaks and tabs become spaces, runs of spaces become one, and
// one leading slash goes. "/fix\n the bug" gives "fix the bug", while "/" alone leaves nothing and
// gives the untitled name.
std::string SessionSummary::normalizedTitle(std::string_view text) {
    std::string result = replacingAll(text, "\r\n", "\n");
    result = replacingAll(result, "\r", "\n");
    result = replacingAll(result, "\n", " ");
    result = replacingAll(result, "\t", " ");
    // One pass only shortens a long run (four spaces become two), hence the repeat.
    while (result.find("  ") != std::string::npos)
        result = replacingAll(result, "  ", " ");
    result = trimmed(result);
    if (result.starts_with('/'))
        result = trimmedSpaces(std::string_view(result).substr(1));
    if (result.empty())
        return std::string(untitledSessionTitle);
    return result;
}

std::string SessionSummary::displayTitle() const {
    if (generatedTitle && !generatedTitle->empty())
        return normalizedTitle(*generatedTitle);
    if (sessionSummary && !sessionSummary->empty())
        return normalizedTitle(*sessionSummary);
    return std::string(untitledSessionTitle);
}

std::string SessionSummary::shortTitle() const {
    std::string title = displayTitle();
    if (title == untitledSessionTitle || graphemeCount(title) < 43)
        return title;
    if (auto sentence = firstSentence(title)) {
        std::size_t length = graphemeCount(*sentence);
        // A title of 60 graphemes whose first sentence has 45 is shown as that sentence. The lower
        // bound turns down a text cut by an early point: "Fix v1.2 ..." would leave "Fix v1", 6
        // graphemes.
        if (length >= 8 && length <= 48)
            return *sentence;
    }
    return cutWithEllipsis(title, 40);
}

std::string SessionSummary::titleFromPrompt(std::string_view prompt) {
    std::string title = normalizedTitle(prompt);
    if (auto sentence = firstSentence(title); sentence && graphemeCount(*sentence) >= 6)
        title = *sentence;
    // Up to 56 graphemes stay whole; longer titles become 54 at most plus the ellipsis.
    if (graphemeCount(title) > 56)
        title = cutWithEllipsis(title, 54);
    std::string first = graphemePrefix(title, 1);
    // The rest starts after the bytes of the original first grapheme, because its upper case may
    // take a different number of bytes.
    return uppercased(first) + title.substr(first.size());
}

} // namespace kestrune
