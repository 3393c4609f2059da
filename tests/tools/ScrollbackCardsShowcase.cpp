// Draws every kind of scrollback card (an unfolded and a failed group, a streaming reasoning
// capsule, an MCP call and a cancelled question among them) over a scripted row model and saves a picture,
// for the screenshots (not part of the product):
//   kestrune-cards-showcase OUT.png light|dark small|medium|large|xLarge
#include "../App/AppHarness.hpp"
#include "../App/ScriptedScrollbackRows.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "RichText/DetailTextSize.hpp"
#include "Support/Dates.hpp"
#include "Tools/MCP/UseToolMetaTool.hpp"
#include "Tools/Questions/AskUserQuestionTool.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Turns a fixed list of scrollback entries into one tall picture. `showcase` builds the entries,
// `main` feeds them to a scripted row model, unfolds two groups by id, and creates the QML page
// below with the rows and the text size as initial properties. The page picks a group card or a
// single card by the `isGroup` role. Sizes flow outwards: the cards set the column's height, the
// column sets the page's, and the window takes the page's. The ids in `showcase` therefore matter
// to `main`, which looks for two of them.
const char* const page = R"(
    import QtQuick
    import Qt.labs.qmlmodels
    import Kestrune.Shared
    import Kestrune.Session
    Item {
        id: page
        required property var rows
        required property int size
        width: 760
        height: column.height + 48
        ChatText.size: page.size
        AmbientBackground { anchors.fill: parent }
        Column {
            id: column
            x: 28; y: 24; width: page.width - 56
            spacing: 10
            Repeater {
                model: page.rows
                delegate: DelegateChooser {
                    role: "isGroup"
                    DelegateChoice { roleValue: true; VerbGroupCard { width: column.width } }
                    DelegateChoice { roleValue: false; ScrollbackCard { width: column.width } }
                }
            }
        }
    }
)";

// Base of the other two builders. Each entry gets the same fixed creation time, so nothing drawn
// from it depends on when the tool runs.
ScrollbackEntry card(std::string id, ScrollbackEntryKind kind, std::string body = {}) {
    ScrollbackEntry entry;
    entry.id = std::move(id);
    entry.kind = kind;
    entry.body = std::move(body);
    entry.createdAt = Date(std::chrono::milliseconds(1'765'530'000'000));
    return entry;
}

// `body` holds the call's JSON arguments and, once there is a result, a line with an em dash
// followed by the result text. A call without a result is just the JSON.
ScrollbackEntry tool(std::string id, std::string name, std::string status, std::string body, bool collapsed) {
    ScrollbackEntry entry = card(std::move(id), ScrollbackEntryKind::tool, std::move(body));
    entry.toolName = std::move(name);
    entry.status = std::move(status);
    entry.isCollapsed = collapsed;
    return entry;
}

// Leaves the fold state at the entry's default. A running subagent needs its streaming flag and
// activity line set by the caller.
ScrollbackEntry subagent(std::string id, std::string type, std::string status, std::string title,
                         std::string body) {
    ScrollbackEntry entry = card(std::move(id), ScrollbackEntryKind::subagent, std::move(body));
    entry.subagentType = std::move(type);
    entry.status = std::move(status);
    entry.title = std::move(title);
    return entry;
}

