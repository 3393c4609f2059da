/*
 * Pins the sidebar's context menus, the header's buttons for a selection, and the footer's choice
 * of item with its credit and context displays. The menu tests build small lists of rows, ask for
 * a menu and compare its labels in order. The footer tests feed in plain facts or numbers and
 * check the chosen item, colour, bar width and text, mostly at the values where one of them
 * changes.
 */
#include "UI/Shell/SidebarRules/SidebarFooterRules.hpp"
#include "UI/Shell/SidebarRules/SidebarMenuRules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrune::SidebarRules {
namespace {

using enum AgentRuntimeState;

// The id is copied, not moved, because the title's initialiser after it still reads it. Without
// further arguments the row is idle and not archived.
DashboardRow row(std::string id, AgentRuntimeState state = idle, bool archived = false) {
    return DashboardRow{.id = id, .title = "Title " + id, .state = state, .archived = archived};
}

std::vector<std::string> labels(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        out.push_back(item.label);
    }
    return out;
}

// A click inside the selection acts on the whole selection, in the set's sorted order. A click
// outside it, or with nothing selected, acts on the clicked row alone.
TEST(SidebarMenuRules, actionTargets) {
    const std::set<std::string> three{"a", "b", "c"};
    EXPECT_EQ(actionTargetIds("b", three), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(actionTargetIds("z", three), (std::vector<std::string>{"z"}));
    EXPECT_EQ(actionTargetIds("a", {"a"}), (std::vector<std::string>{"a"}));
    EXPECT_EQ(actionTargetIds("a", {}), (std::vector<std::string>{"a"}));
}

TEST(SidebarMenuRules, menusForOneRowAndForASelection) {
    const std::vector<DashboardRow> rows{row("a"), row("b"), row("c"), row("x", inactive),
                                         row("y", idle, true)};
    // "Make inactive" is missing when no target has an active row: "x" is inactive and "x2" has no
    // row, yet both count towards "Archive 2 Sessions". A mix of archived and unarchived rows,
    // such as "a" and "y", offers Archive.
    const struct {
        const char* clicked;
        std::set<std::string> selection;
        std::vector<std::string> expected;
    } cases[] = {
        {"a", {}, {"Open", "Rename…", "Make inactive", "Archive", "Fork session", "Delete…"}},
        // Outside the selection: the row alone.
        {"a", {"b", "c"}, {"Open", "Rename…", "Make inactive", "Archive", "Fork session", "Delete…"}},
        {"x", {}, {"Open", "Rename…", "Archive", "Fork session", "Delete…"}},
        {"y", {}, {"Open", "Rename…", "Make inactive", "Unarchive", "Fork session", "Delete…"}},
        {"b",
         {"a", "b", "c"},
         {"Open Title b", "Make 3 Inactive", "Archive 3 Sessions", "Delete 3 Sessions…"}},
        {"a", {"a", "y"}, {"Open Title a", "Make 2 Inactive", "Archive 2 Sessions", "Delete 2 Sessions…"}},
        {"x", {"x", "x2"}, {"Open Title x", "Archive 2 Sessions", "Delete 2 Sessions…"}},
    };
    for (const auto& c : cases) {
        // The result is dereferenced without a check, so a clicked id in the table must exist in
        // the rows above.
        const DashboardRow& clicked =
            *std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.id == c.clicked; });
        EXPECT_EQ(labels(rowMenu(clicked, c.selection, rows)), c.expected) << c.clicked;
    }
    const auto bothArchived = std::vector<DashboardRow>{row("p", idle, true), row("q", failed, true)};
    // Index 2 follows "Open" and "Make 2 Inactive". Archived rows can still be active, so that
    // second item is present, and Unarchive appears because both rows are archived.
    EXPECT_EQ(labels(rowMenu(bothArchived[0], {"p", "q"}, bothArchived))[2], "Unarchive 2 Sessions");
    const auto items = rowMenu(rows[0], {}, rows);
    // Deleting comes last, set apart by a divider and marked destructive.
    EXPECT_TRUE(items.back().destructive && items.back().dividerBefore);
}

// The row passed in says it is working, but the list of rows is empty. "Make inactive" is missing
// all the same, so the state is taken from the list and not from the clicked row.
TEST(SidebarMenuRules, aRowWithNoRecordCountsAsInactive) {
    const DashboardRow gone = row("gone", working);
    EXPECT_EQ(labels(rowMenu(gone, {}, {})),
              (std::vector<std::string>{"Open", "Rename…", "Archive", "Fork session", "Delete…"}));
}

