#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Dates are millisecond instants in UTC.
using Date = std::chrono::sys_time<std::chrono::milliseconds>;

// 0001-01-01T00:00:00.000Z and 9999-12-31T23:59:59.999Z: the range every date here keeps to.
inline constexpr Date earliestDate{std::chrono::milliseconds{-62135596800000}};
inline constexpr Date latestDate{std::chrono::milliseconds{253402300799999}};

Date currentDate();
// Saturates at earliestDate and latestDate (NaN gives the earliest date).
Date dateFromSeconds(double secondsSinceEpoch);
double secondsSinceEpoch(Date date);

// ISO 8601 internet date-time in UTC with milliseconds: 2026-01-02T03:04:05.678Z.
std::string formatIsoDate(Date date);
// Accepts the form with or without fractional seconds, with "Z" or a numeric offset of at most
// 23:59. Refuses an instant outside earliestDate...latestDate, so what it reads formats back readably.
std::optional<Date> parseIsoDate(std::string_view text);

} // namespace kestrune
