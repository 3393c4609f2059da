#include "Inference/Demo/DemoShowcase.hpp"

#include "Support/Dates.hpp"
#include "Support/Uuid.hpp"

namespace kestrune {

namespace {

// In the order of DemoShowcase::ContentPack's cases.
constexpr std::array<std::string_view, 7> contentPackRawValues{
    "featureGuide", "formatting", "planReview", "subagents", "toolsWorking", "shipping", "archived"};

} // namespace

namespace DemoShowcase {

namespace {

// The same text as DemoModeStore::guideSessionId, which is also the model id shown in demo mode.
// The feature guide's own card is titled "Demo Guide" instead.
constexpr std::string_view assistantTitle = "demo-guide";
// Joined into the JSON arguments of both grep cards, so they show the same search scope.
constexpr std::string_view sourceGlob = "src/**/*.qml";

// Common base of the card builders: sets id, kind, title, body and date, and leaves the other
// fields at the defaults of ScrollbackEntry. The tool and subagent builders then replace the id
// and fill in their own fields.
ScrollbackEntry makeEntry(std::string title, std::string body, ScrollbackEntryKind kind) {
    ScrollbackEntry entry;
    entry.id = makeUuid();
    entry.kind = kind;
    entry.title = std::move(title);
    entry.body = std::move(body);
    entry.createdAt = currentDate();
    return entry;
}

ScrollbackEntry userEntry(std::string body) {
    return makeEntry("You", std::move(body), ScrollbackEntryKind::user);
}

ScrollbackEntry systemEntry(std::string title, std::string body) {
    return makeEntry(std::move(title), std::move(body), ScrollbackEntryKind::system);
}

ScrollbackEntry assistantEntry(std::string title, std::string body) {
    return makeEntry(std::move(title), std::move(body), ScrollbackEntryKind::assistant);
}

// The completed flag alone decides how the card stands: a finished call is folded and still, a
// running one is open and streaming. Arguments count as empty only when they are exactly "{}";
// written as "{ }" they would be printed above the output.
ScrollbackEntry toolEntry(const std::string& toolName, std::string argumentsJSON, std::string output,
                          bool completed) {
    // Laid out as the engine writes a finished call's card: the arguments (none when empty), a "—" line,
    // the output; so the card's summary line comes from the arguments.
    std::string body = argumentsJSON == "{}" ? output : argumentsJSON + "\n\u2014\n" + output;
    auto entry = makeEntry(toolName, std::move(body), ScrollbackEntryKind::tool);
    // Replaces the id from makeEntry() with a readable one, such as "demo-tool-grep-" and six
    // characters of a UUID. That random tail keeps two cards of the same tool apart.
    entry.id = "demo-tool-" + toolName + "-" + makeUuid().substr(0, 6);
    entry.toolName = toolName;
    entry.toolCallId = makeUuid();
    entry.status = completed ? "completed" : "running";
    entry.isCollapsed = completed;
    entry.isStreaming = !completed;
    return entry;
}

// The id is fixed by the caller rather than random, because processItems() lists the same workers
// under the same ids. Subagent cards start folded and marked as background work, whatever their
// status.
ScrollbackEntry subagentEntry(std::string id, std::string title, std::string status, std::string type,
                              std::string activity, std::string body) {
    auto entry = makeEntry(std::move(title), std::move(body), ScrollbackEntryKind::subagent);
    entry.id = std::move(id);
    // Must come before the next line, which moves status away; in the other order the comparison
    // would read a moved-from string.
    entry.isStreaming = status == "running";
    entry.status = std::move(status);
    entry.subagentType = std::move(type);
    entry.activityLine = std::move(activity);
    entry.isCollapsed = true;
    entry.isBackground = true;
    return entry;
}

// The raw string keeps its line breaks and leading spaces as written, so its lines start at column
// zero: indenting them to match the code would put the spaces into the markdown.
std::vector<ScrollbackEntry> featureGuideCards() {
    return {
        systemEntry("DEMO MODE", "Scripted replies \u00b7 multi-session showcase for screenshots."),
        userEntry("Show me what Kestrune can do for Flathub screenshots."),
        assistantEntry("Demo Guide", std::string(R"(# Kestrune Demo Mode

| Area | What it shows |
|---|---|
| Sidebar | sessions grouped into Working · Completed · Idle · Inactive · Archived |
| Formatting | markdown, code, tables, math and tool cards |
| Plan panel | a plan parked for approval |
| Subagents | background workers and the processes panel |
| Tools | a search-and-edit loop in progress |

Click **Markdown & code formatting** or **Plan ready** in the sidebar to start.)")),
    };
}

// The cards stand in reading order, and the last one recaps the thinking card and the read_file
// and grep cards, so a card taken out above has to leave that list as well. The 1840 ms of the
// thinking card appear as "Thought for 1s".
std::vector<ScrollbackEntry> formattingCards() {
    return {
        systemEntry("Session", "Formatting showcase \u2014 every card type Kestrune renders."),
        userEntry("Show me rich markdown, code, tables, and tool output styling."),
        thinkingEntry(
            "Cover headings, inline styles and links.\nShow a table, math and a task list.\nEnd with code, "
            "a diff and tool cards.",
            1840),
        assistantEntry(std::string(assistantTitle), std::string(R"(# Formatting showcase

## Headings and emphasis

Text can be **bold**, *italic*, ~~struck~~ or `inline code`, and files show as pills: `src/DesignSystem/Typography.hpp`. Links work too: [Kestrune](https://example.com/kestrune).

Inline math such as $E = mc^2$ sits in a sentence; display math stands alone:

$$\int_0^1 x^2\,dx = \frac{1}{3}$$

### Task list

- [x] Render markdown
- [x] Highlight code
- [ ] Capture screenshots

### Providers

| Feature | Zori | Your own server |
|---|---|---|
| Chat and tools | yes | yes |
| Plan mode and subagents | yes | yes |
| Vodidiz and credits | yes | no |

```qml
Rectangle {
    radius: 16
    color: Theme.glass
    Text { anchors.centerIn: parent; text: "Hello" }
}
```

```diff
- color: "#f2f2f2"
+ color: Theme.glass
```

> **Note:** callouts stand out from the text around them.

Everything here is demo content.)")),
        toolEntry(
            "read_file", R"({"target_file":"src/DesignSystem/Typography.hpp"})",
            "1  namespace TypeScale {\n2      constexpr double largeTitle = 34.0;\n3      constexpr double "
            "title = 28.0;\n4      constexpr double headline = 17.0;\n5      constexpr double body = 15.0;\n"
            "6      constexpr double caption = 12.0;",
            true),
        toolEntry("grep", R"({"pattern":"Theme.glass","glob":")" + std::string(sourceGlob) + R"("})",
                  "src/UI/SessionChrome.qml:12:     color: Theme.glass // session chrome\n"
                  "src/UI/Composer.qml:48:     color: Theme.glass // composer background\n"
                  "src/UI/Sidebar.qml:7:     color: Theme.glass // sidebar material",
                  true),
        assistantEntry(std::string(assistantTitle), std::string(R"(### What you just saw

- a **thinking** card, folded
- assistant markdown with tables, math and code
- **tool cards** for read_file and grep

Open the **Plan ready** session next.)")),
    };
}

// The enter_plan_mode call has "{}" as arguments, so its card shows the output alone. The
// search_replace arguments need the json delimiter, because "(demo plan)" is followed by a quote,
// and that pair would end a plain raw string early. The heading they write is the first line of
// the plan that planMarkdown() returns for this pack.
std::vector<ScrollbackEntry> planReviewCards() {
    return {
        systemEntry("Plan mode", "Agent wrote plan.md \u2014 review, accept, or request changes."),
        userEntry("Plan an own-server backbone without requiring a Zori login."),
        thinkingEntry(
            "Need dual CTA auth, InferenceRouter, honest capability matrix, a stream off the GUI thread.",
            3200),
        toolEntry("enter_plan_mode", "{}", "Plan mode active. Edits gated until approval.", true),
        toolEntry(
            "search_replace",
            R"json({"file_path":"plan.md","old_string":"","new_string":"# Own-server backbone (demo plan)"})json",
            "Updated plan.md", true),
        assistantEntry(std::string(assistantTitle),
                       std::string(R"(The plan is drafted and parked for your approval in the plan panel:

- **Accept & implement** leaves plan mode and starts the work
- **Request changes** sends your notes back to the agent
- **Quit plan** leaves plan mode without implementing

The plan folds away while work goes on.)")),
    };
}

// The subagent cards, the table in the last card and the rows of processItems() tell one story:
// explore is completed, plan and general are running. A state changed in one place has to be
// changed in the other two.
std::vector<ScrollbackEntry> subagentCards() {
    return {
        systemEntry("Subagents", "Parallel explore / plan / general-purpose workers."),
        userEntry("Spin up subagents to map auth, plan UI, and screenshot checklist."),
        assistantEntry(
            std::string(assistantTitle),
            "Launching three subagents \u2014 watch **Processes** in the inspector and the compact cards "
            "below."),
        subagentEntry(
            "demo-sub-explore", "Explore \u00b7 Auth paths", "completed", "explore", "Done",
            "Found the browser sign-in, the API-key path and the token refresh in one credentials service."),
        subagentEntry("demo-sub-plan", "Plan \u00b7 UI polish", "running", "plan",
                      "Reading PlanReviewSheet\u2026", ""),
        subagentEntry("demo-sub-general", "General \u00b7 Screenshot checklist", "running", "general-purpose",
                      "Drafting shot list\u2026", ""),
        toolEntry("spawn_subagent",
                  R"({"subagent_type":"explore","description":"Auth paths","background":true})",
                  "Subagent demo-sub-explore started (background).", true),
        assistantEntry(std::string(assistantTitle), std::string(R"(### Live multi-agent desk

| Worker | Type | State |
|---|---|---|
| Explore · Auth paths | explore | completed |
| Plan · UI polish | plan | running |
| General · Screenshot checklist | general-purpose | running |)")),
    };
}

std::vector<ScrollbackEntry> toolsWorkingCards() {
    return {
        userEntry("Find the plan fold bug and fix it without blocking the main thread."),
        thinkingEntry("Search SessionDetailView for showPlanApprovalPanel; fold on send and isRunning.", 980),
        toolEntry(
            "grep", R"({"pattern":"showPlanApprovalPanel","glob":")" + std::string(sourceGlob) + R"("})",
            "src/UI/SessionDetailView.qml:171:     visible: showPlanApprovalPanel && !isRunning\n\u2026",
            true),
        toolEntry("read_file", R"({"target_file":"src/UI/SessionDetailView.qml","offset":165,"limit":40})",
                  "170  PlanApprovalPanel {\n171      visible: showPlanApprovalPanel && !isRunning\n\u2026",
                  true),
        toolEntry(
            "search_replace",
            R"json({"file_path":"src/UI/SessionDetailView.qml","old_string":"planExpanded = false","new_string":"foldPlanForActivity()"})json",
            "Updated SessionDetailView (1 replacement)", false),
        assistantEntry(std::string(assistantTitle), std::string(R"(Applying the fold-on-send fix now.

```qml
function foldPlanForActivity() {
    planFold.start() // animates planExpanded to false
}
```

The tool card above stays expanded while the edit runs.)")),
    };
}

// Shots 2 to 5 correspond to the formatting, planReview, subagents and toolsWorking packs, so a
// change to those sessions can make this list out of date.
std::vector<ScrollbackEntry> shippingCards() {
    return {
        userEntry("Give me a Flathub screenshot shot list for Kestrune."),
        assistantEntry(std::string(assistantTitle), std::string(R"(# Screenshot shot list

1. Sidebar with every status bucket and a pinned session
2. Formatting showcase: markdown, math and code
3. Plan panel parked for approval
4. Subagents with the processes panel open
5. Tool loop with a running edit
6. Settings with both providers

### Acceptance polish

- [ ] Light and dark appearance
- [ ] No personal paths visible
- [ ] Demo banner hidden in the final frames)")),
    };
}

std::vector<ScrollbackEntry> archivedCards() {
    return {
        systemEntry("Archived", "Soft-hidden from active buckets \u2014 reopen anytime."),
        userEntry("Notes from the OAuth refactor."),
        assistantEntry(std::string(assistantTitle),
                       "Archived session keeps history for rewind/fork without cluttering Working."),
    };
}

// Two spaces end some lines: markdown line breaks.
constexpr std::string_view plan = "# Own-server backbone (demo plan)\n\n"
                                  "## Goal\n"
                                  "Users without a vEZ account use **a model server of their own**.\n\n"
                                  "## Capability matrix\n\n"
                                  "| Feature | Zori | Own server |\n"
                                  "|---------|:----:|:-----:|\n"
                                  "| Chat + tools | \u2713 | \u2713 |\n"
                                  "| Plan / subagents | \u2713 | \u2713 |\n"
                                  "| Vodidiz / credits | \u2713 | \u2014 |\n\n"
                                  "## Phases\n"
                                  "1. **A** Router + dual CTA auth + Settings  \n"
                                  "2. **B** The server's streamed replies + availability  \n"
                                  "3. **C** Text tool protocol + gates  \n\n"
                                  "## Acceptance\n"
                                  "- [x] No vEZ login \u2192 chat via your own server  \n"
                                  "- [x] Zori path unchanged when signed in  \n"
                                  "- [ ] Flathub screenshots (in progress)\n\n"
                                  "---\n"
                                  "*Demo plan \u2014 Accept & implement is scripted offline.*";

} // namespace

// The title gives whole seconds, cut rather than rounded: 3200 becomes "3s" and 1840 becomes "1s".
// Anything below 1000, such as 980, is raised to "1s", so the title does not read "0s". The exact
// figure is kept in elapsedMs.
ScrollbackEntry thinkingEntry(std::string body, std::int64_t milliseconds) {
    auto seconds = milliseconds < 1000 ? 1 : milliseconds / 1000;
    auto entry = makeEntry("Thought for " + std::to_string(seconds) + "s", std::move(body),
                           ScrollbackEntryKind::thinking);
    entry.isCollapsed = true;
    entry.elapsedMs = milliseconds;
    return entry;
}

// The list is built at the first call and lives until the program ends, so callers may keep the
// reference. C++ guarantees that a local static is initialized once, even when several threads
// arrive together.
const std::vector<SessionBlueprint>& roster() {
    using enum AgentRuntimeState;
    // The values are matched to fields by position, so swapping two neighbours of the same type,
    // such as the two flags, would compile and go unnoticed. The first value has to be unique,
    // because sessionId() derives the full id from it alone.
    static const std::vector<SessionBlueprint> sessions{
        {"format", "Markdown & code formatting", completed, "Formatting showcase ready", "demo-guide", true,
         false, 42800, 2, ContentPack::formatting},
        {"plan", "Plan ready \u00b7 glass panel polish", needsInput, "Waiting on plan approval", "demo-guide",
         true, false, 68200, 5, ContentPack::planReview},
        {"agents", "Subagents exploring codebase", working, "3 subagents \u00b7 explore + plan", "demo-guide",
         false, false, 91400, 0.5, ContentPack::subagents},
        {"tools", "Tool loop \u00b7 search & edit", working, "Calling search_replace\u2026", "demo-guide",
         false, false, 55100, 1, ContentPack::toolsWorking},
        {"ship", "Ship checklist \u00b7 Flathub", idle, "Ready for next prompt", "demo-guide", false, false,
         31200, 18, ContentPack::shipping},
        {"guide", "Demo \u00b7 Feature guide", completed, "Tour complete", "demo-guide", false, false, 12400,
         30, ContentPack::featureGuide},
        {"archive", "Old auth refactor notes", inactive, "Archived", "demo-guide", false, true, 8900, 5760,
         ContentPack::archived},
    };
    return sessions;
}

// Puts the shared prefix before the blueprint's short id, so "plan" becomes the prefix followed by
// "plan". isShowcaseSession() recognizes sessions by this form, so ids should be made here and not
// by hand.
std::string sessionId(const SessionBlueprint& blueprint) {
    return std::string(idPrefix) + blueprint.id;
}

// Looks at the prefix only and does not consult the roster: an id that starts with it passes even
// when no blueprint has the rest.
bool isShowcaseSession(std::string_view sessionId) {
    return sessionId.starts_with(idPrefix);
}

// Spells out the "format" id from roster() instead of looking it up, so renaming that blueprint
// means changing this line too.
std::string formattingSessionId() {
    return std::string(idPrefix) + "format";
}

// The switch has no default label, which lets the compiler warn when a new pack has no case here.
std::vector<ScrollbackEntry> scrollback(ContentPack pack) {
    switch (pack) {
    case ContentPack::featureGuide:
        return featureGuideCards();
    case ContentPack::formatting:
        return formattingCards();
    case ContentPack::planReview:
        return planReviewCards();
    case ContentPack::subagents:
        return subagentCards();
    case ContentPack::toolsWorking:
        return toolsWorkingCards();
    case ContentPack::shipping:
        return shippingCards();
    case ContentPack::archived:
        return archivedCards();
    }
    // Reached only by a value outside the listed cases, such as one made by a cast; it gives an
    // empty transcript.
    return {};
}

// Packs without background work share the default and get no rows. A new pack therefore shows an
// empty list, without any compiler warning, until it is given a case.
std::vector<ProcessItem> processItems(ContentPack pack) {
    using Kind = ProcessItem::Kind;
    switch (pack) {
    // Both rows are running, in keeping with the working state this session has in roster().
    case ContentPack::toolsWorking:
        return {
            {"demo-shell-1", Kind::shell, "cmake --build build", "running", "run_terminal_command",
             "Compiling Kestrune\u2026", "", ""},
            {"demo-mon-1", Kind::monitor, "Watch SessionDetailView", "running", "monitor", "", "", ""},
        };
    // The finished explore worker is listed along with the two running ones, so the rows add up to
    // the "3 subagents" in the roster's activity text. The ids are those of the cards in
    // subagentCards().
    case ContentPack::subagents:
        return {
            {"demo-sub-explore", Kind::subagent, "Explore \u00b7 Auth paths", "completed",
             "explore \u00b7 42s",
             "Auth goes through one credentials service; the router picks the provider per session.", "", ""},
            {"demo-sub-plan", Kind::subagent, "Plan \u00b7 UI polish", "running",
             "plan \u00b7 reading PlanReviewSheet", "", "", ""},
            {"demo-sub-general", Kind::subagent, "General \u00b7 Screenshot checklist", "running",
             "general-purpose \u00b7 drafting", "", "", ""},
        };
    default:
        return {};
    }
}

// As in processItems(), a pack without a case gets an empty list; here these are featureGuide and
// archived.
std::vector<TodoItem> todos(ContentPack pack) {
    using enum TodoStatus;
    switch (pack) {
    // Three packs share this list, so t1 to t4 occur in several sessions and identify an item only
    // within its own list.
    case ContentPack::formatting:
    case ContentPack::planReview:
    case ContentPack::shipping:
        return {{"t1", "Polish the glass session chrome", completed},
                {"t2", "Seed multi-session demo for screenshots", inProgress},
                {"t3", "Gate Vodidiz on the Zori path", completed},
                {"t4", "Flathub screenshots \u00b7 light + dark", pending}};
    case ContentPack::subagents:
        return {{"s1", "Explore auth + sampling modules", completed},
                {"s2", "Map plan approval UI", completed},
                {"s3", "Summarize findings for parent", inProgress}};
    // The second item is in progress because the search_replace card of this pack is still
    // running; finishing one calls for finishing the other.
    case ContentPack::toolsWorking:
        return {{"w1", "Locate format regression", completed},
                {"w2", "Apply search_replace fix", inProgress},
                {"w3", "Verify no linter warnings", pending}};
    default:
        return {};
    }
}

// A view of the constant text, valid for the whole run. planMarkdown() hands out a copy of the
// same text instead.
std::string_view demoPlan() {
    return plan;
}

// Only planReview comes with a plan. For the other packs nullopt says that there is none, which an
// empty string would leave open.
std::optional<std::string> planMarkdown(ContentPack pack) {
    if (pack == ContentPack::planReview) {
        return std::string(plan);
    }
    return std::nullopt;
}

} // namespace DemoShowcase

// The name is found by the pack's position in the table, so a case inserted in the enum needs its
// name at the same place; otherwise the packs after it would take their neighbour's name.
std::string_view rawValue(DemoShowcase::ContentPack pack) {
    return rawValueIn(contentPackRawValues, pack);
}

// The way back from text to pack uses the same table as rawValue(), so both directions change
// together. The optional result leaves room for text that names no pack.
template <>
std::optional<DemoShowcase::ContentPack> fromRawValue<DemoShowcase::ContentPack>(std::string_view text) {
    return caseIn<DemoShowcase::ContentPack>(contentPackRawValues, text);
}

} // namespace kestrune
