// Draws the rewind sheet (a session's prompts; a refused rewind; a session without any), the rules-file
// editor after a failed save, and the side question's panel (thinking; answered) over a real app model on a
// temporary home with a scripted model, for the screenshots:
//   OUT.png light|dark rewind-list|rewind-error|rewind-empty|editor-error|btw-thinking|btw-answered
#include "../App/ScriptedSessions.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "UI/Sheets/AgentsFileEditorModel.hpp"
#include "UI/Sheets/RewindSheetModel.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

using namespace kestrune;

namespace {

// Draws one of six scenes, each on one of three QML windows: the rewind sheet, the rules-file
// editor or the side question's panel. For the rewind scenes `main` first plays real turns through
// the scripted backend, so the sheet lists prompts from an actual conversation. Once the window
// exists, `main` finds the models and the panel by object name, starts what the scene needs, and
// pumps events until the result is there. Only then is the picture saved, since loading, saving
// and restoring finish later than the calls that start them.
const char* const rewindPage = R"(
import QtQuick
import Kestrune.Sheets
Window {
    width: 700
    height: 660
    visible: true
    title: "Kestrune"
    RewindSheet { anchors.fill: parent }
}
)";

// `main` must supply `path`, which is where a save goes; the text comes from `body` and not from
// that file. In this raw string `\n` stays two characters, and QML turns it into a line break.
const char* const editorPage = R"(
import QtQuick
import Kestrune.Sheets
Window {
    id: window
    required property string path
    width: 900
    height: 680
    visible: true
    title: "Kestrune"
    AgentsFileEditorSheet {
        objectName: "sheet"
        anchors.fill: parent
        title: "kestrune/AGENTS.md"
        path: window.path
        body: "# kestrune — agent workflow\n\n## Build\n\n- cmake -S . -B build -G Ninja && ninja -C build -j3\n- Run the tests with ctest before every commit.\n\n## Style\n\n- Small files with one clear responsibility.\n- clang-format the C++ you touch.\n"
    }
}
)";

// `main` finds the panel by its object name and fills in the question and its state, so the name
// must match there.
const char* const btwPage = R"(
import QtQuick
import Kestrune.Shared
import Kestrune.Sheets
Window {
    width: 680
    height: 260
    visible: true
    title: "Kestrune"
    AmbientBackground { anchors.fill: parent }
    BtwPanel {
        objectName: "panel"
        x: 18
        y: 24
        width: parent.width - 36
    }
}
)";

