/*
 * Picks the one item the sidebar's footer shows and works out the figures, colours and texts of
 * the credit chip and the context meter. footerItem tests its conditions in order of priority, so
 * moving one changes which item wins when several hold. The chip and the meter share barWidth, yet
 * their percentages differ: the chip cuts decimals off and has no upper limit, while the meter
 * rounds and stops at 100. Nothing here keeps state, so equal input gives equal output.
 */
#include "UI/Shell/SidebarRules/SidebarFooterRules.hpp"

#include "Support/Text.hpp"
#include "UI/Shared/Formatting/ShortForms.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kestrune::SidebarRules {

namespace {

// Truncated toward zero, any size; NaN reads "0" as the usage line does.
std::string truncatedPercent(double percent) {
    if (std::isnan(percent)) {
        return "0";
    }
    // The largest double has 309 digits before the point, so 400 characters hold it with its sign
    // and the final null.
    char text[400];
    // Adding 0.0 turns a negative zero into a plain one: -0.4 truncates to -0.0 and would
    // otherwise print as "-0".
    std::snprintf(text, sizeof text, "%.0f", std::trunc(percent) + 0.0);
    return text;
}

} // namespace

bool reportsDelete(std::string_view statusMessage) {
    if (statusMessage.starts_with("Session deleted")) {
        return true;
    }
    const std::size_t digits = statusMessage.find_first_not_of("0123456789");
    // The message must open with a number, as in "3 sessions deleted". An empty message or one of
    // digits alone gives npos and is refused.
    return digits != 0 && digits != std::string_view::npos &&
           statusMessage.substr(digits).starts_with(" sessions deleted");
}

FooterItem footerItem(const FooterFacts& facts) {
    if (facts.refreshingToken) {
        return FooterItem::tokenRefresh;
    }
    // A single selected row is no multiple selection and falls through to the later items.
    if (facts.selectionCount >= 2) {
        return FooterItem::selectionCount;
    }
    // The delete just made, with its undo, before any standing information.
    if (facts.canUndoDelete && reportsDelete(facts.statusMessage)) {
        return FooterItem::deleteUndo;
    }
    if (facts.zoriProvider && facts.usageVisible && facts.hasCreditBalance) {
        return FooterItem::creditUsage;
    }
    if (facts.onDeviceProvider && facts.osMajorVersion && *facts.osMajorVersion >= 27) {
        return FooterItem::onDeviceModel;
    }
    if (!facts.statusMessage.empty() && !facts.statusMessage.starts_with("Credits used")) {
        return FooterItem::status;
    }
    return FooterItem::nothing;
}

double barWidth(double fraction, double track) {
    // Negated so that NaN, which fails every ordered comparison, ends here too.
    if (!(fraction > 0)) {
        return 0;
    }
    if (fraction >= 1) {
        return track;
    }
    // On the 28-point track 5% would be 1.4 points and becomes 3, while 50% stays 14.
    return std::max(track * fraction, 3.0);
}

CreditChip creditChip(const CreditBalance& balance, const std::optional<CreditWarning>& warning) {
    CreditChip chip;
    // A warning decides the colour alone; the balance's own severity counts only without one.
    if (warning) {
        chip.colour = warning->critical ? ChipColour::red : ChipColour::orange;
    } else {
        switch (balance.barSeverity()) {
        case CreditBarSeverity::critical:
            chip.colour = ChipColour::red;
            break;
        case CreditBarSeverity::warning:
            chip.colour = ChipColour::orange;
            break;
        case CreditBarSeverity::ok:
            chip.colour = ChipColour::secondary;
            break;
        }
    }
    chip.barWidth = barWidth(balance.usagePct / 100, creditTrackWidth);
    chip.percentText = truncatedPercent(balance.usagePct) + "%";
    chip.accessibleName = "Credits used " + truncatedPercent(balance.usagePct) + " percent";

    std::vector<std::string> lines{balance.usageLine()};
    if (warning) {
        lines.push_back(warning->text);
    }
    if (balance.periodEndDisplay) {
        lines.push_back("Resets " + *balance.periodEndDisplay);
    }
    if (balance.prepaidBalanceCents) {
        // Whole cents in integers: two exact decimals, and the most negative balance still fits.
        if (const std::int64_t cents = centsMagnitude(*balance.prepaidBalanceCents); cents > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "Credits $%" PRId64 ".%02" PRId64, cents / 100, cents % 100);
            lines.emplace_back(text);
        }
    }
    lines.emplace_back("Click for details · /usage in chat");
    chip.tooltip = joined(lines, " · ");
    return chip;
}

ContextMeter contextMeter(std::int64_t used, std::int64_t windowTokens) {
    const std::int64_t denominator = windowTokens >= 2 ? windowTokens : 1;
    ContextMeter meter;
    meter.fraction = static_cast<double>(used) / static_cast<double>(denominator);
    // For 50,000 of 200,000 tokens the fraction is 0.25, the percentage 25 and the bar 9 of 36
    // points. The fraction itself stays uncapped.
    meter.percent =
        meter.fraction < 0 ? 0 : static_cast<int>(std::round(std::min(meter.fraction, 1.0) * 100));
    // Colour follows the unrounded fraction: 0.796 reads 80% but is still orange.
    meter.colour = meter.fraction >= 0.8    ? ChipColour::red
                   : meter.fraction >= 0.55 ? ChipColour::orange
                                            : ChipColour::secondary;
    meter.width = barWidth(meter.fraction, meterTrackWidth);
    meter.tooltip = "Context ~" + tokenCountShort(used) + " / " + tokenCountShort(denominator) + " (" +
                    std::to_string(meter.percent) + "%)";
    return meter;
}

const char* colourName(ChipColour colour) {
    switch (colour) {
    case ChipColour::red:
        return "red";
    case ChipColour::orange:
        return "orange";
    case ChipColour::secondary:
        break;
    }
    return "secondary";
}

} // namespace kestrune::SidebarRules
