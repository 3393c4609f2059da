/*
 * Checks how background processes become the rows of a panel, from the status word up to the
 * finished layout. The lower steps are tested directly: classing a status, filtering, grouping by
 * session and the count texts. The panel tests then go through one helper that fills the input,
 * runs the layout with a caseless title comparison and returns the rows, which are looked up by
 * key. The tests share no state and build their own items, so they can run in any order. Row keys
 * and texts are compared literally, so a change to either shows up here.
 */
#include "UI/Inspector/ProcessRules/ProcessPanelRows.hpp"
#include "UI/Inspector/ProcessRules/ProcessStatus.hpp"

#include "Support/Text.hpp"

#include <gtest/gtest.h>

namespace kestrune::ProcessRules {
namespace {

using Kind = ProcessItem::Kind;

// The status comes before the title here, and the report is last, so a test that needs a report
// must also pass the session fields. The shared default title makes items tie when sorted by
// title, which leaves them in incoming order.
ProcessItem item(std::string id, Kind kind, std::string status, std::string title = "t",
                 std::string sessionId = "", std::string sessionTitle = "", std::string report = "") {
    ProcessItem made;
    made.id = std::move(id);
    made.kind = kind;
    made.status = std::move(status);
    made.title = std::move(title);
    made.sessionId = std::move(sessionId);
    made.sessionTitle = std::move(sessionTitle);
    made.report = std::move(report);
    return made;
}

// Case-insensitive, as the panel's collator; enough for ASCII titles.
int caseless(const std::string& a, const std::string& b) {
    // The sign gives the order, and zero means a tie, so "Same" and "same" are equal and their
    // incoming order decides.
    return lowercased(a).compare(lowercased(b));
}

std::vector<std::string> ids(const std::vector<ProcessItem>& items) {
    std::vector<std::string> out;
    for (const ProcessItem& i : items) {
        out.push_back(i.id);
    }
    return out;
}

// Keys show both which rows exist and their order. An item's key holds its symbol name and its id,
// as in "item:terminal:sh", so renaming a symbol also changes the keys expected below.
std::vector<std::string> keys(const PanelLayout& layout) {
    std::vector<std::string> out;
    for (const PanelRow& row : layout.rows) {
        out.push_back(row.key);
    }
    return out;
}

// The result refers to a row inside the given layout and lives no longer than that layout does. A
// missing key throws, which fails the test and names the key instead of reading a row that is not
// there.
const PanelRow& rowOf(const PanelLayout& layout, const std::string& key) {
    for (const PanelRow& row : layout.rows) {
        if (row.key == key) {
            return row;
        }
    }
    throw std::out_of_range(key);
}

// The defaults describe the common case: no chat selected, finished subagents not asked for,
// nothing opened by hand, and a host that can both stop processes and open sessions. Tests
// override only what they are about.
PanelLayout layout(std::vector<ProcessItem> items, std::optional<std::string> selected = std::nullopt,
                   bool showFinished = false, std::set<std::string> expanded = {}, bool canKill = true,
                   bool canOpen = true) {
    PanelInput input;
    input.items = std::move(items);
    input.selectedSessionId = std::move(selected);
    input.showFinishedSubagents = showFinished;
    input.expandedProcessIds = std::move(expanded);
    input.canKill = canKill;
    input.canOpenSession = canOpen;
    return layoutPanel(input, caseless);
}

TEST(ProcessStatus, classifiesAfterLowerCasingAndCapitalisesTheRest) {
    // The whole status must match after lower-casing, so "running late" is not live. A known class
    // has one fixed label, which is why "Pending" reads "Running" and "ERROR" reads "Failed".
    // Other words keep their spacing and get a capital after each space, tab or line break, with
    // the rest lowered, also beyond ASCII: "ÉTAT über" becomes "État Über". "(queued)" stays as it
    // is because its first character is a bracket. Note that "cancelled" is classed as other, not
    // as killed.
    const struct {
        const char* status;
        StatusClass expectedClass;
        const char* label;
        StatusTone tone;
    } cases[] = {
        {"running", StatusClass::live, "Running", StatusTone::accent},
        {"RUNNING", StatusClass::live, "Running", StatusTone::accent},
        {"Pending", StatusClass::live, "Running", StatusTone::accent},
        {"completed", StatusClass::done, "Done", StatusTone::green},
        {"Done", StatusClass::done, "Done", StatusTone::green},
        {"failed", StatusClass::failed, "Failed", StatusTone::red},
        {"Failed", StatusClass::failed, "Failed", StatusTone::red},
        {"ERROR", StatusClass::failed, "Failed", StatusTone::red},
        {"killed", StatusClass::killed, "Killed", StatusTone::orange},
        {"KILLED", StatusClass::killed, "Killed", StatusTone::orange},
        {"cancelled", StatusClass::other, "Cancelled", StatusTone::secondary},
        {"waiting FOR input", StatusClass::other, "Waiting For Input", StatusTone::secondary},
        {"on\thold\nnow", StatusClass::other, "On\tHold\nNow", StatusTone::secondary},
        {"  two  spaces ", StatusClass::other, "  Two  Spaces ", StatusTone::secondary},
        {"ÉTAT über", StatusClass::other, "État Über", StatusTone::secondary},
        {"(queued)", StatusClass::other, "(queued)", StatusTone::secondary},
        {"running late", StatusClass::other, "Running Late", StatusTone::secondary},
        {"", StatusClass::other, "", StatusTone::secondary},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusClass(c.status), c.expectedClass) << c.status;
        EXPECT_EQ(statusLabel(c.status), c.label) << c.status;
        EXPECT_EQ(statusTone(c.status), c.tone) << c.status;
        // Being live must agree with the status class for each word; otherwise a row could be
        // labelled as running and yet be sorted and counted as finished.
        EXPECT_EQ(isLive(item("x", Kind::shell, c.status)), c.expectedClass == StatusClass::live) << c.status;
    }
}

// These names also end up in the row keys, so they must stay distinct for keys to tell the kinds
// apart.
TEST(ProcessStatus, eachKindHasItsSymbol) {
    EXPECT_EQ(symbolName(Kind::shell), "terminal");
    EXPECT_EQ(symbolName(Kind::subagent), "person.2");
    EXPECT_EQ(symbolName(Kind::monitor), "antenna.radiowaves.left.and.right");
}

TEST(ProcessGrouping, filtersKeepIncomingOrder) {
    // A monitor goes with the shells, as anything that is not a subagent does. Finished means not
    // live, so the killed s4 belongs there as well as the completed s1, and together the live and
    // finished lists cover all four subagents.
    const std::vector<ProcessItem> items{
        item("s1", Kind::subagent, "completed"), item("sh", Kind::shell, "running"),
        item("s2", Kind::subagent, "running"),   item("m", Kind::monitor, "done"),
        item("s3", Kind::subagent, "Pending"),   item("s4", Kind::subagent, "killed"),
    };
    EXPECT_EQ(ids(nonSubagentItems(items)), (std::vector<std::string>{"sh", "m"}));
    EXPECT_EQ(ids(subagents(items)), (std::vector<std::string>{"s1", "s2", "s3", "s4"}));
    EXPECT_EQ(ids(liveSubagents(items)), (std::vector<std::string>{"s2", "s3"}));
    EXPECT_EQ(ids(finishedSubagents(items)), (std::vector<std::string>{"s1", "s4"}));
}

TEST(ProcessGrouping, groupsBySessionWithTheirTitles) {
    // Groups sort by three rules in turn: the current chat, then chats with live work, then the
    // title without case. In the four-chat row, c leads though its work is done, y follows because
    // item 3 runs, and beta precedes Zeta. The title comes from the group's first item, trimmed,
    // so " First " wins over "Second". Items without a session share the key "__unknown__", which
    // never counts as current, even when that very key or an empty id is selected.
    const struct {
        const char* name;
        std::vector<ProcessItem> items;
        std::optional<std::string> selected;
        // Group id, title, current, item ids.
        std::vector<std::tuple<std::string, std::string, bool, std::vector<std::string>>> groups;
    } cases[] = {
        {"no items", {}, "a", {}},
        {"empty session ids fall into one unknown group, never current",
         {item("1", Kind::shell, "done", "x"), item("2", Kind::shell, "done", "y")},
         "",
         {{"__unknown__", "Unknown session", false, {"1", "2"}}}},
        {"the unknown key selected is still not current",
         {item("1", Kind::shell, "done")},
         "__unknown__",
         {{"__unknown__", "Unknown session", false, {"1"}}}},
        {"the first item's title names the group",
         {item("1", Kind::shell, "done", "a", "s", " First "),
          item("2", Kind::shell, "done", "b", "s", "Second")},
         std::nullopt,
         {{"s", "First", false, {"1", "2"}}}},
        {"a blank title is untitled",
         {item("1", Kind::shell, "done", "a", "s", " \n\t ")},
         "s",
         {{"s", "Untitled session", true, {"1"}}}},
        {"the current chat first, then chats with live work, then by title",
         {item("1", Kind::shell, "done", "a", "z", "Zeta"), item("2", Kind::shell, "done", "a", "b", "beta"),
          item("3", Kind::shell, "running", "a", "y", "Yak"),
          item("4", Kind::shell, "done", "a", "c", "Alpha")},
         "c",
         {{"c", "Alpha", true, {"4"}},
          {"y", "Yak", false, {"3"}},
          {"b", "beta", false, {"2"}},
          {"z", "Zeta", false, {"1"}}}},
        {"a finished-only current chat still leads",
         {item("1", Kind::shell, "running", "a", "a", "A"), item("2", Kind::shell, "failed", "a", "b", "B")},
         "b",
         {{"b", "B", true, {"2"}}, {"a", "A", false, {"1"}}}},
        {"items: live first, then by title ignoring case; ties keep their order",
         {item("1", Kind::shell, "done", "beta", "s"), item("2", Kind::subagent, "done", "Alpha", "s"),
          item("3", Kind::shell, "running", "zed", "s"), item("4", Kind::shell, "done", "alpha", "s")},
         std::nullopt,
         {{"s", "Untitled session", false, {"3", "2", "4", "1"}}}},
        {"groups with equal titles keep the order they first appear in",
         {item("1", Kind::shell, "done", "a", "q", "Same"), item("2", Kind::shell, "done", "a", "p", "same")},
         std::nullopt,
         {{"q", "Same", false, {"1"}}, {"p", "same", false, {"2"}}}},
    };
    for (const auto& c : cases) {
        // The comparison is passed in, so the grouping itself does not depend on the panel's
        // collator.
        const std::vector<SessionProcessGroup> made = groups(c.items, c.selected, caseless);
        // Stops the test on a wrong count, because the loop below uses one index for both lists
        // and would run past the end of the shorter one.
        ASSERT_EQ(made.size(), c.groups.size()) << c.name;
        for (std::size_t i = 0; i < made.size(); ++i) {
            const auto& [id, title, current, itemIds] = c.groups[i];
            EXPECT_EQ(made[i].id, id) << c.name;
            EXPECT_EQ(made[i].title, title) << c.name;
            EXPECT_EQ(made[i].isCurrent, current) << c.name;
            EXPECT_EQ(ids(made[i].items), itemIds) << c.name;
        }
        // The count is worked out from the items alone, so it has to treat missing session ids
        // just as the grouping does: two items without a session make one group, not two.
        EXPECT_EQ(groupCount(c.items), c.groups.size()) << c.name;
    }
}

TEST(ProcessGrouping, headerAndGroupCounts) {
    const auto live = [](std::string id, std::string session) {
        return item(std::move(id), Kind::shell, "running", "t", std::move(session));
    };
    const auto done = [](std::string id, std::string session) {
        return item(std::move(id), Kind::shell, "completed", "t", std::move(session));
    };
    // With nothing live the header shows the plain total, whatever the number of chats. With live
    // work it counts only the live items, and adds the chats once there is more than one. Those
    // chats include ones whose work is finished: the last row has live items in a and b and a
    // finished one in c, hence "2 live · 3 chats". The accessible text names the chats even when
    // there is one, and keeps the plural.
    const struct {
        std::vector<ProcessItem> items;
        const char* text;
        const char* accessible;
    } cases[] = {
        {{}, "0", "0 processes"},
        {{done("1", "a"), done("2", "b"), done("3", "")}, "3", "3 processes"},
        {{live("1", "a"), done("2", "a")}, "1 live", "1 live processes across 1 chats"},
        {{live("1", ""), live("2", "")}, "2 live", "2 live processes across 1 chats"},
        {{live("1", "a"), live("2", "b"), done("3", "c")},
         "2 live · 3 chats",
         "2 live processes across 3 chats"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(headerCountText(c.items, groupCount(c.items)), c.text);
        EXPECT_EQ(headerCountAccessibleLabel(c.items, groupCount(c.items)), c.accessible);
    }
    // Counted with no groups at all, live work still spans at least one chat.
    EXPECT_EQ(headerCountAccessibleLabel({live("1", "a")}, 0), "1 live processes across 1 chats");

    // The count changes its meaning with the first live item: two finished ones read "2", and
    // adding a live one gives "1 live", not 3. The accessible label gives the live number in both
    // cases, so it says "0 live" where the visible text shows the total.
    SessionProcessGroup group{"a", "Build", {done("1", "a"), done("2", "a")}, false};
    EXPECT_EQ(groupCountText(group), "2");
    EXPECT_EQ(groupAccessibleLabel(group), "Build, 0 live");
    group.items.push_back(live("3", "a"));
    EXPECT_EQ(groupCountText(group), "1 live");
    EXPECT_EQ(groupAccessibleLabel(group), "Build, 1 live");
}

TEST(ProcessGrouping, subagentTexts) {
    const auto sub = [](std::string status) { return item("x", Kind::subagent, std::move(status)); };
    const auto repeat = [](std::size_t n, const ProcessItem& one) {
        return std::vector<ProcessItem>(n, one);
    };
    // Takes the first list by value, so appending leaves the caller's list alone.
    const auto joinedLists = [](std::vector<ProcessItem> a, const std::vector<ProcessItem>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The summary counts the running subagents if there are some, otherwise all of them. The
    // finished line leaves out parts that are zero and falls back to "0 finished" when none
    // remain. Whatever ended neither done nor failed is stopped: in the row of five, cancelled,
    // killed and the unknown "weird" make 3. The running shell in the last row must affect neither
    // text.
    const struct {
        std::vector<ProcessItem> items;
        const char* summary;
        const char* finished;
    } cases[] = {
        {{sub("running")}, "1 subagent running", "0 finished"},
        {joinedLists(repeat(2, sub("running")), repeat(3, sub("done"))), "2 subagents running", "3 done"},
        {{sub("completed")}, "1 subagent", "1 done"},
        {repeat(5, sub("failed")), "5 subagents", "5 failed"},
        {{sub("Completed"), sub("failed"), sub("ERROR")}, "3 subagents", "1 done · 2 failed"},
        {{sub("cancelled"), sub("killed"), sub("done"), sub("weird"), sub("error")},
         "5 subagents",
         "1 done · 1 failed · 3 stopped"},
        {{sub("cancelled"), item("sh", Kind::shell, "running")}, "1 subagent", "1 stopped"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(subagentSummary(c.items), c.summary);
        EXPECT_EQ(finishedSubagentSummary(c.items), c.finished);
    }
    // The number matters only while the finished rows are hidden, as it then tells how many there
    // are; once they are shown it is ignored.
    EXPECT_EQ(hideFinishedLabel(true, 3), "Hide finished");
    EXPECT_EQ(hideFinishedLabel(false, 3), "3 finished");
}

TEST(ProcessPanelRows, emptyItemsShowNothingAndNoCount) {
    const PanelLayout made = layout({});
    EXPECT_TRUE(made.rows.empty());
    EXPECT_FALSE(made.grouped);
    // An empty panel has no count at all, although the header text for an empty list would be "0",
    // so the layout has to treat this case itself.
    EXPECT_EQ(made.headerCount, "");
}

TEST(ProcessPanelRows, singleChatKeepsIncomingOrderWithSessionTitles) {
    // One chat gets no group rows and no sorting by title. Shells and monitors come first as they
    // arrived, so the finished sh stays ahead of the running m. The subagents follow under their
    // own line, the live one before the finished one although it arrived later.
    const PanelLayout made = layout({
        item("s-done", Kind::subagent, "completed", "z", "a", "Chat A"),
        item("sh", Kind::shell, "done", "zz", "a", "Chat A"),
        item("s-live", Kind::subagent, "running", "b", "a", "Chat A"),
        item("m", Kind::monitor, "running", "a", "a", ""),
    });
    EXPECT_FALSE(made.grouped);
    EXPECT_EQ(made.headerCount, "2 live");
    EXPECT_EQ(keys(made),
              (std::vector<std::string>{"item:terminal:sh", "item:antenna.radiowaves.left.and.right:m",
                                        "subagents", "item:person.2:s-live", "item:person.2:s-done"}));
    // Without a group heading, the item rows carry the chat's title themselves. The monitor was
    // given an empty title, so its row has none to show.
    EXPECT_TRUE(rowOf(made, "item:terminal:sh").showsSessionTitle);
    EXPECT_FALSE(rowOf(made, "item:terminal:sh").subagentStyle);
    EXPECT_FALSE(rowOf(made, "item:antenna.radiowaves.left.and.right:m").showsSessionTitle);
    EXPECT_TRUE(rowOf(made, "item:person.2:s-done").subagentStyle);
    EXPECT_EQ(rowOf(made, "subagents").text, "1 subagent running");
    // A single finished subagent is simply listed, so there is nothing to hide or bring back.
    EXPECT_FALSE(rowOf(made, "subagents").showsHideFinished);
}

// The selected chat "open" has no items here and does not count as a second chat, so the panel
// stays ungrouped.
TEST(ProcessPanelRows, itemsWithoutSessionAreOneChat) {
    const PanelLayout made =
        layout({item("1", Kind::shell, "running"), item("2", Kind::subagent, "done")}, std::string("open"));
    EXPECT_FALSE(made.grouped);
    EXPECT_EQ(keys(made), (std::vector<std::string>{"item:terminal:1", "subagents", "item:person.2:2"}));
}

TEST(ProcessPanelRows, threeFinishedSubagentsFoldIntoOneLine) {
    // Two finished subagents are below the limit for folding and keep their own rows.
    std::vector<ProcessItem> two{item("a", Kind::subagent, "done"), item("b", Kind::subagent, "failed")};
    const PanelLayout twoRows = layout(two);
    EXPECT_EQ(keys(twoRows), (std::vector<std::string>{"subagents", "item:person.2:a", "item:person.2:b"}));
    EXPECT_FALSE(rowOf(twoRows, "subagents").showsHideFinished);

    // The third finished one reaches the limit. a, b and c give way to one "finished" row, while
    // the live subagent keeps its own row and is not counted in the fold.
    std::vector<ProcessItem> three = two;
    three.push_back(item("c", Kind::subagent, "Failed"));
    three.push_back(item("live", Kind::subagent, "running"));
    const PanelLayout folded = layout(three);
    EXPECT_EQ(keys(folded), (std::vector<std::string>{"subagents", "item:person.2:live", "finished"}));
    EXPECT_EQ(rowOf(folded, "finished").text, "1 done · 2 failed");
    EXPECT_TRUE(rowOf(folded, "subagents").showsHideFinished);
    EXPECT_EQ(rowOf(folded, "subagents").hideFinishedText, "3 finished");

    // Asked to show them, the layout lists the finished rows after the live one in incoming order
    // and drops the "finished" row. The line above still offers the switch, now worded to hide
    // them again.
    const PanelLayout shown = layout(three, std::nullopt, true);
    EXPECT_EQ(keys(shown), (std::vector<std::string>{"subagents", "item:person.2:live", "item:person.2:a",
                                                     "item:person.2:b", "item:person.2:c"}));
    EXPECT_EQ(rowOf(shown, "subagents").hideFinishedText, "Hide finished");
}

TEST(ProcessPanelRows, twoChatsGroupWithTheOpenOneFirst) {
    // Three sessions in fact: a, b and the one without an id. Both a and the unknown one have live
    // work, but a leads because it is open, and b comes last with only finished work. Inside a,
    // the running watch moves ahead of the finished review although it arrived after it.
    const PanelLayout made = layout(
        {
            item("other-done", Kind::shell, "done", "build", "b", "Other"),
            item("mine-sub", Kind::subagent, "done", "review", "a", "Mine"),
            item("mine-live", Kind::shell, "running", "watch", "a", "Mine"),
            item("nowhere", Kind::subagent, "running", "x", "", "ignored"),
        },
        std::string("a"));
    EXPECT_TRUE(made.grouped);
    EXPECT_EQ(made.headerCount, "2 live · 3 chats");
    // Grouped chats have no separate "subagents" line; shells and subagents are mixed below their
    // heading.
    EXPECT_EQ(keys(made),
              (std::vector<std::string>{"group:a", "item:terminal:mine-live", "item:person.2:mine-sub",
                                        "group:__unknown__", "item:person.2:nowhere", "group:b",
                                        "item:terminal:other-done"}));
    const PanelRow& mine = rowOf(made, "group:a");
    EXPECT_EQ(mine.text, "Mine");
    EXPECT_TRUE(mine.isCurrent);
    EXPECT_TRUE(mine.pressable);
    EXPECT_EQ(mine.countText, "1 live");
    EXPECT_EQ(mine.accessibleLabel, "Mine, 1 live");
    EXPECT_EQ(rowOf(made, "group:b").countText, "1");
    // Items without a session have no chat to open, so their heading cannot be pressed even though
    // the host allows opening.
    EXPECT_FALSE(rowOf(made, "group:__unknown__").pressable);
    EXPECT_TRUE(rowOf(made, "item:person.2:mine-sub").subagentStyle);
    EXPECT_FALSE(rowOf(made, "item:terminal:mine-live").subagentStyle);
    // The heading already names the chat, so repeating the title on each row is left out.
    EXPECT_FALSE(rowOf(made, "item:terminal:mine-live").showsSessionTitle);

    // The last argument says that the host cannot open sessions; headings with a real session id
    // then lose their press as well.
    const PanelLayout closed =
        layout({item("1", Kind::shell, "done", "t", "a"), item("2", Kind::shell, "done", "t", "b")},
               std::nullopt, false, {}, true, false);
    EXPECT_FALSE(rowOf(closed, "group:a").pressable);
    EXPECT_FALSE(opensSession("__unknown__"));
    EXPECT_FALSE(opensSession(""));
    EXPECT_TRUE(opensSession("a"));
}

TEST(ProcessPanelRows, aReportOpensByItselfOnlyForExactlyFailedOrError) {
    // Here the status is compared exactly as written, unlike in the status class: "Failed" is
    // labelled as failed, yet its report stays closed. Opening also needs a report to show, while
    // the red colour depends on the status alone, so "failed" with an empty report is red but not
    // shown.
    const struct {
        const char* status;
        const char* report;
        bool shown;
        bool red;
    } cases[] = {
        {"failed", "boom", true, true},   {"error", "boom", true, true}, {"Failed", "boom", false, false},
        {"ERROR", "boom", false, false},  {"failed", "", false, true},   {"completed", "ok", false, false},
        {"cancelled", "x", false, false},
    };
    for (const auto& c : cases) {
        const ProcessItem shell = item("1", Kind::shell, c.status, "t", "", "", c.report);
        // The empty set means that nobody has opened a row by hand, so what is shown comes from
        // the status and the report alone.
        EXPECT_EQ(isReportShown(shell, {}), c.shown) << c.status << " " << c.report;
        EXPECT_EQ(isFailureReport(shell), c.red) << c.status;
    }
    const PanelRow& row =
        rowOf(layout({item("1", Kind::shell, "failed", "t", "", "", "boom")}), "item:terminal:1");
    EXPECT_TRUE(row.reportShown);
    EXPECT_EQ(titleTooltip(row.reportShown), "Collapse details");
    EXPECT_EQ(titleTooltip(false), "Show subagent report / activity");
}

TEST(ProcessPanelRows, expandableAndAnOpenedRowStaysOpenOnceFinished) {
    // Any one reason is enough: being live, being a subagent, or having a report. The finished
    // monitor has none of the three.
    EXPECT_TRUE(isExpandable(item("1", Kind::shell, "running")));
    EXPECT_TRUE(isExpandable(item("1", Kind::subagent, "done")));
    EXPECT_TRUE(isExpandable(item("1", Kind::shell, "done", "t", "", "", "output")));
    EXPECT_FALSE(isExpandable(item("1", Kind::monitor, "done")));

    // Opened rows are remembered by process id, not by row key, so the entry still applies when
    // the item's status changes.
    const std::set<std::string> opened{"watch"};
    // Copies the row, because the layout it comes from is a temporary that ends with this
    // statement.
    const PanelRow live =
        rowOf(layout({item("watch", Kind::monitor, "running")}, std::nullopt, false, opened),
              "item:antenna.radiowaves.left.and.right:watch");
    EXPECT_TRUE(live.expandable);
    EXPECT_TRUE(live.reportShown);
    const PanelRow finished =
        rowOf(layout({item("watch", Kind::monitor, "completed")}, std::nullopt, false, opened),
              "item:antenna.radiowaves.left.and.right:watch");
    // Once finished without a report, the monitor can no longer be expanded, but the row the user
    // opened stays open. Tying what is shown to whether a row can expand would close it under the
    // reader as the process ends.
    EXPECT_FALSE(finished.expandable);
    EXPECT_TRUE(finished.reportShown);
}

TEST(ProcessPanelRows, stopOnlyWhileLiveAndWithTheHostsAction) {
    // Holds a running, a finished and a pending item, since pending counts as live and must offer
    // a stop too.
    const std::vector<ProcessItem> items{item("live", Kind::shell, "running"),
                                         item("done", Kind::shell, "done"),
                                         item("pend", Kind::subagent, "pending")};
    const PanelLayout withKill = layout(items);
    EXPECT_TRUE(rowOf(withKill, "item:terminal:live").stoppable);
    EXPECT_FALSE(rowOf(withKill, "item:terminal:done").stoppable);
    EXPECT_TRUE(rowOf(withKill, "item:person.2:pend").stoppable);
    // Here the host cannot kill, so not even a running process may offer the action.
    const PanelLayout without = layout(items, std::nullopt, false, {}, false);
    EXPECT_FALSE(rowOf(without, "item:terminal:live").stoppable);
    EXPECT_EQ(stopTooltip(Kind::subagent), "Stop subagent");
    // Only subagents have a wording of their own; a monitor is stopped as a process.
    EXPECT_EQ(stopTooltip(Kind::monitor), "Stop process");
}

TEST(ProcessPanelRows, rowTexts) {
    ProcessItem live = item("1", Kind::subagent, "running");
    // An empty detail falls back to a fixed text, so a live row has a line to show before the
    // first detail arrives.
    EXPECT_EQ(liveLine(live), "Running…");
    live.detail = "explore · reading files";
    EXPECT_EQ(liveLine(live), "explore · reading files");
    // The first flag alone cuts the line limit to one; with both set, or neither, it is three.
    EXPECT_EQ(detailLineLimit(true, false), 1);
    EXPECT_EQ(detailLineLimit(true, true), 3);
    EXPECT_EQ(detailLineLimit(false, false), 3);
}

} // namespace
} // namespace kestrune::ProcessRules