// Order and ids both count. Neighbouring tool calls fold into a group named after its first entry,
// so `r1` to `g2` become `vg:r1`. Putting another tool call before `r1`, or renaming it or `sa1`,
// leaves `main` without a match, and that group stays folded with no error.
std::vector<ScrollbackEntry> showcase() {
    std::vector<ScrollbackEntry> entries;
    entries.push_back(
        card("u1", ScrollbackEntryKind::user, "Why does the session list flicker when a session streams?"));
    ScrollbackEntry thought =
        card("t1", ScrollbackEntryKind::thinking,
             "<think>The list model resets on every patch; a keyed diff would touch one row.</think>");
    // 3.24 seconds, against 125,000 ms (2 min 5 s) for the thought further down, so the picture
    // has one duration under a minute and one over. The fields are set before `push_back`, which
    // stores a copy.
    thought.elapsedMs = 3240;
    thought.isCollapsed = true;
    entries.push_back(thought);
    entries.push_back(tool("r1", "read_file", "done",
                           R"({"target_file":"/home/me/app/src/App/SessionListModel.cpp"})", true));
    entries.push_back(tool("r2", "read_file", "done",
                           R"({"target_file":"/home/me/app/src/App/KeyedListModel.hpp"})", true));
    entries.push_back(tool("g1", "grep", "done", R"({"pattern":"beginResetModel"})", true));
    entries.push_back(tool("g2", "grep", "done", R"({"pattern":"modelReset"})", true));
    entries.push_back(
        card("a1", ScrollbackEntryKind::assistant,
             "The list **resets** on every stream patch. Two changes fix it:\n\n"
             "1. diff rows by id in `KeyedListModel`\n2. emit `dataChanged` for the patched row only\n\n"
             "```cpp\nmodel.apply(cards); // keyed, never reset\n```"));
    entries.push_back(card("u2", ScrollbackEntryKind::user, "# Plan\n- keyed diff\n- one changed row"));
    ScrollbackEntry thoughtLonger =
        card("t3", ScrollbackEntryKind::thinking, "Both changes touch the same model.");
    thoughtLonger.elapsedMs = 125'000;
    entries.push_back(thoughtLonger);
    // Left unfolded so that the output after the dash is part of the picture; the failed edit
    // below does the same for its error text.
    entries.push_back(tool(
        "c1", "run_terminal_command", "done",
        "{\"command\":\"/usr/bin/ctest -R KeyedList\"}\n\u2014\n100% tests passed, 0 tests failed out of 4",
        false));
    entries.push_back(
        tool("e1", "search_replace", "failed",
             "{\"path\":\"/home/me/app/src/App/KeyedListModel.cpp\"}\n\u2014\nold_string not found", false));
    // A failure inside a folded run: with `collapsed` true, the failed state has to show without
    // the card being opened.
    ScrollbackEntry fetch = tool("w1", "web_fetch", "failed",
                                 R"({"url":"https://doc.qt.io/qt-6/qabstractitemmodel.html"})", true);
    entries.push_back(fetch);
    entries.push_back(tool("w2", "web_search", "done", R"({"query":"QAbstractItemModel move rows"})", true));
    entries.push_back(card("s0", ScrollbackEntryKind::system, ""));
    // The text of this entry is in its title, as the body is empty. `back()` is the entry just
    // pushed, so this line must stay directly after it.
    entries.back().title = "Context compacted";
    // The entry's tool name is the meta tool's own constant, while the MCP tool that was called
    // appears only inside the arguments, as `tool_name`.
    entries.push_back(
        tool("m1", std::string(UseToolMetaTool::name), "done",
             "{\"tool_name\":\"github__status\",\"tool_input\":{}}\n\u2014\nMCP tool github__status is "
             "registered.",
             true));
    entries.push_back(subagent("sa1", "explore", "completed", "Find every model that resets on update",
                               "Found **two** models:\n\n- `SessionListModel`\n- `ProcessListModel`"));
    entries.push_back(
        subagent("sa2", "general-purpose", "failed", "Run the whole test suite", "ctest exited with 8"));
    // A running subagent has no body yet; the activity line is what it has to show.
    ScrollbackEntry live = subagent("sa3", "plan", "running", "Draft the migration plan", "");
    live.isStreaming = true;
    live.activityLine = "reading src/App/ShownSession.cpp";
    entries.push_back(live);
    entries.push_back(card("td", ScrollbackEntryKind::todo, "- [x] keyed diff\n- [ ] one changed row"));
    // The status is `done` even though the question was cancelled. Only the result text tells the
    // two apart, so it is taken from the tool's own constant and not typed out here.
    entries.push_back(
        tool("q1", std::string(AskUserQuestionTool::name), "done",
             "{\"questions\":[{\"question\":\"Which port should the server use?\"}]}\n\u2014\n" +
                 std::string(AskUserQuestionTool::declined),
             true));
    ScrollbackEntry error = card("x1", ScrollbackEntryKind::error, "The server closed the connection.");
    error.title = "Request failed";
    entries.push_back(error);
    // Still running, so the body is the arguments alone, with no dash and no result.
    ScrollbackEntry pending =
        tool("p1", "read_file", "running", R"({"target_file":"/home/me/app/README.md"})", false);
    pending.isStreaming = true;
    entries.push_back(pending);
    ScrollbackEntry thinking =
        card("t2", ScrollbackEntryKind::thinking, "Checking whether the list keeps its scroll position…");
    thinking.isStreaming = true;
    entries.push_back(thinking);
    // An assistant entry that streams with an empty body: the state between sending a prompt and
    // the first words of the answer.
    ScrollbackEntry waiting = card("a2", ScrollbackEntryKind::assistant);
    waiting.isStreaming = true;
    entries.push_back(waiting);
    return entries;
}

} // namespace

int main(int argc, char* argv[]) {
    // Comes before the arguments are read because Qt takes its own options, such as `-platform`,
    // out of `argc` and `argv`, which leaves the tool's arguments in their expected places.
    QGuiApplication application(argc, argv);
    const auto asked = testkit::schemeAndSize(argc, argv);
    if (!asked) {
        return 2;
    }
    AppHarness app;
    app.model->setAppearance(asked->dark ? Enums::Appearance::Dark : Enums::Appearance::Light);

    // Declared before the view, so it is destroyed after it: the page holds a plain pointer to
    // this model.
    ScriptedScrollbackRows rows;
    rows.setEntries(showcase());
    // The first group and the subagents show unfolded; the run with the failed fetch stays folded.
    for (int row = 0; row < rows.rowCount(); ++row) {
        // A group's id is `vg:` plus the id of its first entry. The row count is read again on
        // each pass, so the loop stays in range even if unfolding changes the rows.
        const QString id = rows.index(row).data(ItemIdRole).toString();
        if (id == QStringLiteral("vg:r1") || id == QStringLiteral("vg:sa1"))
            rows.setData(rows.index(row), true, ExpandedRole);
    }

    QQuickView view;
    // The page imports Kestrune modules, so the engine must know them before `setData` compiles
    // it.
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    // The text comes from memory; the URL names it in error messages and is the base for relative
    // paths.
    component.setData(page, QUrl(QStringLiteral("qrc:/showcase/Cards.qml")));
    // Both properties are `required` in the page, so they must be given at creation; setting them
    // afterwards would be too late and creation would fail.
    QObject* root =
        component.createWithInitialProperties({{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&rows)},
                                               {QStringLiteral("size"), int(asked->size.value())}});
    if (!root) {
        for (const QQmlError& error : component.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    // The window follows the page: 760 wide, and as tall as the cards plus 24 above and 24 below.
    // Cards 2,000 high give a window of 2,048.
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.show();
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]));
}
