#pragma once

#include "Accounts/CreditBalance.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::SidebarRules {

// What the footer shows: the first of these whose condition holds.
enum class FooterItem {
    nothing,
    tokenRefresh,
    selectionCount,
    deleteUndo,
    creditUsage,
    onDeviceModel,
    status
};

struct FooterFacts {
    bool refreshingToken = false;
    int selectionCount = 0;
    bool zoriProvider = true;
    bool usageVisible = false;
    bool hasCreditBalance = false;
    bool onDeviceProvider = false;
    // The on-device model's platform needs major version 27; Linux reports none.
    std::optional<int> osMajorVersion;
    std::string statusMessage;
    // A delete can be undone.
    bool canUndoDelete = false;
};

// Whether the status line reports a delete ("Session deleted", "3 sessions deleted", …).
bool reportsDelete(std::string_view statusMessage);

FooterItem footerItem(const FooterFacts& facts);

enum class ChipColour { secondary, orange, red };
// The colour's name as the views read it: "secondary", "orange" or "red".
const char* colourName(ChipColour colour);

inline constexpr double creditTrackWidth = 28;
inline constexpr double meterTrackWidth = 36;

// The credit chip: colour of its bar and percentage, the bar's width, the percentage and tooltip.
struct CreditChip {
    ChipColour colour = ChipColour::secondary;
    double barWidth = 0;
    std::string percentText;
    std::string tooltip;
    std::string accessibleName;
};
CreditChip creditChip(const CreditBalance& balance, const std::optional<CreditWarning>& warning);

// The compact context meter of a row.
struct ContextMeter {
    double fraction = 0;
    int percent = 0;
    ChipColour colour = ChipColour::secondary;
    double width = 0;
    std::string tooltip;
};
// `windowTokens` is the model's context window; below 2 it counts as 1.
ContextMeter contextMeter(std::int64_t used, std::int64_t windowTokens);

// A bar of `track` points for a fraction: nothing at 0 or below (or NaN), full from 1, else at
// least a 3-point sliver.
double barWidth(double fraction, double track);

} // namespace kestrune::SidebarRules
