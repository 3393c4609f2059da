// Draws the activity panels for the screenshots (not part of the product):
// kestrune-activity-showcase OUT.png light|dark processes-single|processes-grouped|queue|complete.
// The processes panel in one chat (three finished subagents folded) or over three chats; the prompt
// queue strip with three prompts above the queue panel; both forms of the prompt-complete strip.
#include "../App/AppHarness.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "App/ShownSessionLists.hpp"
#include "UI/Inspector/ProcessesPanelModel.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>

using namespace kestrune;

namespace {

// All three blocks are always created and the scene only switches their visibility, so main can
// find the named items whichever scene was asked for. Until main sets the scene it is empty, and
// no block is visible. The strip is 760 - 48 = 712 wide, while the queue panel gets 340 - 28 =
// 312, so the same prompts are laid out at two widths.
const char* const page = R"(
    import QtQuick
    import Kestrune.Shared
    import Kestrune.Inspector
    Item {
        id: page
        width: 760
        height: 560
        property string scene
        AmbientBackground { anchors.fill: parent }

        // The inspector column's width.
        Rectangle {
            visible: page.scene.startsWith("processes")
            x: 24; y: 24; width: 340; height: page.height - 48
            radius: 12
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.04)
            border.width: 0.5
            border.color: Theme.hairline
            ProcessesPanel {
                objectName: "processes"
                x: 14; y: 14; width: parent.width - 28
                canKill: true
                canOpenSession: true
                selectedSessionId: "mine"
            }
        }

        Column {
            visible: page.scene === "queue"
            x: 24; y: 24; width: page.width - 48
            spacing: 24
            PromptQueueStrip {
                objectName: "strip"
                width: parent.width
                isAgentRunning: true
                canSendNow: true; canRemove: true; canClear: true
            }
            Rectangle {
                width: 340; height: panel.height + 28
                radius: 12
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.04)
                border.width: 0.5
                border.color: Theme.hairline
                QueueInspectorPanel {
                    id: panel
                    objectName: "panel"
                    x: 14; y: 14; width: parent.width - 28
                    canSendNow: true; canRemove: true; canClear: true
                }
            }
        }

        Column {
            visible: page.scene === "complete"
            x: 24; y: 24; width: page.width - 48
            spacing: 16
            PromptCompleteStrip { width: parent.width }
            PromptCompleteStrip { width: parent.width; hasNextInQueue: true; nextPreview: "Run the linter" }
            PromptCompleteStrip {
                width: parent.width
                hasNextInQueue: true
                nextPreview: "Refactor the upload pipeline so that retries back off and the progress bar stays honest"
            }
        }
    }
)";

// The parameters take the status before the title, but ProcessItem is filled with the title first.
// Both are strings, so swapping them would still compile; keep the order here in step with the
// struct's fields. An omitted report stays empty.
ProcessItem process(std::string id, ProcessItem::Kind kind, std::string status, std::string title,
                    std::string detail, std::string sessionId, std::string sessionTitle,
                    std::string report = "") {
    return ProcessItem{std::move(id),        kind,
                       std::move(title),     std::move(status),
                       std::move(detail),    std::move(report),
                       std::move(sessionId), std::move(sessionTitle)};
}

// Every item carries the session "mine", the one the page marks as selected, so the list belongs
// to a single chat.
std::vector<ProcessItem> singleChat() {
    using Kind = ProcessItem::Kind;
    // Covers the running, failed, completed and cancelled statuses across shells, a monitor and
    // subagents. Of the four subagents sa1 still runs, while sa2, sa3 and sa4 have ended and are
    // the three that get folded. Only sh2 and sa2 have a report, so items with and without one
    // both appear, and mo1 has an empty detail.
    return {
        process("sh1", Kind::shell, "running", "npm run dev", "ready on http://localhost:5173", "mine",
                "Upload retries"),
        process("sh2", Kind::shell, "failed", "cargo test", "3 failed", "mine", "Upload retries",
                "test upload::retry_backoff ... FAILED\nthread panicked at 'expected 3 attempts, got 1'"),
        process("mo1", Kind::monitor, "running", "monitor build log", "", "mine", "Upload retries"),
        process("sa1", Kind::subagent, "running", "Map the upload code", "explore · reading src/upload",
                "mine", "Upload retries"),
        process("sa2", Kind::subagent, "completed", "Find retry call sites", "explore", "mine",
                "Upload retries", "Three call sites: client.rs, queue.rs, ui/progress.ts."),
        process("sa3", Kind::subagent, "failed", "Benchmark backoff", "general-purpose", "mine",
                "Upload retries"),
        process("sa4", Kind::subagent, "cancelled", "Draft the changelog", "plan", "mine", "Upload retries"),
    };
}

