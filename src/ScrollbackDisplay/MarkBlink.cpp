/*
 * Turns a clock time into one of two opacities, keeping no state between calls.
 */
#include "ScrollbackDisplay/MarkBlink.hpp"

#include <cmath>

namespace kestrune::MarkBlink {

namespace {

// 2001-01-01 00:00 UTC, the blink's reference moment.
constexpr double referenceSecondsSinceEpoch = 978'307'200.0;

} // namespace

double opacity(Date now, double rate) {
    // At rate 1.8, 1 second gives 1.8, cut to the odd 1: dimmed; 1.2 seconds give 2.16, cut to 2:
    // full.
    const double phase = std::trunc((secondsSinceEpoch(now) - referenceSecondsSinceEpoch) * rate);
    return std::fmod(phase, 2.0) == 0.0 ? 1.0 : dimmedOpacity;
}

} // namespace kestrune::MarkBlink
