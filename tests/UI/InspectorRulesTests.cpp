#include "UI/Inspector/InspectorRules/InspectorRules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::InspectorRules;
using Tint = ContextMeter::Tint;

namespace {

// The first two fields go into the rule; the rest is what the meter must answer for them.
struct MeterCase {
    std::int64_t used;
    std::string model;
    std::string valueText;
    Tint tint;
    int percent;
    std::string accessible;
    // The bar's width on a track 200 wide. A share too small to see is widened to 4: 512 of
    // 128,000 would be 0.8 wide, yet 4 is expected, while nothing used stays at 0.
    double fillOf200;
};

} // namespace

TEST(InspectorRules, ContextMeterReadsTheWindowOfTheModel) {
    // The tint follows the exact fraction, not the rounded percentage: 70,000 and 70,400 both read
    // 55 percent, but only the second reaches 0.55 and turns orange. Thousands keep one decimal
    // below 100k (70.0k) and lose it above (102k). A count of zero or less reads as unknown rather
    // than as 0 percent. The model name finds its window whatever its case, as Zori-4.6 shows.
    const std::vector<MeterCase> cases{
        {0, "gpt-like", "—", Tint::secondary, 0, "Unknown", 0},
        {-5, "zori-4.6", "—", Tint::secondary, 0, "Unknown", 0},
        {512, "other", "~512 / 128k", Tint::secondary, 0, "0 percent", 4},
        // 0.547 of 128k stays secondary, exactly 0.55 turns orange, 0.8 red.
        {70'000, "other", "~70.0k / 128k", Tint::secondary, 55, "55 percent", 200 * 70'000.0 / 128'000},
        {70'400, "other", "~70.4k / 128k", Tint::orange, 55, "55 percent", 110},
        {102'400, "other", "~102k / 128k", Tint::red, 80, "80 percent", 160},
        // One token of a large window still shows a sliver; beyond the window the bar is full.
        {1, "zori-4.6", "~1 / 500k", Tint::secondary, 0, "0 percent", 4},
        {600'000, "Zori-4.6", "~600k / 500k", Tint::red, 100, "100 percent", 200},
        {65'536, "zori-3", "~65.5k / 131k", Tint::secondary, 50, "50 percent", 100},
    };
    for (const MeterCase& c : cases) {
        const ContextMeter meter = contextMeter(c.used, c.model);
        // Names the case in the failures below, since the loop would otherwise report the same
        // line for each row.
        SCOPED_TRACE(std::to_string(c.used) + " of " + c.model);
        EXPECT_EQ(meter.valueText, c.valueText);
        EXPECT_EQ(meter.tint, c.tint);
        EXPECT_EQ(meter.percentUsed, c.percent);
        EXPECT_EQ(meter.accessibleValue, c.accessible);
        // Compares with a tolerance of a few units in the last place, because a fraction such as
        // 0.55 has no exact binary form.
        EXPECT_DOUBLE_EQ(meter.fillWidth(200), c.fillOf200);
    }
}

TEST(InspectorRules, AWindowBelowTwoTokensDividesByOne) {
    // One token over a divisor raised to 1 gives a full red bar; dividing by the window as given
    // would mean a division by zero or a negative share.
    for (std::int64_t window : {-3, 0, 1}) {
        const ContextMeter meter = contextMeterForWindow(1, window);
        EXPECT_DOUBLE_EQ(meter.fraction, 1.0) << window;
        EXPECT_EQ(meter.tint, Tint::red);
        EXPECT_EQ(meter.percentUsed, 100);
    }
    EXPECT_DOUBLE_EQ(contextMeterForWindow(1, 2).fraction, 0.5);
    EXPECT_EQ(contextMeterForWindow(1, 2).percentUsed, 50) << "halves round away from zero";
}

// The mode is spelled "Always-Approve" and the permission "Always approve", so the two label
// functions cannot share one table of words.
TEST(InspectorRules, ModeAndPermissionWordsDifferInSpelling) {
    EXPECT_EQ(modeLabel(SessionAgentMode::normal), "Normal");
    EXPECT_EQ(modeLabel(SessionAgentMode::plan), "Plan");
    EXPECT_EQ(modeLabel(SessionAgentMode::auto_), "Auto");
    EXPECT_EQ(modeLabel(SessionAgentMode::alwaysApprove), "Always-Approve");
    EXPECT_EQ(permissionLabel(PermissionMode::ask), "Ask");
    EXPECT_EQ(permissionLabel(PermissionMode::alwaysApprove), "Always approve");
    EXPECT_EQ(permissionLabel(PermissionMode::auto_), "Auto");
}

TEST(InspectorRules, TodoRowsShowTheIdForEmptyContentAndASymbolPerStatus) {
    struct Case {
        TodoItem item;
        std::string title;
        std::string symbol;
        TodoRow::Colour colour;
    };
    // Only a truly empty content falls back to the id. The last row's single space counts as
    // content and is kept as it is, so the rule must not trim before it decides.
    const std::vector<Case> cases{
        {{"t1", "Write the parser", TodoStatus::pending},
         "Write the parser",
         "circle",
         TodoRow::Colour::secondary},
        {{"t2", "", TodoStatus::inProgress}, "t2", "circle.dotted", TodoRow::Colour::accent},
        {{"t3", "Ship", TodoStatus::completed}, "Ship", "checkmark.circle.fill", TodoRow::Colour::green},
        {{"t4", " ", TodoStatus::cancelled}, " ", "xmark.circle", TodoRow::Colour::gray},
    };
    for (const Case& c : cases) {
        const TodoRow row = todoRow(c.item);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.symbol, c.symbol);
        EXPECT_EQ(row.colour, c.colour);
    }
}

namespace {

// Sets just the fields that the sort and the checks read; the others keep their defaults.
ProcessItem item(std::string id, ProcessItem::Kind kind, std::string title, std::string status) {
    ProcessItem process;
    process.id = std::move(id);
    process.kind = kind;
    process.title = std::move(title);
    process.status = std::move(status);
    return process;
}

std::vector<std::string> ids(const std::vector<ProcessItem>& items) {
    std::vector<std::string> result;
    for (const ProcessItem& process : items) {
        result.push_back(process.id);
    }
    return result;
}

} // namespace

TEST(InspectorRules, ProcessesListLiveFirstThenByTitleWithoutCase) {
    using Kind = ProcessItem::Kind;
    // The statuses come in mixed case on purpose: "Pending" and "RUNNING" must count as live just
    // as "running" does.
    const std::vector<ProcessItem> shells{
        item("done-build", Kind::shell, "build", "completed"),
        item("live-watch", Kind::shell, "Watch tests", "running"),
        item("live-server", Kind::monitor, "dev server", "Pending"),
    };
    const std::vector<ProcessItem> subagents{
        item("agent-alpha", Kind::subagent, "alpha review", "RUNNING"),
        item("agent-build", Kind::subagent, "Build", "failed"),
    };
    // The three live items come first by title: alpha review, dev server, Watch tests. "build" and
    // "Build" then tie without case, and the shell goes ahead of the subagent; failed ranks no
    // differently from completed.
    EXPECT_EQ(
        ids(sortedProcesses(shells, subagents)),
        (std::vector<std::string>{"agent-alpha", "live-server", "live-watch", "done-build", "agent-build"}));
}

// Numbers in titles read as a person reads them, wherever they stand; text still orders the rest.
TEST(InspectorRules, ProcessesListReadsNumbersInTitlesAsNumbers) {
    using Kind = ProcessItem::Kind;
    // Compared letter by letter, "bg 10" would precede "bg 2" and "v10 build" would precede "v9
    // build". Plain "bg" comes after the numbered ones only because it is finished and they are
    // live.
    const std::vector<ProcessItem> shells{
        item("bg10", Kind::shell, "bg 10", "running"),  item("bg2", Kind::shell, "bg 2", "running"),
        item("bg0", Kind::shell, "bg 0", "running"),    item("bg1", Kind::shell, "bg 1", "running"),
        item("v10b", Kind::shell, "v10 build", "done"), item("v9b", Kind::shell, "v9 build", "done"),
        item("b", Kind::shell, "bg", "done"),
    };
    EXPECT_EQ(ids(sortedProcesses(shells, {})),
              (std::vector<std::string>{"bg0", "bg1", "bg2", "bg10", "b", "v9b", "v10b"}));
}

TEST(InspectorRules, ATieKeepsTheShellBeforeTheSubagentAndTheIncomingOrder) {
    using Kind = ProcessItem::Kind;
    const std::vector<ProcessItem> shells{item("shell-1", Kind::shell, "Lint", "running"),
                                          item("shell-2", Kind::shell, "lint", "running")};
    const std::vector<ProcessItem> subagents{item("agent-1", Kind::subagent, "LINT", "running")};
    EXPECT_EQ(ids(sortedProcesses(shells, subagents)),
              (std::vector<std::string>{"shell-1", "shell-2", "agent-1"}));
    // Equal items must not sort before one another in either direction; the standard sorts require
    // that of a comparison, and the incoming order of ties rests on it.
    EXPECT_FALSE(processSortsBefore(shells[1], shells[0]));
}
