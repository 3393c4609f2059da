#include "UI/Shell/SidebarRules/SidebarLayout.hpp"

#include <gtest/gtest.h>

namespace kestrune::SidebarRules {
namespace {

using enum AgentRuntimeState;

DashboardRow row(std::string id, AgentRuntimeState state, std::string cwd, bool archived = false,
                 std::string title = "session") {
    return DashboardRow{.id = std::move(id),
                        .title = std::move(title),
                        .cwd = std::move(cwd),
                        .state = state,
                        .archived = archived};
}

// The layout as one line per entry: "[key count collapsed]" for headers, the id for rows.
std::vector<std::string> lines(const std::vector<SidebarEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (e.kind == EntryKind::row) {
            out.push_back(e.row->id);
        } else {
            out.push_back("[" + e.title + " " + std::to_string(e.count) + (e.collapsed ? " collapsed" : "") +
                          (e.current ? " current" : "") + "]");
        }
    }
    return out;
}

class SidebarLayoutTest : public ::testing::Test {
  protected:
    SidebarLayoutTest()
        : layout("/home/ana", [](std::string_view a, std::string_view b) { return a.compare(b); }) {
        layout.setRows({
            row("w1", working, "/home/ana/app"),
            row("i1", idle, "/srv/tool", false, "Tidy the build"),
            row("a1", idle, "/srv/tool", true, "Old build notes"),
            row("n1", needsInput, "/other/app"),
            row("a2", failed, "/home/ana/app", true),
        });
    }
    SidebarLayout layout;
    SidebarViewState state;
};

TEST_F(SidebarLayoutTest, statusSectionsInStateOrderWithArchivedLastAndCollapsed) {
    EXPECT_EQ(lines(layout.entries(state)),
              (std::vector<std::string>{"[Needs input 1]", "n1", "[Working 1]", "w1", "[Idle 1]", "i1",
                                        "[Archived 2 collapsed]"}));
}

TEST_F(SidebarLayoutTest, theOpenSessionHoldsItsSectionOpen) {
    state.selectedId = "a1";
    state.collapsedStates = {working};
    EXPECT_EQ(lines(layout.entries(state)),
              (std::vector<std::string>{"[Needs input 1]", "n1", "[Working 1 collapsed]", "[Idle 1]", "i1",
                                        "[Archived 2]", "a1", "a2"}));
    state.selectedId = "w1";
    EXPECT_EQ(lines(layout.entries(state))[2], "[Working 1]");
}

TEST_F(SidebarLayoutTest, searchingExpandsEverySectionAndKeepsArchivedMatchesInArchived) {
    state.filter = "build";
    state.collapsedStates = {idle};
    EXPECT_EQ(lines(layout.entries(state)),
              (std::vector<std::string>{"[Idle 1]", "i1", "[Archived 1]", "a1"}));
}

TEST_F(SidebarLayoutTest, workspaceGroupingOrdersFoldersAndSpellsOutClashes) {
    state.groupByWorkspace = true;
    state.currentWorkspace = "/srv/tool";
    EXPECT_EQ(lines(layout.entries(state)),
              (std::vector<std::string>{"[~/app 1]", "w1", "[/other/app 1]", "n1", "[tool 1 current]", "i1",
                                        "[Archived 2 collapsed]"}));
}

TEST_F(SidebarLayoutTest, workspaceGroupingWhileSearchingKeepsArchivedMatchesInTheirFolders) {
    state.groupByWorkspace = true;
    state.filter = "build";
    EXPECT_EQ(lines(layout.entries(state)), (std::vector<std::string>{"[tool 2]", "i1", "a1"}));
    // One folder left listed: its plain short name.
    state.filter = "other";
    EXPECT_EQ(lines(layout.entries(state)), (std::vector<std::string>{"[app 1]", "n1"}));
}

TEST_F(SidebarLayoutTest, aSearchWithoutMatchesShowsNothing) {
    state.filter = "nothing matches this";
    EXPECT_TRUE(layout.entries(state).empty());
}

TEST_F(SidebarLayoutTest, workspaceRowsOfASection) {
    state.groupByWorkspace = true;
    ASSERT_EQ(layout.workspaceRows("/home/ana/app", state).size(), 1u);
    state.filter = "session";
    EXPECT_EQ(layout.workspaceRows("/home/ana/app", state).size(), 2u);
}

TEST_F(SidebarLayoutTest, unchangedRowsKeepTheirPointerAcrossUpdates) {
    const auto before = layout.entries(state);
    layout.setRows({
        row("w1", working, "/home/ana/app"),
        row("i1", idle, "/srv/tool", false, "Renamed"),
        row("a1", idle, "/srv/tool", true, "Old build notes"),
        row("n1", needsInput, "/other/app"),
        row("a2", failed, "/home/ana/app", true),
    });
    const auto after = layout.entries(state);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i] == after[i], before[i].key != "row:i1") << before[i].key;
    }
    EXPECT_EQ(before[1].row, after[1].row);
}

} // namespace
} // namespace kestrune::SidebarRules
