#pragma once

#include "Support/Dates.hpp"

namespace kestrune {

// Blinking marks switch between full and dimmed opacity at a fixed rate, all in step because the phase
// comes from the clock rather than from when each mark appeared.
namespace MarkBlink {

// Status marks of running tool, subagent and group cards.
inline constexpr double statusRate = 1.8;
inline constexpr double statusIntervalSeconds = 0.55;
// The dot of streaming reasoning.
inline constexpr double thinkingRate = 1.4;
inline constexpr double thinkingIntervalSeconds = 0.7;

inline constexpr double dimmedOpacity = 0.35;

// 1 or `dimmedOpacity`, by the parity of the whole part of `rate` times the seconds since 2001-01-01 UTC.
double opacity(Date now, double rate);

} // namespace MarkBlink

} // namespace kestrune
