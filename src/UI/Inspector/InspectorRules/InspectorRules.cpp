#include "InspectorRules.hpp"

#include "Engine/Context/ModelContextWindow.hpp"
#include "Support/Text.hpp"
#include "UI/Inspector/ProcessRules/ProcessStatus.hpp"
#include "UI/Shared/Formatting/ShortForms.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace kestrune::InspectorRules {

namespace {

constexpr double orangeFrom = 0.55;
constexpr double redFrom = 0.8;
constexpr double smallestFill = 4;

// Case-insensitive, accent-sensitive ordering in the user's language, numbers read as numbers ("bg 2"
// before "bg 10"); ICU collators are not safe to share between threads, so the one collator is used
// under a lock.
class TitleOrder {
  public:
    // A failed creation leaves the pointer null, which `ascending` takes as the sign to compare
    // without ICU. The default locale is read here once, so changing it later does not alter the
    // order.
    TitleOrder() {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) {
            collator_.reset();
        } else {
            collator_->setStrength(icu::Collator::SECONDARY);
            collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        }
    }

    // Lower-cased first: the POSIX locale's tailoring orders every capital before the small letters.
    bool ascending(const std::string& a, const std::string& b) {
        const std::string x = lowercased(a);
        const std::string y = lowercased(b);
        // This fallback does not read numbers as numbers: "bg 10" comes before "bg 2", since '1'
        // is below '2'.
        if (!collator_) {
            return x < y;
        }
        const std::lock_guard lock(mutex_);
        UErrorCode status = U_ZERO_ERROR;
        return collator_->compareUTF8(x, y, status) == UCOL_LESS;
    }

  private:
    std::mutex mutex_;
    std::unique_ptr<icu::Collator> collator_;
};

TitleOrder& titleOrder() {
    // Built on the first call; the language makes that initialisation safe across threads, and the
    // mutex covers the comparisons after it.
    static TitleOrder order;
    return order;
}

} // namespace

double ContextMeter::fillWidth(double width) const {
    if (!hasUsage) {
        return 0;
    }
    // For a width of 200, a fraction of 0.01 gives 2 and is raised to 4, so slight usage stays
    // visible; a fraction of 1.3 is capped and gives 200.
    return std::max(smallestFill, width * std::min(fraction, 1.0));
}

ContextMeter contextMeter(std::int64_t used, std::string_view modelId) {
    return contextMeterForWindow(used, ModelContextWindow::tokens(modelId));
}

ContextMeter contextMeterForWindow(std::int64_t used, std::int64_t window) {
    // Keeps the division defined for a zero or negative window: 500 tokens of a window of 0 give a
    // fraction of 500, shown red at 100 percent.
    const double divisor = window >= 2 ? static_cast<double>(window) : 1.0;
    ContextMeter meter;
    if (used < 1) {
        meter.valueText = "—";
        meter.accessibleValue = "Unknown";
        return meter;
    }
    meter.hasUsage = true;
    meter.fraction = static_cast<double>(used) / divisor;
    // Red is tested first because a fraction that reaches it also passes the orange test. 96000 of
    // 128000 is 0.75: orange, 75 percent.
    meter.tint = meter.fraction >= redFrom      ? ContextMeter::Tint::red
                 : meter.fraction >= orangeFrom ? ContextMeter::Tint::orange
                                                : ContextMeter::Tint::secondary;
    // Only the percentage is capped; `fraction` keeps the overshoot. Slight usage can round to 0
    // while `hasUsage` is true: 4 of 1000 gives 0.
    meter.percentUsed = static_cast<int>(std::round(std::min(meter.fraction, 1.0) * 100));
    meter.valueText = "~" + tokenCountShort(used) + " / " + tokenCountShort(window);
    meter.accessibleValue = std::to_string(meter.percentUsed) + " percent";
    return meter;
}

std::string_view modeLabel(SessionAgentMode mode) {
    switch (mode) {
    case SessionAgentMode::normal:
        return "Normal";
    case SessionAgentMode::plan:
        return "Plan";
    case SessionAgentMode::auto_:
        return "Auto";
    case SessionAgentMode::alwaysApprove:
        return "Always-Approve";
    }
    return "Normal";
}

std::string_view permissionLabel(PermissionMode mode) {
    switch (mode) {
    case PermissionMode::ask:
        return "Ask";
    case PermissionMode::alwaysApprove:
        return "Always approve";
    case PermissionMode::auto_:
        return "Auto";
    }
    return "Ask";
}

TodoRow todoRow(const TodoItem& item) {
    TodoRow row;
    row.title = item.content.empty() ? item.id : item.content;
    // Without a default case, a status outside the enumerators leaves the symbol empty and the
    // colour secondary.
    switch (item.status) {
    case TodoStatus::pending:
        row.symbol = "circle";
        row.colour = TodoRow::Colour::secondary;
        break;
    case TodoStatus::inProgress:
        row.symbol = "circle.dotted";
        row.colour = TodoRow::Colour::accent;
        break;
    case TodoStatus::completed:
        row.symbol = "checkmark.circle.fill";
        row.colour = TodoRow::Colour::green;
        break;
    case TodoStatus::cancelled:
        row.symbol = "xmark.circle";
        row.colour = TodoRow::Colour::gray;
        break;
    }
    return row;
}

bool processSortsBefore(const ProcessItem& a, const ProcessItem& b) {
    const bool aLive = ProcessRules::isLive(a);
    if (aLive != ProcessRules::isLive(b)) {
        return aLive;
    }
    return titleOrder().ascending(a.title, b.title);
}

std::vector<ProcessItem> sortedProcesses(std::vector<ProcessItem> shells,
                                         const std::vector<ProcessItem>& subagents) {
    // Appending after the shells settles ties: a live shell and a live subagent with the same
    // title keep the shell first.
    shells.insert(shells.end(), subagents.begin(), subagents.end());
    std::stable_sort(shells.begin(), shells.end(), processSortsBefore);
    return shells;
}

} // namespace kestrune::InspectorRules