TEST(SidebarMenuRules, selectionActions) {
    const std::vector<DashboardRow> rows{row("a"), row("b", inactive), row("c", idle, true)};
    // A single selected row gets no buttons in the header.
    EXPECT_TRUE(selectionActions({"a"}, rows).empty());
    const auto actions = selectionActions({"a", "b", "c"}, rows);
    // Ends the test on a wrong size, since the lines below index into the result.
    ASSERT_EQ(actions.size(), 3u);
    // The number is the size of the selection, not of the rows that would change: "b" is already
    // inactive and is still counted.
    EXPECT_EQ(actions[0].tooltip, "Make 3 selected sessions inactive");
    EXPECT_EQ(actions[1].tooltip, "Archive 3 selected sessions");
    EXPECT_EQ(actions[2].tooltip, "Delete 3 selected sessions");
    const auto archivedOnly = std::vector<DashboardRow>{row("p", inactive, true), row("q", inactive, true)};
    const auto unarchive = selectionActions({"p", "q"}, archivedOnly);
    // Both rows are inactive, so the first button is left out and Unarchive moves up to index 0.
    ASSERT_EQ(unarchive.size(), 2u);
    EXPECT_EQ(unarchive[0].tooltip, "Unarchive 2 selected sessions");
}

// The header's buttons for a selection: which are shown, their symbols and texts. The count is the
// number of selected ids, rows or not.
TEST(SidebarMenuRules, selectionActionPresenceAndTexts) {
    // The pairs cover active, inactive and archived rows, so a selection can mix them. One row
    // that is not inactive is enough for the pause button, as with "x" and "p", while Unarchive
    // needs every selected row to be archived.
    const std::vector<DashboardRow> rows{row("a"),
                                         row("b"),
                                         row("x", inactive),
                                         row("y", inactive),
                                         row("p", idle, true),
                                         row("q", failed, true)};
    // Joins symbol and tooltip, so one comparison checks presence, order, icon and text together.
    const auto shown = [](const std::vector<SelectionAction>& actions) {
        std::vector<std::string> out;
        for (const auto& action : actions) {
            out.push_back(action.symbol + " " + action.tooltip);
        }
        return out;
    };
    const struct {
        std::set<std::string> selection;
        std::vector<std::string> expected;
    } cases[] = {
        {{"a"}, {}},
        {{"x", "y"}, {"archivebox Archive 2 selected sessions", "trash Delete 2 selected sessions"}},
        {{"p", "q"},
         {"pause.circle Make 2 selected sessions inactive", "tray.and.arrow.up Unarchive 2 selected sessions",
          "trash Delete 2 selected sessions"}},
        {{"a", "p"},
         {"pause.circle Make 2 selected sessions inactive", "archivebox Archive 2 selected sessions",
          "trash Delete 2 selected sessions"}},
        {{"x", "p"},
         {"pause.circle Make 2 selected sessions inactive", "archivebox Archive 2 selected sessions",
          "trash Delete 2 selected sessions"}},
        // An id without a row still counts.
        {{"a", "b", "gone"},
         {"pause.circle Make 3 selected sessions inactive", "archivebox Archive 3 selected sessions",
          "trash Delete 3 selected sessions"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(selectionActions(c.selection, rows)), c.expected) << c.selection.size();
    }
}

TEST(SidebarMenuRules, newSessionMenu) {
    const auto items = newSessionMenu(std::string("/w/app"), std::string("app"));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], (NewSessionMenuItem{NewSessionAction::newSessionIn, "New session in app", "/w/app"}));
    EXPECT_EQ(items[1],
              (NewSessionMenuItem{NewSessionAction::newSessionAnywhere, "New session in current workspace"}));
    EXPECT_EQ(items[2],
              (NewSessionMenuItem{NewSessionAction::openWorkspace, "Open workspace…", std::nullopt, true}));
    EXPECT_EQ(items[3], (NewSessionMenuItem{NewSessionAction::chooseFolder, "Choose folder…"}));
    // Without a folder the first item goes and the others stay exactly as they were. They are
    // compared with the tail of the first menu, which relies on the size check above.
    const auto without = newSessionMenu(std::nullopt, std::nullopt);
    EXPECT_EQ(without, (std::vector<NewSessionMenuItem>{items.begin() + 1, items.end()}));
}

