/*
 * Checks how a list of sessions becomes the sidebar's flat run of headers and rows, grouped by
 * state or by folder. The tests give the layout its rows, set fields of a view state and flatten
 * the resulting entries to strings, so one comparison covers order, counts and collapsed sections.
 * The layout keeps the rows between calls, while filter, grouping and selection are passed in with
 * each request. The last test adds stored matches on top of the listed rows.
 */
#include "UI/Shell/SidebarRules/SidebarLayout.hpp"

#include <gtest/gtest.h>

namespace kestrune::SidebarRules {
namespace {

using enum AgentRuntimeState;

// The default title "session" matters: searches for "build" must miss these rows, and a search for
// "session" must find them.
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

// The rows are given out of section order, so the order of the result has to come from the layout.
// Two folders end in "app" to force a name clash, and "a2" is both failed and archived. The
// byte-wise comparison keeps sorting independent of the locale.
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

// The archived header counts 2 although its rows are hidden. "a2" is counted there and not under
// its failed state, and states without rows get no header.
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
    // Working is still in the collapsed set here, but selecting a row inside it opens the section.
    // Index 2 is its header, after the needs-input header and its row.
    state.selectedId = "w1";
    EXPECT_EQ(lines(layout.entries(state))[2], "[Working 1]");
}

// The counts are of matches: "a2" is archived too but has no "build" in its title, so Archived
// shows 1. Idle opens although it is in the collapsed set.
TEST_F(SidebarLayoutTest, searchingExpandsEverySectionAndKeepsArchivedMatchesInArchived) {
    state.filter = "build";
    state.collapsedStates = {idle};
    EXPECT_EQ(lines(layout.entries(state)),
              (std::vector<std::string>{"[Idle 1]", "i1", "[Archived 1]", "a1"}));
}

// Headers follow the full paths, not the text shown: "~" sorts after "/" in bytes, yet "~/app"
// comes first. "tool" has no clash and stays short. The current folder is marked but not moved to
// the front.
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

// Without a search the archived "a2" is left out and only "w1" remains. The search for "session"
// matches both titles and brings the archived row back.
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
        // The new title of "i1" is the only difference, so the other entries, headers included,
        // must compare equal and that one must not.
        EXPECT_EQ(before[i] == after[i], before[i].key != "row:i1") << before[i].key;
    }
    EXPECT_EQ(before[1].row, after[1].row);
}

// Stored rows a search matched beyond the list take their places among the listed ones as one sort
// of both would give them (ties to the listed), a listed row winning over its stored copy, and their
// folders their sections' places; rows that do not contain the query stay out, and once the search
// is cleared the list is the listed rows alone.
TEST(SidebarStoredMatchesTest, mergeIntoTheListedRowsInOrder) {
    const auto dated = [](DashboardRow r, int seconds, bool pinned = false) {
        r.updatedAt = dateFromSeconds(seconds);
        r.pinned = pinned;
        return r;
    };
    const auto compare = [](std::string_view a, std::string_view b) { return a.compare(b); };
    SidebarLayout layout("/home/ana", compare);
    layout.setRows({dated(row("L1", idle, "/w/b", false, "exporter one"), 100),
                    dated(row("L2", idle, "/w/b", false, "exporter two"), 50),
                    dated(row("L3", idle, "/w/b", false, "unrelated"), 60)});
    // Each stored row tests one rule: "S2" is pinned and leads despite its old date, "L1" is an
    // older copy of a listed row, "S3" does not contain the query, and "S4" has the same date as
    // "L2" and goes after it.
    const StoredRowIndex index({dated(row("S1", idle, "/w/a", false, "exporter three"), 75),
                                dated(row("S2", idle, "/w/c", false, "exporter pinned"), 10, true),
                                dated(row("L1", idle, "/w/b", false, "exporter stale copy"), 20),
                                dated(row("S3", idle, "/w/d", false, "nothing alike"), 90),
                                dated(row("S4", idle, "/w/a", false, "exporter tie"), 50)},
                               "/home/ana", compare);
    layout.setStoredMatches(std::make_shared<const StoredMatches>(index, "exporter"));
    SidebarViewState state;
    // The matches were built for "exporter", so the capital letter checks that case makes no
    // difference.
    state.filter = "Exporter";
    EXPECT_EQ(lines(layout.entries(state)),
              (std::vector<std::string>{"[Idle 5]", "S2", "L1", "S1", "L2", "S4"}));
    EXPECT_EQ(layout.row("L1")->title, "exporter one");
    EXPECT_EQ(layout.row("S4")->title, "exporter tie");
    EXPECT_EQ(layout.row("S3"), nullptr);
    state.groupByWorkspace = true;
    // Pinning orders rows within a folder but does not lift the folder: "S2" stays under "c", the
    // last header.
    EXPECT_EQ(lines(layout.entries(state)),
              (std::vector<std::string>{"[a 2]", "S1", "S4", "[b 2]", "L1", "L2", "[c 1]", "S2"}));
    // A narrower key before its own answer: the matches held are filtered by it.
    state.filter = "exporter t";
    // "exporter t" keeps "three", "two" and "tie" and drops "one" and "pinned", so folder "c" goes
    // and "b" shrinks to one row.
    EXPECT_EQ(lines(layout.entries(state)), (std::vector<std::string>{"[a 2]", "S1", "S4", "[b 1]", "L2"}));
    // The stored matches are still set at this point; clearing the filter alone must hide them.
    // "L3", which the search had left out, returns between the other two by date.
    state.filter.clear();
    EXPECT_EQ(lines(layout.entries(state)), (std::vector<std::string>{"[b 3]", "L1", "L3", "L2"}));
}

} // namespace
} // namespace kestrune::SidebarRules
