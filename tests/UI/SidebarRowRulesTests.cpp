/*
 * Checks the rules that decide which rows the sidebar shows, in what order, and under which
 * section titles. Each test builds small rows with row(), calls a rule directly and compares plain
 * values; ids() reduces a list of rows to its ids, so one comparison covers both membership and
 * order. The row order and the status sections rest on the same state ranks, so a change to
 * statusSectionOrder shows up in both tests.
 */
#include "UI/Shell/SidebarRules/SidebarRowRules.hpp"

#include <gtest/gtest.h>

namespace kestrune::SidebarRules {
namespace {

// Title and folder are fixed, so rows differ just in what a test passes or sets afterwards. The
// defaults tie on state, pin and date, which lets a test vary one sort key at a time.
DashboardRow row(std::string id, AgentRuntimeState state = AgentRuntimeState::idle, int updatedSeconds = 0,
                 bool pinned = false) {
    return DashboardRow{.id = std::move(id),
                        .title = "t",
                        .cwd = "/w",
                        .state = state,
                        .pinned = pinned,
                        .updatedAt = dateFromSeconds(updatedSeconds)};
}

std::vector<std::string> ids(const std::vector<DashboardRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        out.push_back(r.id);
    }
    return out;
}

// Negative, zero or positive as a sorts before, with or after b. It compares bytes, so the
// expected orders do not depend on a locale.
int plainCompare(std::string_view a, std::string_view b) {
    return a.compare(b);
}

TEST(SidebarRowRules, demoModeShowsOnlyTheShowcaseRows) {
    const std::vector<DashboardRow> rows{row("demo-show-a"), row("demo-x"), row("real-1")};
    // The "demo-" prefix alone is not enough: demo-x is dropped along with the real row.
    EXPECT_EQ(ids(visibleRows(rows, true)), (std::vector<std::string>{"demo-show-a"}));
    // Outside demo mode nothing is filtered out, demo rows included.
    EXPECT_EQ(ids(visibleRows(rows, false)), (std::vector<std::string>{"demo-show-a", "demo-x", "real-1"}));
}

TEST(SidebarRowRules, searchLooksAtFourLowerCasedFieldsAndCountsSpaces) {
    DashboardRow a = row("a");
    a.title = "Fix Upload";
    a.cwd = "/src/Kestrune App";
    a.activityLine = "Thinking…";
    const SearchTexts texts(a);
    // An empty query matches any row. Queries are taken literally: "fix  upload" with two spaces
    // misses the title's single space, and " " matches because the title and the folder contain
    // one.
    const struct {
        const char* query;
        bool matches;
    } cases[] = {
        {"", true},  {"upload", true}, {"kestrune app", true}, {"thinking", true},
        {" ", true}, {"zzz", false},   {"fix  upload", false}, {"ÜPLOAD", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts.matches(c.query), c.matches) << c.query;
    }
    // Without a space in its fields the row does not match " ", so the query is not trimmed to the
    // empty one, which would match.
    DashboardRow b = row("b");
    b.title = "NoSpaces";
    b.cwd = "/x/y";
    EXPECT_FALSE(SearchTexts(b).matches(" "));
}

TEST(SidebarRowRules, searchLowerCasesBeyondAscii) {
    DashboardRow a = row("a");
    a.title = "ÜBERSICHT";
    // Lower-casing just A to Z would leave the Ü as it is and miss this row.
    EXPECT_TRUE(SearchTexts(a).matches("übersicht"));
}

TEST(SidebarRowRules, rowOrder) {
    // Equal state and date keep the model's order.
    std::vector<DashboardRow> rows{row("first", AgentRuntimeState::idle, 5),
                                   row("second", AgentRuntimeState::idle, 5)};
    // The comparator puts neither row first, so this order holds only if sortRows is stable.
    sortRows(rows, rowSortsBefore);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"first", "second"}));

    // The pin is compared before the state: failed has the last rank and this row the older date,
    // yet it comes first.
    const DashboardRow pinnedFailed = row("pf", AgentRuntimeState::failed, 0, true);
    const DashboardRow needsInput = row("ni", AgentRuntimeState::needsInput, 100);
    EXPECT_TRUE(rowSortsBefore(pinnedFailed, needsInput));
    EXPECT_FALSE(rowSortsBefore(needsInput, pinnedFailed));

    // Without the pin, state goes before date: working (rank 1) at second 0 precedes idle (rank 4)
    // at second 100. With the pin counted, the result turns round.
    const DashboardRow working = row("w", AgentRuntimeState::working, 0);
    const DashboardRow pinnedIdle = row("pi", AgentRuntimeState::idle, 100, true);
    EXPECT_TRUE(rowSortsBeforeIgnoringPin(working, pinnedIdle));
    EXPECT_FALSE(rowSortsBefore(working, pinnedIdle));

    // Ranks are 2, 3, 2 and 0. The needsInput row leads despite the oldest date, the two completed
    // rows go newest first (2 before 1), and blocked comes last although its 9 is the newest date.
    rows = {row("old", AgentRuntimeState::completed, 1), row("blocked", AgentRuntimeState::blocked, 9),
            row("new", AgentRuntimeState::completed, 2), row("ni", AgentRuntimeState::needsInput, 0)};
    sortRows(rows, rowSortsBefore);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"ni", "new", "old", "blocked"}));
}

