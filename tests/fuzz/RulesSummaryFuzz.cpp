// The inspector's rules summary texts, made from rules files and model answers nobody controls: the
// model's input (rulesSummaryInput), the files' teaser (rulesTeaser) and the answer's teaser
// (summaryTeaser).
// - The input never exceeds its 12000-character budget and the 2-character cut marker.
// - A teaser is never longer than its maximum; the answer's is one line; valid UTF-8 in gives valid
//   UTF-8 out.
//
// Input: rules file bodies separated by NUL bytes; the whole input is also read as an answer.

#include "FuzzInput.hpp"
#include "Support/Text.hpp"
#include "UI/Inspector/RulesSummaryText.hpp"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool valid = isValidUtf8(bytes);

    AgentsFiles files;
    std::size_t start = 0;
    while (start <= bytes.size() && files.size() < 16) {
        const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
        const std::string body = sanitizeUtf8(bytes.substr(start, end - start));
        files.push_back({"/w/" + std::to_string(files.size()) + "/AGENTS.md", body, files.empty(),
                         files.empty() ? "Global" : std::to_string(files.size())});
        start = end + 1;
    }
    const std::string input = rulesSummaryInput(files);
    FUZZ_CHECK(graphemeCount(input) <= rulesInputBudget + 2);
    FUZZ_CHECK(isValidUtf8(input));
    const std::string teaser = rulesTeaser(files, 120);
    FUZZ_CHECK(!teaser.empty() && graphemeCount(teaser) <= 120);
    FUZZ_CHECK(isValidUtf8(teaser));

    const std::string answer = summaryTeaser(bytes, 140);
    FUZZ_CHECK(graphemeCount(answer) <= 140);
    FUZZ_CHECK(answer.find('\n') == std::string::npos);
    FUZZ_CHECK(!valid || isValidUtf8(answer));
    FUZZ_CHECK(rulesSummarySourceHash(files).size() == 64);
    return 0;
}
