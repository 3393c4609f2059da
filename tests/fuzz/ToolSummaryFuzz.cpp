// A tool card's body, which holds whatever the model and the tool wrote: the one-line summary of the
// card (summaryLine), the summary of its arguments (argumentSummary) and shortPath.
// - A summary is never empty and never longer than 96 characters; valid UTF-8 in gives valid UTF-8 out.
// - Arguments that give a summary give the card's summary when no separator line cuts the body.
// - A short path is a part of the text it shortens.
//
// Input: the body.

#include "FuzzInput.hpp"
#include "ScrollbackDisplay/ToolCardText.hpp"
#include "Support/Text.hpp"

using namespace kestrune;

namespace {

void checkSummary(const std::optional<std::string>& summary, std::string_view body) {
    if (!summary)
        return;
    FUZZ_CHECK(!summary->empty());
    FUZZ_CHECK(graphemeCount(*summary) <= 96);
    FUZZ_CHECK(!isValidUtf8(body) || isValidUtf8(*summary));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> line = summaryLine(body);
    const std::optional<std::string> arguments = argumentSummary(body);
    checkSummary(line, body);
    checkSummary(arguments, body);
    if (arguments && body.find("\n\u2014") == std::string_view::npos)
        FUZZ_CHECK(line == arguments);
    FUZZ_CHECK(body.find(shortPath(body)) != std::string_view::npos);
    return 0;
}
