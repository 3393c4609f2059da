#include "Tools/Workflows/WorkflowText.hpp"

#include "Support/Text.hpp"

namespace kestrune {

WorkflowText parseWorkflowText(std::string_view bytes, std::string_view name) {
    const std::string text = sanitizeUtf8(bytes);
    WorkflowText parsed{graphemePrefix(text, workflowSummaryCharacters), {}};
    // A file saved with carriage returns must list the same steps as one saved with line feeds.
    const std::string unified = replacingAll(text, "\r", "\n");
    for (std::string_view line : splitDroppingEmpty(unified, '\n')) {
        std::string item = trimmedSpaces(line);
        if (startsWith(item, "- ") || startsWith(item, "* "))
            parsed.steps.push_back(item.substr(2));
    }
    if (parsed.steps.empty())
        parsed.steps.push_back("Run workflow " + std::string(name));
    return parsed;
}

} // namespace kestrune
