#include "Support/Log.hpp"

#include <gtest/gtest.h>

using namespace kestrune;

TEST(Log, ErrorLineHasTheTagAndEndsWithOneLineFeed) {
    ::testing::internal::CaptureStdout();
    logError("token refresh failed: 401", "auth");
    logError("", "billing");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[Kestrune:auth:error] token refresh failed: 401\n[Kestrune:billing:error] \n");
}
