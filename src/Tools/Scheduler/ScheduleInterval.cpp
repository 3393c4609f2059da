/*
 * Reads an interval text from its end: the last character picks the unit, and what stands before
 * it must be a decimal count. A step that fails yields nullopt.
 */
#include "Tools/Scheduler/ScheduleInterval.hpp"

#include "Support/Text.hpp"

#include <cctype>
#include <string>

namespace kestrune {

namespace {

constexpr std::chrono::milliseconds longestPeriod = std::chrono::days{366};

std::optional<std::chrono::milliseconds> unitLength(char unit) {
    switch (std::tolower(static_cast<unsigned char>(unit))) {
    case 's':
        return std::chrono::seconds{1};
    case 'm':
        return std::chrono::minutes{1};
    case 'h':
        return std::chrono::hours{1};
    case 'd':
        return std::chrono::days{1};
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::chrono::milliseconds> parseScheduleInterval(std::string_view text) {
    const std::string interval = trimmed(text);
    if (interval.size() < 2)
        return std::nullopt;
    auto unit = unitLength(interval.back());
    std::string_view digits = std::string_view(interval).substr(0, interval.size() - 1);
    while (!digits.empty() && digits.back() == ' ')
        digits.remove_suffix(1);
    // The first character must be a digit, so a signed text such as "+5m" is turned away before
    // the parse.
    if (!unit || digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front())))
        return std::nullopt;
    auto count = parseDecimalInteger(digits);
    // Dividing the limit by the unit keeps the product below within range: the count may reach 366
    // for "d" and 8784 for "h".
    if (!count || *count <= 0 || *count > longestPeriod / *unit)
        return std::nullopt;
    return *unit * *count;
}

} // namespace kestrune
