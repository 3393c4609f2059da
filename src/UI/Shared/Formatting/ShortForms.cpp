/*
 * Turns paths, ages and token counts into short labels. The overloads that take a path alone or
 * two dates work out the missing value and pass it on to the one that does the formatting. The
 * functions keep no state; the labels are fixed English text.
 */
#include "UI/Shared/Formatting/ShortForms.hpp"

#include "Support/Files.hpp"
#include "Support/Text.hpp"

#include <cmath>

namespace kestrune {

std::string abbreviatedPath(std::string_view path, std::string_view home) {
    if (path.empty() || (!home.empty() && path == home)) {
        return "~";
    }
    // An empty home would otherwise turn every absolute path into "~/…".
    if (!home.empty() && path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
        return "~" + std::string(path.substr(home.size()));
    }
    return std::string(path);
}

std::string abbreviatedPath(std::string_view path) {
    return abbreviatedPath(path, userHomeDirectory().string());
}

std::string relativeAgeLabel(Date date, Date now) {
    // In floating point: two arbitrary instants may lie further apart than 64 bits of milliseconds.
    return relativeAgeLabel((static_cast<double>(now.time_since_epoch().count()) -
                             static_cast<double>(date.time_since_epoch().count())) /
                            1000.0);
}

std::string relativeAgeLabel(double secondsAgo) {
    // 2^63 itself does not fit; every double below it does.
    constexpr double int64Limit = 9223372036854775808.0;
    if (!std::isfinite(secondsAgo) || secondsAgo >= int64Limit || secondsAgo < -int64Limit) {
        return "just now";
    }
    // The cast drops the fraction, and the divisions below round down too: 119 seconds is "1m
    // ago". Negative ages, from future dates, fall under the first limit.
    const auto s = static_cast<std::int64_t>(secondsAgo);
    const auto label = [](std::int64_t count, const char* suffix) { return std::to_string(count) + suffix; };
    if (s < 45) {
        return "just now";
    }
    if (s < 90) {
        return "1m ago";
    }
    if (s < 3600) {
        return label(s / 60, "m ago");
    }
    if (s < 86400) {
        return label(s / 3600, "h ago");
    }
    if (s < 604800) {
        return label(s / 86400, "d ago");
    }
    // Weeks run up to 35 days, so months, counted as 30 days, begin at "1mo ago".
    if (s < 3024000) {
        return label(s / 604800, "w ago");
    }
    if (s < 31104000) {
        return label(s / 2592000, "mo ago");
    }
    // Years begin at 360 days but are divided by 365, so days 360 to 364 would give 0 without the
    // minimum of 1.
    return label(std::max<std::int64_t>(1, s / 31536000), "y ago");
}

// Divides in floating point to keep the decimal: 12,500 gives 12.5. Negative counts pass the first
// test and are printed in full.
std::string tokenCountShort(std::int64_t count) {
    if (count < 1000) {
        return std::to_string(count);
    }
    if (count < 1'000'000) {
        const double thousands = static_cast<double>(count) / 1000.0;
        return fixedDecimal(thousands, thousands >= 100 ? 0 : 1) + 'k';
    }
    const double millions = static_cast<double>(count) / 1'000'000.0;
    return fixedDecimal(millions, millions >= 10 ? 0 : 1) + 'M';
}

} // namespace kestrune