TEST(SidebarRowRules, statusSectionOrderAndStyles) {
    // Must follow statusSectionOrder entry for entry, since the loop uses one index for both. A
    // state added there needs its title here.
    const std::vector<std::string> titles{"Needs input", "Working",  "Completed", "Blocked",
                                          "Idle",        "Inactive", "Failed"};
    for (std::size_t i = 0; i < statusSectionOrder.size(); ++i) {
        EXPECT_EQ(stateStyle(statusSectionOrder[i]).title, titles[i]);
        // A state's rank is its position in the section order, which keeps sorted rows and
        // sections in step.
        EXPECT_EQ(stateRank(statusSectionOrder[i]), static_cast<int>(i));
    }
    EXPECT_EQ(stateStyle(AgentRuntimeState::inactive).symbol, "moon.zzz");
    EXPECT_EQ(stateStyle(AgentRuntimeState::inactive).colour, StateColour::fadedSecondary);
    EXPECT_EQ(stateStyle(AgentRuntimeState::working).colour, StateColour::accent);
}

TEST(SidebarRowRules, workspaceNames) {
    // Trailing slashes are ignored, and an empty path reads as the root. The two names differ just
    // for "/srv/~": its last part alone would look the same as the path "~", so the display name
    // keeps the whole path.
    const struct {
        const char* path;
        const char* shortName;
        const char* displayName;
    } cases[] = {
        {"/", "/", "/"},      {"", "/", "/"},
        {"/a/b//", "b", "b"}, {"/Users/ana/src/app/", "app", "app"},
        {"~", "~", "~"},      {"/srv/~", "~", "/srv/~"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workspaceShortName(c.path), c.shortName) << c.path;
        EXPECT_EQ(workspaceDisplayName(c.path, "/home/ana"), c.displayName) << c.path;
    }
}

TEST(SidebarRowRules, sectionTitlesSpellOutClashingShortNames) {
    // Two folders end in "app", so both get their path as title, with the home folder shortened to
    // "~". "tool" has no rival and stays short.
    const std::vector<std::string> both{"/home/ana/x/app", "/y/app", "/z/tool"};
    EXPECT_EQ(workspaceSectionTitle("/home/ana/x/app", both, "/home/ana"), "~/x/app");
    EXPECT_EQ(workspaceSectionTitle("/y/app", both, "/home/ana"), "/y/app");
    EXPECT_EQ(workspaceSectionTitle("/z/tool", both, "/home/ana"), "tool");
    // The same path gets the short title once its rival is gone: a title depends on the whole
    // list, not on the path alone.
    EXPECT_EQ(workspaceSectionTitle("/y/app", {"/y/app", "/z/tool"}, "/home/ana"), "app");
}

TEST(SidebarRowRules, workspaceOrderByDisplayNameThenPath) {
    // The name decides before the path: "alpha" precedes "beta" although "/z" comes after "/a".
    // Equal names fall back to the path.
    EXPECT_TRUE(workspaceSortsBefore("/z/alpha", "/a/beta", "/h", plainCompare));
    EXPECT_TRUE(workspaceSortsBefore("/a/app", "/b/app", "/h", plainCompare));
    EXPECT_FALSE(workspaceSortsBefore("/b/app", "/a/app", "/h", plainCompare));
    // A path never sorts before itself, as the standard sort functions require of a comparator.
    EXPECT_FALSE(workspaceSortsBefore("/a/app", "/a/app", "/h", plainCompare));
}

TEST(SidebarRowRules, groupingKeepsExactFolderTextsAndInputOrder) {
    DashboardRow a = row("a");
    a.cwd = "/w";
    DashboardRow b = row("b");
    b.cwd = "/w/";
    DashboardRow c = row("c");
    c.cwd = "/w";
    // "/w" and "/w/" stay two groups because the key is the folder's text as given, with no slash
    // removed. Within a group the rows keep their input order, here a before c.
    const auto groups = groupRowsByWorkspace({a, b, c});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(ids(groups.at("/w")), (std::vector<std::string>{"a", "c"}));
}

TEST(SidebarRowRules, currentWorkspace) {
    DashboardRow a = row("a");
    a.cwd = "/from-row";
    // The path given first wins even when the selected row has a folder of its own. Next comes the
    // folder of the row with the given id, and an unknown or absent id yields no value rather than
    // an empty path.
    EXPECT_EQ(currentWorkspacePath(std::string("/snap"), std::string("a"), {a}), "/snap");
    EXPECT_EQ(currentWorkspacePath(std::nullopt, std::string("a"), {a}), "/from-row");
    EXPECT_EQ(currentWorkspacePath(std::nullopt, std::string("gone"), {a}), std::nullopt);
    EXPECT_EQ(currentWorkspacePath(std::nullopt, std::nullopt, {a}), std::nullopt);
}

} // namespace
} // namespace kestrune::SidebarRules
