/*
 * Checks the conversion between instants and ISO 8601 text in both directions, and the clamping of
 * second counts that lie outside the supported years. Most cases read a text and format the result
 * again, so one normalised UTC string shows how fraction, offset and range were handled. Reader
 * and formatter have to agree on the same limits, from year 1 to the end of year 9999.
 */
#include "Support/Dates.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrune;
using namespace std::chrono;

TEST(Dates, WritesUtcWithMilliseconds) {
    Date date = sys_days(year(2026) / 1 / 2) + hours(3) + minutes(4) + seconds(5) + milliseconds(678);
    EXPECT_EQ(formatIsoDate(date), "2026-01-02T03:04:05.678Z");
    EXPECT_EQ(formatIsoDate(Date{}), "1970-01-01T00:00:00.000Z");
}

// Fraction digits count by position, so .6 becomes 600 ms, and digits beyond the third are
// dropped. An offset is subtracted to reach UTC: 05:04:05+02:00 gives 03:04:05, and 23:04:05-04:00
// moves four hours forward into the next day.
TEST(Dates, ReadsWithOrWithoutFractionsAndOffsets) {
    struct Case {
        const char* text;
        const char* normalised;
    } cases[] = {
        {"2026-01-02T03:04:05Z", "2026-01-02T03:04:05.000Z"},
        {"2026-01-02T03:04:05.678Z", "2026-01-02T03:04:05.678Z"},
        {"2026-01-02T03:04:05.6Z", "2026-01-02T03:04:05.600Z"},
        {"2026-01-02T03:04:05.123456Z", "2026-01-02T03:04:05.123Z"},
        {"2026-01-02T05:04:05+02:00", "2026-01-02T03:04:05.000Z"},
        {"2026-01-01T23:04:05-04:00", "2026-01-02T03:04:05.000Z"},
    };
    for (const auto& c : cases) {
        auto parsed = parseIsoDate(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(formatIsoDate(*parsed), c.normalised) << c.text;
    }
}

// Besides plain nonsense, these texts each miss by one detail: no time, month 13, 30 February, no
// zone, a point without digits, or text after the Z.
TEST(Dates, RejectsNonDates) {
    for (const char* text : {"yesterday", "", "2026-01-02", "2026-13-02T03:04:05Z", "2026-02-30T03:04:05Z",
                             "2026-01-02T03:04:05", "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05Zjunk"})
        EXPECT_FALSE(parseIsoDate(text)) << text;
}

// Converting a double that does not fit an integer type is undefined in C++, so the limits must
// apply before the conversion. Huge values and infinity land exactly on the earliest or latest
// date.
TEST(Dates, SecondsFromOutsideSaturateInsteadOfOverflowing) {
    EXPECT_EQ(formatIsoDate(dateFromSeconds(1767323045.678)), "2026-01-02T03:04:05.678Z");
    EXPECT_EQ(formatIsoDate(dateFromSeconds(1e300)), "9999-12-31T23:59:59.999Z");
    EXPECT_EQ(formatIsoDate(dateFromSeconds(-1e300)), "0001-01-01T00:00:00.000Z");
    EXPECT_EQ(dateFromSeconds(-1e300), earliestDate);
    EXPECT_EQ(dateFromSeconds(1e300), latestDate);
    EXPECT_EQ(formatIsoDate(dateFromSeconds(std::numeric_limits<double>::infinity())),
              "9999-12-31T23:59:59.999Z");
}

// Whatever the reader takes must format back into text it takes again, else a record read once
// cannot be read after its next save.
TEST(Dates, ReadsOnlyWhatFormatsBackReadably) {
    // The range applies to the instant after the offset, not to the year as written:
    // 0000-12-31T23:00-01:00 is accepted because it equals the first moment of year 1, while
    // 0001-01-01T00:00+00:01 falls a minute before it and is refused. Offsets go up to 23:59, and
    // a 60th second is refused.
    struct Case {
        const char* text;
        const char* normalised; // nullptr: refused
    } cases[] = {
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
        {"0001-01-01T00:59:00+00:59", "0001-01-01T00:00:00.000Z"},
        {"0000-12-31T23:00:00-01:00", "0001-01-01T00:00:00.000Z"},
        {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
        {"9999-12-31T23:59:59+23:59", "9999-12-31T00:00:59.000Z"},
        {"0000-01-01T00:00:00+01:00", nullptr},
        {"0000-12-31T23:59:59.999Z", nullptr},
        {"0001-01-01T00:00:00+00:01", nullptr},
        {"9999-12-31T23:59:59-00:01", nullptr},
        {"9999-12-31T23:59:60Z", nullptr},
        {"2026-01-02T03:04:05+24:00", nullptr},
        {"2026-01-02T03:04:05-00:60", nullptr},
        {"2026-01-02T03:04:05+99:99", nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = parseIsoDate(c.text);
        if (!c.normalised) {
            // The streamed message is evaluated only when the expectation fails, which is when
            // parsed holds a value, so the dereference is sound.
            EXPECT_FALSE(parsed) << c.text << " read as " << formatIsoDate(*parsed);
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(formatIsoDate(*parsed), c.normalised) << c.text;
        // Compares instants rather than text, so precision lost in formatting would show here.
        EXPECT_EQ(parseIsoDate(formatIsoDate(*parsed)), parsed) << c.text;
    }
}
