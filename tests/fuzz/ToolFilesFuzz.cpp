// Files and answers the tools read that other programs write: workflow files, an image service's
// answer, a schedule interval the model names.
// - parseWorkflowText: at least one step, every step and the summary valid UTF-8, the summary at most
//   120 characters; a text holding no line break reads the same with CR LF appended.
// - parseImageAnswer and parseScheduleInterval: no crash; an interval is above zero and at most a year.
// - replaceText (search_replace's matching), on the bytes cut at NULs into file text, text to find and new
//   text: without a CR LF pair in the file, the byte-exact replacement; with one, and no lone CR anywhere,
//   the replacement of the texts with line feeds for line ends.
//
// Input: the bytes, read as each of the four.

#include "FuzzInput.hpp"
#include "Support/Text.hpp"
#include "Tools/Files/TextReplacement.hpp"
#include "Tools/Media/ImageAnswer.hpp"
#include "Tools/Scheduler/ScheduleInterval.hpp"
#include "Tools/Workflows/WorkflowText.hpp"

#include <chrono>
#include <string>

using namespace kestrune;

namespace {

bool hasLoneCarriageReturn(std::string_view text) {
    for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1))
        if (at + 1 == text.size() || text[at + 1] != '\n')
            return true;
    return false;
}

std::string withLineFeeds(std::string_view text) {
    return replacingAll(text, "\r\n", "\n");
}

void checkReplacement(std::string_view bytes) {
    std::size_t first = bytes.find('\0');
    std::size_t second = first == std::string_view::npos ? first : bytes.find('\0', first + 1);
    if (second == std::string_view::npos)
        return;
    std::string_view text = bytes.substr(0, first);
    std::string_view oldText = bytes.substr(first + 1, second - first - 1);
    std::string_view newText = bytes.substr(second + 1);
    TextReplacement replaced = replaceText(text, oldText, newText, true);
    if (replaced.matches == 0 || oldText.empty())
        return;
    if (text.find("\r\n") == std::string_view::npos) {
        FUZZ_CHECK(replaced.text == replacingAll(text, oldText, newText));
    } else if (!hasLoneCarriageReturn(text) && !hasLoneCarriageReturn(newText) &&
               !hasLoneCarriageReturn(oldText)) {
        FUZZ_CHECK(withLineFeeds(replaced.text) ==
                   replacingAll(withLineFeeds(text), withLineFeeds(oldText), withLineFeeds(newText)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    WorkflowText workflow = parseWorkflowText(bytes, "fuzz");
    FUZZ_CHECK(!workflow.steps.empty());
    FUZZ_CHECK(isValidUtf8(workflow.summary) && graphemeCount(workflow.summary) <= workflowSummaryCharacters);
    for (const std::string& step : workflow.steps)
        FUZZ_CHECK(isValidUtf8(step));
    if (bytes.find_first_of("\r\n") == std::string_view::npos)
        FUZZ_CHECK(parseWorkflowText(std::string(bytes) + "\r\n", "fuzz").steps == workflow.steps);

    parseImageAnswer(bytes);

    if (auto interval = parseScheduleInterval(bytes))
        FUZZ_CHECK(*interval > std::chrono::milliseconds::zero() &&
                   *interval <= std::chrono::hours(24 * 366));

    checkReplacement(bytes);
    return 0;
}