// The same panel data spread over the sessions "docs", "mine" and "db", with one, two and two
// items.
std::vector<ProcessItem> threeChats() {
    using Kind = ProcessItem::Kind;
    // Items of one session stand next to each other, and the selected session "mine" is
    // deliberately not first in the input. The ids are separate from those of singleChat, and main
    // expands b2 by its id, so a rename must be made in both places.
    return {
        process("a1", Kind::shell, "completed", "pytest -q", "212 passed", "docs", "Docs site"),
        process("b1", Kind::shell, "running", "npm run dev", "ready on http://localhost:5173", "mine",
                "Upload retries"),
        process("b2", Kind::subagent, "completed", "Find retry call sites", "explore", "mine",
                "Upload retries", "Three call sites: client.rs, queue.rs, ui/progress.ts."),
        process("c1", Kind::subagent, "running", "Review the migration",
                "general-purpose · reading schema.sql", "db", "Schema migration"),
        process("c2", Kind::monitor, "killed", "watch replication lag", "", "db", "Schema migration"),
    };
}

// The second prompt alone sets the flag, and the third is long enough to test how the narrow panel
// handles its text.
std::vector<QueuedPrompt> threePrompts() {
    QueuedPrompt first{"q1", "Add a retry counter to the upload progress bar", false};
    QueuedPrompt second{"q2", "Image attachment", true};
    QueuedPrompt third{"q3", "Then write a changelog entry that explains the new backoff rules to users",
                       false};
    // The braces build the vector from copies of the three prompts, whose order here is the order
    // of the queue.
    return {first, second, third};
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    // With a wrong number of arguments both values stay empty and fail the check below, so argv is
    // not read past its end.
    const QByteArray scheme = argc == 4 ? QByteArray(argv[2]) : QByteArray();
    const QByteArray scene = argc == 4 ? QByteArray(argv[3]) : QByteArray();
    // Matched exactly. A scene added here also needs a visibility condition in the page, and its
    // own branch below if it fills the processes panel.
    const QList<QByteArray> scenes{"processes-single", "processes-grouped", "queue", "complete"};
    if ((scheme != "light" && scheme != "dark") || !scenes.contains(scene)) {
        std::fprintf(stderr,
                     "usage: %s OUT.png light|dark processes-single|processes-grouped|queue|complete\n",
                     argv[0]);
        // Exit status 2 means wrong arguments, while 1 below means the page did not load, so a
        // calling script can tell them apart.
        return 2;
    }
    testkit::AppHarness app;
    app.model->setAppearance(scheme == "dark" ? Enums::Appearance::Dark : Enums::Appearance::Light);

    QQuickView view;
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    // The page comes from a string, so this URL only names it in error messages and serves as the
    // base for relative references.
    component.setData(page, QUrl(QStringLiteral("qrc:/showcase/ActivityPage.qml")));
    QObject* root = component.create();
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Set before the view is shown, so the first frame already has the right block visible.
    root->setProperty("scene", QString::fromLatin1(scene));
    view.setContent(QUrl(), &component, root);
    // The window takes its size from the page, 760 by 560, which fixes the size of the picture.
    view.setResizeMode(QQuickView::SizeViewToRootObject);

    // Found by objectName, so the names in the page text and the ones looked up here must change
    // together. The lookup result is used without a check.
    auto* processes = root->findChild<QQuickItem*>(QStringLiteral("processes"));
    auto* panelModel = processes->property("model").value<ProcessesPanelModel*>();
    if (scene == "processes-single") {
        panelModel->setItems(singleChat());
        // The items go in first, since the id to expand has to be among them. sa1 is a running
        // subagent without a report; the grouped scene expands b2, a completed one with a report.
        panelModel->toggleExpanded(QStringLiteral("sa1"));
    } else if (scene == "processes-grouped") {
        panelModel->setItems(threeChats());
        panelModel->toggleExpanded(QStringLiteral("b2"));
    }
    // One model serves both the strip and the panel, so they show the same queue. The items
    // receive only its address, so it has to stay alive until the picture has been saved; as a
    // local of main it does.
    QueuedPromptModel prompts;
    prompts.apply(threePrompts());
    // Done in every scene, though only "queue" makes these two items visible.
    for (const char* name : {"strip", "panel"}) {
        root->findChild<QQuickItem*>(QString::fromLatin1(name))
            ->setProperty("items", QVariant::fromValue(&prompts));
    }

    view.show();
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]));
}
