#pragma once

#include "Model/Records/ScrollbackEntry.hpp"

#include <optional>

namespace kestrune {

// Under which verb a folded card is counted.
namespace VerbGroupKind {

enum class Kind { file, search, dir, web, memory, subagent, other };

// None for a card that never joins a group (edits, commands, todos, plans, MCP calls, every non-tool
// card but subagents). Tools are told apart by substrings of their lower-cased name, or title when nameless.
std::optional<Kind> classify(const ScrollbackEntry& entry);

} // namespace VerbGroupKind

} // namespace kestrune
