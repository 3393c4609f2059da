// The title rules shared by the session list, the session screen and the turn notifications.
#include "Model/Records/SessionSummary.hpp"

#include "Support/Text.hpp"

namespace kestrune {

namespace {

constexpr std::string_view ellipsis = "…";
// How SessionSummaryRepair ends the title of a summary made again; shortening keeps it.
constexpr std::string_view repairedTitleMark = " (repaired)";

// The text before the first sentence end (".", "!", "?" or a line feed), trimmed; none when the
// text has no sentence end.
std::optional<std::string> firstSentence(std::string_view text) {
    std::size_t end = text.find_first_of(".!?\n");
    if (end == std::string_view::npos)
        return std::nullopt;
    return trimmed(text.substr(0, end));
}

std::string cutWithEllipsis(std::string_view text, std::size_t count) {
    return trimmedSpaces(graphemePrefix(text, count)) + std::string(ellipsis);
}

} // namespace

std::string SessionSummary::normalizedTitle(std::string_view text) {
    // Cutting and capitalising work on whole characters, so a broken byte becomes one first.
    std::string result = replacingAll(sanitizeUtf8(text), "\r\n", "\n");
    result = replacingAll(result, "\r", "\n");
    result = replacingAll(result, "\n", " ");
    result = replacingAll(result, "\t", " ");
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
    if (title.size() > repairedTitleMark.size() && title.ends_with(repairedTitleMark)) {
        SessionSummary unmarked;
        unmarked.generatedTitle = title.substr(0, title.size() - repairedTitleMark.size());
        return unmarked.shortTitle() + std::string(repairedTitleMark);
    }
    if (title == untitledSessionTitle || graphemeCount(title) < 43)
        return title;
    if (auto sentence = firstSentence(title)) {
        std::size_t length = graphemeCount(*sentence);
        if (length >= 8 && length <= 48)
            return *sentence;
    }
    return cutWithEllipsis(title, 40);
}

std::string SessionSummary::titleFromPrompt(std::string_view prompt) {
    std::string title = normalizedTitle(prompt);
    if (auto sentence = firstSentence(title); sentence && graphemeCount(*sentence) >= 6)
        title = *sentence;
    if (graphemeCount(title) > 56)
        title = cutWithEllipsis(title, 54);
    std::string first = graphemePrefix(title, 1);
    return uppercased(first) + title.substr(first.size());
}

} // namespace kestrune
