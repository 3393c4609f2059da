#pragma once

#include "Storage/RewindTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::RewindCard {

inline constexpr std::string_view title = "Rewind";
// Characters of a prompt a rewind point previews.
inline constexpr std::size_t previewCharacters = 240;

// "Rewound to prompt 3 (chat + 1 file)." and its siblings; prompts are shown from 1. The files the
// restore left follow: "… Left alone: made2.txt (a folder stands there now)."
std::string summary(RewindMode mode, std::int64_t targetIndex, std::size_t revertedFiles,
                    const std::vector<std::string>& left);
// "Invalid rewind target (prompt <index as passed>)".
std::string invalidTarget(std::int64_t targetIndex);

} // namespace kestrune::RewindCard
