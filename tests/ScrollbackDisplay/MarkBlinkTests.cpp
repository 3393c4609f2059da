#include "ScrollbackDisplay/MarkBlink.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

Date afterReference(double seconds) {
    return dateFromSeconds(978'307'200.0 + seconds);
}

TEST(MarkBlink, PhaseFollowsTheClockAtEachRate) {
    EXPECT_EQ(MarkBlink::opacity(afterReference(0), MarkBlink::statusRate), 1.0);
    // 0.5 s at 1.8 is phase 0, 0.6 s is phase 1, 1.2 s is phase 2.
    EXPECT_EQ(MarkBlink::opacity(afterReference(0.5), MarkBlink::statusRate), 1.0);
    EXPECT_EQ(MarkBlink::opacity(afterReference(0.6), MarkBlink::statusRate), MarkBlink::dimmedOpacity);
    EXPECT_EQ(MarkBlink::opacity(afterReference(1.2), MarkBlink::statusRate), 1.0);
    // 0.75 s at 1.4 is phase 1.
    EXPECT_EQ(MarkBlink::opacity(afterReference(0.75), MarkBlink::thinkingRate), MarkBlink::dimmedOpacity);
    EXPECT_EQ(MarkBlink::opacity(afterReference(1.5), MarkBlink::thinkingRate), 1.0);
}

TEST(MarkBlink, TodayBlinksLikeTheReferenceDay) {
    // 800,000,000 s after the reference: phase 1,440,000,000 at 1.8, even.
    EXPECT_EQ(MarkBlink::opacity(afterReference(800'000'000.0), MarkBlink::statusRate), 1.0);
    EXPECT_EQ(MarkBlink::opacity(afterReference(800'000'000.6), MarkBlink::statusRate),
              MarkBlink::dimmedOpacity);
}

} // namespace
} // namespace kestrune