TEST(SidebarMenuRules, workspaceMenus) {
    // Marks an item that has a divider before it with "| ", so the labels and the grouping are
    // compared in one go.
    const auto labelsOf = [](const std::vector<WorkspaceMenuItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) {
            out.push_back((item.dividerBefore ? "| " : "") + item.label);
        }
        return out;
    };
    const std::vector<std::string> common{"New session here", "Open Workspace", "Copy Path",
                                          "Show in File Manager"};
    // Works on a copy, so the shared list stays unchanged for the searches below, which expect it
    // without a last item.
    const auto with = [&](std::string last) {
        auto items = common;
        items.push_back(std::move(last));
        return items;
    };
    // The first argument tells whether the section is collapsed, which picks between Expand and
    // Collapse. The second tells whether a search is running, which removes the item and its
    // divider.
    EXPECT_EQ(labelsOf(workspaceSectionMenu(false, false)), with("| Collapse"));
    EXPECT_EQ(labelsOf(workspaceSectionMenu(true, false)), with("| Expand"));
    // No collapsing while searching, collapsed or not.
    EXPECT_EQ(labelsOf(workspaceSectionMenu(true, true)), common);
    EXPECT_EQ(labelsOf(workspaceSectionMenu(false, true)), common);
    EXPECT_EQ(labelsOf(currentWorkspaceMenu()),
              (std::vector<std::string>{"New session here", "Open in File Manager", "Copy Path"}));
    EXPECT_EQ(workspaceSectionMenu(false, false).back().action, WorkspaceAction::toggleCollapsed);
    // The label here differs from the one in the section menu, so the action behind it is checked
    // as well.
    EXPECT_EQ(currentWorkspaceMenu()[1].action, WorkspaceAction::reveal);
}

TEST(SidebarFooterRules, theFirstItemWhoseConditionHolds) {
    // The rows set several conditions at once to fix their priority: token refresh, then a
    // selection of two or more, then the undo of a delete, then credit usage, then the status.
    // Undo also needs a status that reports a delete: "Session deleted" and "12 sessions deleted ·
    // Permission denied" count, while "sessions deleted" without a number does not. A status that
    // only repeats the credits used shows nothing.
    const struct {
        FooterFacts facts;
        FooterItem expected;
    } cases[] = {
        {{.refreshingToken = true, .selectionCount = 3, .usageVisible = true, .hasCreditBalance = true},
         FooterItem::tokenRefresh},
        {{.selectionCount = 2, .usageVisible = true, .hasCreditBalance = true}, FooterItem::selectionCount},
        {{.selectionCount = 1, .usageVisible = true, .hasCreditBalance = true}, FooterItem::creditUsage},
        {{.usageVisible = true, .hasCreditBalance = false, .statusMessage = "Ready"}, FooterItem::status},
        {{.usageVisible = false, .hasCreditBalance = true, .statusMessage = "Ready"}, FooterItem::status},
        {{.zoriProvider = false, .onDeviceProvider = true, .osMajorVersion = 27}, FooterItem::onDeviceModel},
        {{.zoriProvider = false, .onDeviceProvider = true, .osMajorVersion = 26, .statusMessage = "Ready"},
         FooterItem::status},
        {{.zoriProvider = false, .onDeviceProvider = true, .statusMessage = "Ready"}, FooterItem::status},
        // A delete just made offers its undo before the credit chip, while the status reports it.
        {{.usageVisible = true,
          .hasCreditBalance = true,
          .statusMessage = "Session deleted",
          .canUndoDelete = true},
         FooterItem::deleteUndo},
        {{.statusMessage = "12 sessions deleted · Permission denied", .canUndoDelete = true},
         FooterItem::deleteUndo},
        {{.selectionCount = 2, .statusMessage = "Session deleted", .canUndoDelete = true},
         FooterItem::selectionCount},
        {{.statusMessage = "Session deleted", .canUndoDelete = false}, FooterItem::status},
        {{.statusMessage = "Session restored", .canUndoDelete = true}, FooterItem::status},
        {{.statusMessage = "sessions deleted", .canUndoDelete = true}, FooterItem::status},
        {{.statusMessage = "Permission denied", .canUndoDelete = true}, FooterItem::status},
        {{.statusMessage = "Credits used: 42%"}, FooterItem::nothing},
        {{.statusMessage = ""}, FooterItem::nothing},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The rows have no names, so the index tells which one failed.
        EXPECT_EQ(footerItem(cases[i].facts), cases[i].expected) << i;
    }
}