// Sent in this order, one turn each. The refused rewind selects 7, which lies outside these five;
// growing the list to eight or more could make that a prompt the session does hold.
const QStringList prompts{
    "Why does the session list flicker when a turn ends? Look at the dashboard notifications first.",
    "Make the cache write debounced at 250 ms and keep the order of the rows.",
    "Add a test that deletes twenty sessions and undoes it.",
    "Rename SessionCacheStore::bootstrap to open and update every caller; keep the log line as it is so "
    "the screenshots still match, and tell me which files changed.",
    "Run the benchmarks again."};

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QString scene = argc == 4 ? QString::fromUtf8(argv[3]) : QString();
    const QStringList scenes{"rewind-list",  "rewind-error", "rewind-empty",
                             "editor-error", "btw-thinking", "btw-answered"};
    // The scene is empty unless there are exactly three arguments, and an empty scene is not in
    // the list. With a wrong count the first test already succeeds, so `argv[2]` is not read.
    if (!scenes.contains(scene) || (QByteArray(argv[2]) != "light" && QByteArray(argv[2]) != "dark")) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark %s\n", argv[0], qPrintable(scenes.join('|')));
        return 2;
    }
    testkit::ScriptedSessions app(1);
    app.app.model->setAppearance(QByteArray(argv[2]) == "dark" ? Enums::Appearance::Dark
                                                               : Enums::Appearance::Light);
    QQmlEngine engine;
    addViewModules(engine);
    // Attached before a page is created from this engine, with paths inside the harness's
    // temporary home.
    ViewServices::attach(engine, {app.app.main, app.app.workers}, std::make_shared<VirtualClock>(),
                         ZoriPaths(app.app.home.root() / "zori", app.app.home.root() / "support"));
    QQmlComponent component(&engine);
    QVariantMap properties;
    if (scene.startsWith("rewind")) {
        app.show(0);
        // `rewind-empty` skips the turns, so the sheet meets a shown session that has no prompts.
        if (scene != "rewind-empty") {
            for (const QString& prompt : prompts) {
                // The answer is queued before the prompt is sent, so the turn finds it waiting.
                app.backend->reply({SampleEvent::textDelta("Done.")});
                app.app.model->send(app.id(0), prompt);
                // Holds back the next prompt until no turn is running and the last entry is an
                // assistant's. A missing snapshot or an empty scrollback counts as not yet, and
                // both are tested before `back()`, which needs an entry.
                app.pumpUntil([&] {
                    const auto& shown = app.app.model->activeSessionSnapshot();
                    return shown && !shown->isRunning && !shown->scrollback.empty() &&
                           shown->scrollback.back()->kind == ScrollbackEntryKind::assistant;
                });
            }
            app.app.model->openRewindSheet(1);
        }
        component.setData(rewindPage, QUrl(QStringLiteral("qrc:/showcase/Rewind.qml")));
    } else if (scene == "editor-error") {
        // A plain file takes the place of the folder `projects/kestrune`. Saving `AGENTS.md`
        // beneath it has to fail, and unlike a permission, this stops a privileged user too.
        const auto blocker =
            app.app.home.dir().write("projects/kestrune", "a file where the folder should be");
        properties["path"] = QString::fromStdString((blocker / "AGENTS.md").string());
        component.setData(editorPage, QUrl(QStringLiteral("qrc:/showcase/Editor.qml")));
    } else {
        component.setData(btwPage, QUrl(QStringLiteral("qrc:/showcase/Btw.qml")));
    }
    // The cast gives null both when creation fails and when the root is not a window. Declared
    // after the component and the engine, the window is destroyed before them.
    std::unique_ptr<QQuickWindow> window(
        qobject_cast<QQuickWindow*>(component.createWithInitialProperties(properties)));
    if (!window) {
        for (const QQmlError& error : component.errors()) {
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        }
        return 1;
    }
    // No scene test is needed: the model is found only in the window that holds the editor. This
    // save is the one meant to fail.
    if (auto* editor = window->findChild<AgentsFileEditorModel*>(QStringLiteral("agentsFileEditorModel"))) {
        editor->save();
    }
    if (auto* panel = window->findChild<QQuickItem*>(QStringLiteral("panel"))) {
        // `setProperty` takes a wrong name without an error and merely adds a dynamic property, so
        // a renamed QML property would show up as missing text in the picture.
        panel->setProperty("question",
                           QStringLiteral("why does the second open of a session come up faster?"));
        if (scene == "btw-answered") {
            panel->setProperty(
                "answer",
                QStringLiteral("The first open reads the chat history from disk and fills the cache; the "
                               "second shows the cached scrollback at once and only checks the file's "
                               "modification time."));
        } else {
            panel->setProperty("isStreaming", true);
        }
    }
    // The prompts listed, or the failed save's line shown.
    app.pumpUntil([&] {
        // Each window has its own sign of being ready. The editor waits for an error text, so a
        // save that succeeded would not end the wait; the side question's panel has neither model
        // and is ready at once.
        if (auto* rewind = window->findChild<RewindSheetModel*>(QStringLiteral("rewindSheetModel"))) {
            return !rewind->isLoading();
        }
        if (auto* editor =
                window->findChild<AgentsFileEditorModel*>(QStringLiteral("agentsFileEditorModel"))) {
            return !editor->saveError().isEmpty();
        }
        return true;
    });
    // A prompt the conversation does not hold: the engine refuses it and the sheet keeps its choices.
    if (scene == "rewind-error") {
        auto* rewind = window->findChild<RewindSheetModel*>(QStringLiteral("rewindSheetModel"));
        // The mode and the prompt are chosen first because `restore()` acts on them. The refusal
        // arrives later, hence the wait for `isWorking` to clear.
        rewind->setMode(QStringLiteral("conversationOnly"));
        rewind->select(7);
        rewind->restore();
        app.pumpUntil([&] { return !rewind->isWorking(); });
    }
    const int status = testkit::saveWhenDrawn(application, *window, QString::fromUtf8(argv[1]), 800);
    std::printf("%s\n", argv[1]);
    return status;
}
