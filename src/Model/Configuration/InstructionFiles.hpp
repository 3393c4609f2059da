#pragma once

#include <array>
#include <string_view>

namespace kestrune {

// The names of an agent instruction file, tried in this order in the workspace folder and each folder
// above it; at most one file per folder is taken.
inline constexpr std::array<std::string_view, 4> instructionFileNames{"AGENTS.md", "Agents.md", "Claude.md",
                                                                      "CLAUDE.md"};

} // namespace kestrune
