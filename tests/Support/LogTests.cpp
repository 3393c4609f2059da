/*
 * Captures standard error to fix the exact line logError writes; an empty message still keeps its
 * prefix and space.
 */
#include "Support/Log.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

TEST(Log, ErrorLineHasTheTagAndEndsWithOneLineFeed) {
    ::testing::internal::CaptureStderr();
    logError("token refresh failed: 401", "auth");
    logError("", "billing");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Kestrune:auth:error] token refresh failed: 401\n[Kestrune:billing:error] \n");
}
