#pragma once

#include "Model/Configuration/ZoriPaths.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// One finished summary per source hash in the agent home's cache/rules-summaries/<hash>.md, so the
// same rules files are summarised once. Blocking file calls: workers only.

// The trimmed summary; nullopt when the file is missing, unreadable, not UTF-8 or blank.
std::optional<std::string> loadCachedRulesSummary(const ZoriPaths& paths, std::string_view hash);

// Creates the folder, then writes `summary` atomically; a failure only means the next showing of
// these files asks the model again, so it is not reported.
void saveCachedRulesSummary(const ZoriPaths& paths, std::string_view summary, std::string_view hash);

} // namespace kestrune
