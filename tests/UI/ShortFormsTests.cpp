/*
 * Pins the short texts for paths, ages and token counts through tables of input and expected
 * output. The rows sit mostly on either side of a limit, or at values a 64-bit integer or a double
 * handles badly. The token table is shared by two tests, one of which runs it again under a locale
 * with a decimal comma.
 */
#include "UI/Shared/Formatting/ShortForms.hpp"
#include "support/CommaDecimalLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrune {
namespace {

TEST(ShortForms, abbreviatedPathWritesHomeAsTilde) {
    // The home folder matches only as whole path components, so a longer folder name that merely
    // starts with it is left alone. A trailing slash is kept, and an empty path reads as home.
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"", "~"},
        {"/home/ana", "~"},
        {"/home/ana/src", "~/src"},
        {"/home/ana/src/app/", "~/src/app/"},
        {"/home/anastasia", "/home/anastasia"},
        {"/home/anastasia/src", "/home/anastasia/src"},
        {"/srv/app", "/srv/app"},
        {"relative/path", "relative/path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(abbreviatedPath(c.path, "/home/ana"), c.expected) << c.path;
    }
}

// An empty string is a prefix of any path, so without its own rule an empty home would put a tilde
// before "/srv/app".
TEST(ShortForms, anEmptyHomeAbbreviatesNothing) {
    EXPECT_EQ(abbreviatedPath("/srv/app", ""), "/srv/app");
    EXPECT_EQ(abbreviatedPath("", ""), "~");
}

TEST(ShortForms, relativeAgeBands) {
    // Units are cut off, not rounded: 90 s is still "1m ago". A band may start before its unit is
    // full and then shows 1, as with 45 s or 360 days. Negative, non-finite and too large values,
    // from 2 to the power 63 on, read "just now".
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {0, "just now"},
        {44, "just now"},
        {44.9, "just now"},
        {45, "1m ago"},
        {89, "1m ago"},
        {90, "1m ago"},
        {120, "2m ago"},
        {3599, "59m ago"},
        {3600, "1h ago"},
        {86399, "23h ago"},
        {86400, "1d ago"},
        {604799, "6d ago"},
        {604800, "1w ago"},
        {3023999, "4w ago"},
        {35 * 86400.0, "1mo ago"},
        {31103999, "11mo ago"},
        {360 * 86400.0, "1y ago"},
        {31535999, "1y ago"},
        {2 * 365 * 86400.0, "2y ago"},
        {-600, "just now"},
        {-1e300, "just now"},
        {1e300, "just now"},
        {std::nan(""), "just now"},
        {std::numeric_limits<double>::infinity(), "just now"},
        {-std::numeric_limits<double>::infinity(), "just now"},
        {9223372036854775808.0, "just now"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relativeAgeLabel(c.seconds), c.expected) << c.seconds;
    }
}

TEST(ShortForms, relativeAgeOfDatesCountsWholeSecondsBack) {
    const Date now = dateFromSeconds(1'800'000'000);
    EXPECT_EQ(relativeAgeLabel(now - std::chrono::milliseconds(44'999), now), "just now");
    EXPECT_EQ(relativeAgeLabel(now - std::chrono::seconds(45), now), "1m ago");
    EXPECT_EQ(relativeAgeLabel(now + std::chrono::minutes(10), now), "just now");
    // Instants further apart than the 64-bit milliseconds hold: no overflow, no crash.
    const Date far{std::chrono::milliseconds(std::numeric_limits<std::int64_t>::max())};
    const Date early{std::chrono::milliseconds(std::numeric_limits<std::int64_t>::min())};
    // The gap is 2 to the power 64 minus 1 milliseconds, about 1.845e16 seconds. Divided by
    // 31,536,000 seconds per 365-day year, that gives 584942417 whole years.
    EXPECT_EQ(relativeAgeLabel(early, far), "584942417y ago");
    EXPECT_EQ(relativeAgeLabel(far, early), "just now");
}

// The unit and the number of decimals are chosen before rounding, so 999,999 gives "1000k" and
// 9,999,999 gives "10.0M". Negative counts are written out in full.
const struct TokenCountCase {
    std::int64_t count;
    const char* expected;
} tokenCountCases[] = {
    {-5, "-5"},
    {0, "0"},
    {999, "999"},
    {1000, "1.0k"},
    {12'500, "12.5k"},
    {99'949, "99.9k"},
    {150'000, "150k"},
    {999'999, "1000k"},
    {1'000'000, "1.0M"},
    {2'000'000, "2.0M"},
    {9'999'999, "10.0M"},
    {12'000'000, "12M"},
    {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    {std::numeric_limits<std::int64_t>::max(), "9223372036855M"},
};

TEST(ShortForms, tokenCountShort) {
    for (const auto& c : tokenCountCases) {
        EXPECT_EQ(tokenCountShort(c.count), c.expected) << c.count;
    }
}

// The app runs under the user's locale, which Qt sets for the process.
TEST(ShortForms, tokenCountShortKeepsThePointUnderACommaLocale) {
    testkit::CommaDecimalLocale german;
    // Stops the test when the locale is not installed. The loop would otherwise pass under a point
    // locale and prove nothing.
    ASSERT_TRUE(german.active()) << "localedef (package locales) makes the German locale";
    for (const auto& c : tokenCountCases) {
        EXPECT_EQ(tokenCountShort(c.count), c.expected) << c.count;
    }
}

} // namespace
} // namespace kestrune
