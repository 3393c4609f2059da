#pragma once

#include "Model/Records/Modes.hpp"
#include "Model/Records/ProcessItem.hpp"
#include "Model/Records/TodoItem.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::InspectorRules {

// What the inspector's context meter shows for `used` tokens of a model's window.
struct ContextMeter {
    enum class Tint { secondary, orange, red };

    // Some tokens are counted (`used` of 1 or more).
    bool hasUsage = false;
    // "—" without usage, else "~12.5k / 128k".
    std::string valueText;
    // Used over the window (a window below 2 counts as 1); may exceed 1.
    double fraction = 0;
    Tint tint = Tint::secondary;
    // 0...100, halves away from zero.
    int percentUsed = 0;
    // "Unknown" without usage, else "<percent> percent".
    std::string accessibleValue;

    // The filled part of a bar `width` wide: none without usage, else at least 4 and at most `width`.
    double fillWidth(double width) const;
};

ContextMeter contextMeter(std::int64_t used, std::string_view modelId);
// The same for a window of `window` tokens.
ContextMeter contextMeterForWindow(std::int64_t used, std::int64_t window);

// "Normal", "Plan", "Auto", "Always-Approve".
std::string_view modeLabel(SessionAgentMode mode);
// "Ask", "Always approve", "Auto".
std::string_view permissionLabel(PermissionMode mode);

// A todo's row: its content, or its id when the content is empty, and its status's symbol and colour.
struct TodoRow {
    enum class Colour { secondary, accent, green, gray };

    std::string title;
    std::string symbol;
    Colour colour = Colour::secondary;
};

TodoRow todoRow(const TodoItem& item);

// Live before finished, then by title in the user's language without regard to case.
bool processSortsBefore(const ProcessItem& a, const ProcessItem& b);
// Shells and monitors, then subagents, in a stable sort by `processSortsBefore`: equal items keep
// that incoming order.
std::vector<ProcessItem> sortedProcesses(std::vector<ProcessItem> shells,
                                         const std::vector<ProcessItem>& subagents);

} // namespace kestrune::InspectorRules
