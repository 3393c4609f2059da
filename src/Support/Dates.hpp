#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Dates are millisecond instants in UTC.
using Date = std::chrono::sys_time<std::chrono::milliseconds>;

Date currentDate();
// Saturates at the years 1 and 9999 (NaN gives the earliest date).
Date dateFromSeconds(double secondsSinceEpoch);
double secondsSinceEpoch(Date date);

// ISO 8601 internet date-time in UTC with milliseconds: 2026-01-02T03:04:05.678Z.
std::string formatIsoDate(Date date);
// Accepts the form with or without fractional seconds, with "Z" or a numeric offset.
std::optional<Date> parseIsoDate(std::string_view text);

} // namespace kestrune
