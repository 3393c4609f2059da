// Shows the real main window over a temporary home and saves pictures of the plan approval panel
// (not part of the product): a written plan, the feedback area open with text, a decision without a
// plan, and the folded chip while the agent works:
//   kestrune-shot-plan-approval <output folder> <light|dark>
#include "App/AppHarness.hpp"
#include "App/AppModel.hpp"
#include "App/KestruneApp.hpp"
#include "App/SchemePalette.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "MainWindowShot.hpp"
#include "Tools/PlanMode/PlanReady.hpp"
#include "Tools/ToolNotifications.hpp"
#include "UI/Plan/PlanApprovalModel.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Takes the plan approval panel through its states and saves a picture of each. Plans arrive as
// planReady notices on the core's event bus, while the user's choices are made by calling the
// PlanApprovalModel directly. Each step builds on the state left by the one before, so moving a
// step changes the later pictures. This sample text mixes headings, a numbered list, a table, bold
// text and a code block, so one picture covers many kinds of Markdown.
constexpr const char* plan = R"(# Plan: keep rows stable while the list updates

## Context
The session list rebuilds every row on each dashboard patch, so the **selection flickers** and the
scroll position jumps when a long-running session reports progress.

## Steps
1. Key rows by session id in `SessionListModel` and apply patches with `dataChanged` only.
2. Move reordering into one `beginMoveRows` per patch; never reset while shown.
3. Keep the selected id across moves; restore the scroll anchor after a move above it.
4. Add a table test of patch orders and a model tester run.

## Files
| file | change |
|---|---|
| `src/App/SessionListModel.cpp` | id index, patch by role |
| `tests/App/tst_sessionrows.cpp` | patch order table |

```cpp
void SessionListModel::apply(const DashboardRow& row) {
    const int at = rowOf(row.id);
    emit dataChanged(index(at), index(at), changedRoles(rows_[at], row));
}
```

## Risks
- A patch for a session not yet listed must insert, not update.
)";

} // namespace

// Needs exactly two arguments and otherwise returns 2 after the usage line. The harness, the
// session and the window are locals that the steps hold by reference, so they must stay alive
// until exec() returns.
int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrune-shot-plan-approval <output folder> <light|dark>\n");
        return 2;
    }
    QGuiApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication application(argc, argv);
    QObject receiver;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString scheme = QString::fromLocal8Bit(argv[2]);
    AppHarness app(shotSetup(receiver, scheme.toStdString()));
    app.manager->bootstrap();
    const std::string folder = (app.home.root() / "src" / "kestrune").string();
    auto session = app.manager->createSession(folder);
    session->rename("Stabilise the session list");
    session->appendNoteCard("Plan mode", "Planning before any file changes.");
    QQmlApplicationEngine engine;
    QQuickWindow* window = &showMainWindow(
        engine, app, [&] { app.model->selectSession(QString::fromStdString(session->id())); });
    // Finds the model by type among the window's children on each call. The steps use the result
    // without a check, so the model must be in the window's object tree before the feedback step.
    const auto model = [&]() -> PlanApprovalModel* { return window->findChild<PlanApprovalModel*>(); };
    const auto post = [&](const std::string& text, bool hasPlan) {
        // The notice carries the id of the session selected in the window, which ties the plan to
        // the session on show. An empty text with hasPlan false stands for a decision without a
        // plan.
        app.core->eventBus()->post(std::string(ToolNotifications::planReady),
                                   PlanReadyNotice{session->id(), text, hasPlan});
    };
    const auto save = [&](const char* name) {
        saveShot(*window, out + "/plan-" + name + "-" + scheme + ".png");
    };
    // The steps, each after the one before has had time to draw.
    std::vector<std::function<void()>> steps{
        [&] { post(plan, true); },
        [&] { save("panel"); },
        [&] {
            model()->requestChanges();
            // The line break in the notes makes the feedback area show more than one line.
            model()->setChangeNotes("Split step 2 into the move and the selection,\nand name the test file.");
        },
        [&] { save("feedback"); },
        [&] {
            // The feedback opened for the picture before is cancelled first, so the notice without
            // a plan does not arrive while notes are being written. The full plan is posted again
            // afterwards, so that collapse() has a plan to fold into the chip.
            model()->cancelFeedback();
            post("", false);
        },
        [&] { save("no-plan"); },
        [&] { post(plan, true); },
        [&] { model()->collapse(); },
        [&] { save("chip"); },
    };
    // Nothing runs until exec() starts the event loop. The delay of 1.5 seconds gives the window
    // time to load and select the session before the first notice is posted.
    QTimer::singleShot(1500, [&] { runSteps(steps, [&] { application.quit(); }); });
    return application.exec();
}
