// Files and answers the tools read that other programs write: workflow files, an image service's
// answer, a schedule interval the model names.
// - parseWorkflowText: at least one step, every step and the summary valid UTF-8, the summary at most
//   120 characters; a text holding no line break reads the same with CR LF appended.
// - parseImageAnswer and parseScheduleInterval: no crash; an interval is above zero and at most a year.
//
// Input: the bytes, read as each of the three.

#include "FuzzInput.hpp"
#include "Support/Text.hpp"
#include "Tools/Media/ImageAnswer.hpp"
#include "Tools/Scheduler/ScheduleInterval.hpp"
#include "Tools/Workflows/WorkflowText.hpp"

#include <chrono>
#include <string>

using namespace kestrune;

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
    return 0;
}