TEST(SidebarFooterRules, creditBar) {
    // The bar is 28 wide when full: 80 percent gives 22.4, and from 100 percent on it stays at 28.
    // A small positive usage is widened to 3, as 0.5 percent would be just 0.14. The text is cut
    // to whole percent, so 79.9 reads "79%", and it is not capped: 250 and -4 appear as they are.
    const struct {
        double usage;
        ChipColour colour;
        double width;
        const char* percent;
    } cases[] = {
        {79.9, ChipColour::secondary, 28 * 0.799, "79%"},
        {80, ChipColour::orange, 28 * 0.8, "80%"},
        {100, ChipColour::red, 28, "100%"},
        {250, ChipColour::red, 28, "250%"},
        {0.5, ChipColour::secondary, 3, "0%"},
        {0, ChipColour::secondary, 0, "0%"},
        {-4, ChipColour::secondary, 0, "-4%"},
        {std::nan(""), ChipColour::secondary, 0, "0%"},
        {1e300, ChipColour::red, 28, nullptr},
    };
    for (const auto& c : cases) {
        const CreditChip chip = creditChip(CreditBalance{.usagePct = c.usage}, std::nullopt);
        EXPECT_EQ(chip.colour, c.colour) << c.usage;
        EXPECT_DOUBLE_EQ(chip.barWidth, c.width) << c.usage;
        // A null text means the row leaves the wording open; for 1e300 only the colour and the bar
        // are fixed.
        if (c.percent) {
            EXPECT_EQ(chip.percentText, c.percent) << c.usage;
        }
    }
    // The warning's flag turns the chip red even at 10 percent. With the flag false the usage
    // decides, and 99 is still in the orange band, which runs from 80 to just below 100.
    EXPECT_EQ(creditChip(CreditBalance{.usagePct = 10}, CreditWarning{"low", true}).colour, ChipColour::red);
    EXPECT_EQ(creditChip(CreditBalance{.usagePct = 99}, CreditWarning{"low", false}).colour,
              ChipColour::orange);
    EXPECT_EQ(creditChip(CreditBalance{.usagePct = 42.7}, std::nullopt).accessibleName,
              "Credits used 42 percent");
}

TEST(SidebarFooterRules, creditTooltip) {
    // The balance is negative and is shown without its sign: -1234 cents become $12.34. The usage
    // is cut to 42, and the warning comes between the usage and the reset date.
    CreditBalance balance{.usagePct = 42.7, .periodEndDisplay = "May 1", .prepaidBalanceCents = -1234};
    EXPECT_EQ(
        creditChip(balance, CreditWarning{"Weekly limit left: 5%", true}).tooltip,
        "Credits used: 42% · Weekly limit left: 5% · Resets May 1 · Credits $12.34 · Click for details · "
        "/usage in chat");
    // The magnitude of the smallest 64-bit value is one more than the largest value the type
    // holds. The expected amount ends in .07, the largest value, and not in .08.
    balance.prepaidBalanceCents = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(creditChip(balance, std::nullopt).tooltip,
              "Credits used: 42% · Resets May 1 · Credits $92233720368547758.07 · Click for details · /usage "
              "in chat");
    // A zero balance and a missing period end each drop their part together with its separator, so
    // no empty piece is left between the dots.
    balance.prepaidBalanceCents = 0;
    balance.periodEndDisplay.reset();
    EXPECT_EQ(creditChip(balance, std::nullopt).tooltip,
              "Credits used: 42% · Click for details · /usage in chat");
}

TEST(SidebarFooterRules, contextMeter) {
    // The full width is 36, so 55 percent gives 19.8. Percent and bar stop at 100, while the
    // tooltip keeps the real count, as in "900k / 500k". A window of 0 counts as 1, which avoids a
    // division by zero. 2,500 of 500,000 is half a percent, shown as 1%, with the bar raised from
    // 0.18 to 3. A negative count gives 0 percent and no bar.
    const struct {
        std::int64_t used;
        std::int64_t window;
        int percent;
        ChipColour colour;
        double width;
        const char* tooltip;
    } cases[] = {
        {0, 500'000, 0, ChipColour::secondary, 0, "Context ~0 / 500k (0%)"},
        {250'000, 500'000, 50, ChipColour::secondary, 18, "Context ~250k / 500k (50%)"},
        {275'000, 500'000, 55, ChipColour::orange, 19.8, "Context ~275k / 500k (55%)"},
        {400'000, 500'000, 80, ChipColour::red, 28.8, "Context ~400k / 500k (80%)"},
        {900'000, 500'000, 100, ChipColour::red, 36, "Context ~900k / 500k (100%)"},
        {2'500, 500'000, 1, ChipColour::secondary, 3, "Context ~2.5k / 500k (1%)"},
        {5, 0, 100, ChipColour::red, 36, "Context ~5 / 1 (100%)"},
        {5, 1, 100, ChipColour::red, 36, "Context ~5 / 1 (100%)"},
        {-5, 128'000, 0, ChipColour::secondary, 0, "Context ~-5 / 128k (0%)"},
    };
    for (const auto& c : cases) {
        const ContextMeter meter = contextMeter(c.used, c.window);
        EXPECT_EQ(meter.percent, c.percent) << c.used;
        EXPECT_EQ(meter.colour, c.colour) << c.used;
        // Compares with a tolerance, since products such as 36 times 0.55 need not be exact in
        // binary floating point.
        EXPECT_NEAR(meter.width, c.width, 1e-9) << c.used;
        EXPECT_EQ(meter.tooltip, c.tooltip) << c.used;
    }
}

} // namespace
} // namespace kestrune::SidebarRules
