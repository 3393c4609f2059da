#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// What a workflow file says: the start of its text and its list items.
struct WorkflowText {
    std::string summary;
    // Never empty: a file without list items is the one step "Run workflow <name>".
    std::vector<std::string> steps;

    bool operator==(const WorkflowText&) const = default;
};

inline constexpr std::size_t workflowSummaryCharacters = 120;

// Reads a workflow file's bytes, whatever they hold. Invalid UTF-8 becomes U+FFFD. Lines end at a line
// feed, a carriage return or both; blank lines are dropped. A line that, trimmed of spaces and tabs,
// begins with "- " or "* " is a step: the rest of it, unchanged. The summary is the first 120 characters
// of the whole text.
WorkflowText parseWorkflowText(std::string_view bytes, std::string_view name);

} // namespace kestrune
