#pragma once

#include "Model/Records/SessionSummary.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A session whose summary.json cannot be read keeps its chat history: the summary is made again from
// that history, so the session is listed and opens, and the damaged file is kept beside it.
namespace SessionSummaryRepair {

inline constexpr std::string_view damagedSuffix = ".damaged";
// Ends the title of a summary made again, until the user renames the session.
inline constexpr std::string_view repairedMark = " (repaired)";

// A title as the lists show it: the text, which may be elided, and the repaired mark that ends it
// without its leading space (empty for none), which is shown whole beside it.
struct MarkedTitle {
    std::string text;
    std::string mark;
};
MarkedTitle markedTitle(std::string_view title);

// The summary of the session in `folder` (`sessions/<project key>/<id>`) from its chat history: the
// title from its first prompt, marked repaired; the workspace from the project key; the model the
// history last used, else `modelId`; the dates from the history's lines (a line without a date counts
// as written when the file last was). None when the
// history holds no prompt, or the folder names no session or workspace (a shortened project key).
std::optional<SessionSummary> fromHistory(const std::filesystem::path& folder, const std::string& modelId);

// Moves the summary file in `folder` aside as summary.json.damaged ("-2", "-3"… added when taken) and
// writes `summary` in its place. Throws the file error.
void replaceDamaged(const std::filesystem::path& folder, const SessionSummary& summary);

} // namespace SessionSummaryRepair

} // namespace kestrune
