#pragma once

#include <cstdint>
#include <string_view>

namespace kestrune {

// How many tokens a model can take, and how far automatic compaction shrinks a conversation. No
// tokenizer is asked: the windows are known per model family.
namespace ModelContextWindow {

inline constexpr std::int64_t largeWindow = 500'000;
inline constexpr std::int64_t mediumWindow = 131'072;
inline constexpr std::int64_t defaultWindow = 128'000;
inline constexpr std::int64_t smallestOutputReserve = 4'096;
inline constexpr std::int64_t fixedReserve = 6'000;
inline constexpr std::int64_t usableFloor = 8'000;
inline constexpr std::int64_t targetFloor = 4'000;
inline constexpr std::int64_t smallestPercent = 50;
inline constexpr std::int64_t largestPercent = 95;

// By substring of the lower-cased id: "zori-4" and "zori-build" 500,000; "zori-3" and "zori-2"
// 131,072; anything else 128,000.
std::int64_t tokens(std::string_view modelId);

// Tokens held back for the reply: the larger of the output limit and 4,096, plus 6,000.
std::int64_t reservedTokens(std::int64_t maxOutputTokens);

// The size automatic compaction aims for: the window less the reserve (at least 8,000), times the
// percent clamped to 50...95; 4,000 when that product is below 400,000.
std::int64_t autoCompactTarget(std::string_view modelId, std::int64_t maxOutputTokens, std::int64_t percent);

} // namespace ModelContextWindow

} // namespace kestrune
