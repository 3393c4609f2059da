/*
 * Converts between millisecond UTC instants, seconds held in a double and ISO 8601 text. The
 * parser walks the text with one cursor, which two small readers advance past each piece they
 * accept, then checks the calendar fields and shifts the result to UTC. Malformed or out-of-range
 * text comes back as nullopt, while out-of-range seconds are clamped instead.
 */
#include "Support/Dates.hpp"

#include <cctype>
#include <cstdio>

namespace kestrune {

using namespace std::chrono;

Date currentDate() {
    return time_point_cast<milliseconds>(system_clock::now());
}

Date dateFromSeconds(double seconds) {
    // Seconds come from outside (token claims, stored metadata): a value past the years 1 to 9999
    // would overflow the conversion, so it saturates at the nearest end of that range.
    constexpr auto earliest = static_cast<double>(earliestDate.time_since_epoch().count());
    constexpr auto latest = static_cast<double>(latestDate.time_since_epoch().count());
    double millis = seconds * 1000.0;
    // The comparison is negated because NaN compares false with everything: it lands here and
    // never reaches the integer cast, which would be undefined for it.
    if (!(millis > earliest))
        millis = earliest;
    else if (millis > latest)
        millis = latest;
    // The cast drops what is below a millisecond, toward zero: 1.2345 seconds become 1234 ms.
    return Date(milliseconds(static_cast<long long>(millis)));
}

double secondsSinceEpoch(Date date) {
    return date.time_since_epoch().count() / 1000.0;
}

std::string formatIsoDate(Date date) {
    // Floor, not truncation, keeps the time of day non-negative before 1970: -1 ms gives
    // 1969-12-31 and 23:59:59.999.
    auto day = floor<days>(date);
    year_month_day ymd(day);
    hh_mm_ss<milliseconds> time(date - day);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return buffer;
}

namespace {

// Reads exactly count digits into out and moves pos past them. On failure pos stays put, though
// out may hold a partial value.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
    if (pos + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        out = out * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && (text[pos] == c || (c == 'T' && text[pos] == 't'))) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

std::optional<Date> parseIsoDate(std::string_view text) {
    std::size_t pos = 0;
    int y, mo, d, h, mi, s;
    // The chain stops at the first piece that fails, so all six fields are set once it has been
    // passed.
    if (!readDigits(text, pos, 4, y) || !expect(text, pos, '-') || !readDigits(text, pos, 2, mo) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, d) || !expect(text, pos, 'T') ||
        !readDigits(text, pos, 2, h) || !expect(text, pos, ':') || !readDigits(text, pos, 2, mi) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, s))
        return std::nullopt;
    long long millis = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        int digits = 0;
        long long fraction = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            // Digits past the third are read but dropped, and fewer are padded below: .6789 gives
            // 678 and .5 gives 500.
            if (digits < 3) {
                fraction = fraction * 10 + (text[pos] - '0');
                ++digits;
            }
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
        while (digits < 3) {
            fraction *= 10;
            ++digits;
        }
        millis = fraction;
    }
    int offsetMinutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int oh, om;
        if (!readDigits(text, pos, 2, oh) || !expect(text, pos, ':') || !readDigits(text, pos, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        // Minutes ahead of UTC, subtracted below: 01:00 at +02:30 is 22:30 UTC on the day before.
        offsetMinutes = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // Second 60 is let through for leap seconds and rolls over in the sum: 23:59:60 becomes
    // 00:00:00 of the next day. ok() refuses days such as 30 February.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    Date date =
        sys_days(ymd) + hours(h) + minutes(mi) + seconds(s) + milliseconds(millis) - minutes(offsetMinutes);
    // An offset can carry a date written in year 1 or 9999 past either end; formatIsoDate could not
    // write it back in a form this reader takes.
    if (date < earliestDate || date > latestDate)
        return std::nullopt;
    return date;
}

} // namespace kestrune
