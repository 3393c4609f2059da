// Draws one of the prompt sheets (permission for an edit or a command, question, terminal tools) over the
// real brokers, for the screenshots: OUT.png light|dark permission|command|question|terminal, or a
// command that hides what it does (right-to-left letters, characters that draw as nothing, a line of
// 20,000 characters) in a window of 800 by 600: rtl-command|invisible-command|long-command.
#include "../App/AppHarness.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "Tools/Permissions/PermissionBroker.hpp"
#include "Tools/Questions/AskUserBridge.hpp"
#include "UI/Sheets/AskUserSheetModel.hpp"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <cstdio>
#include <future>
#include <map>

using namespace kestrune;

namespace {

// Puts one waiting prompt before the app's own brokers, pumps until the app model shows it, and
// hands that value to the matching sheet in a QML window, which is then saved as a picture. Each
// branch of main settles the sheet's QML type and the prompt, and where needed the property that
// takes it; the drawing code below works from these. Permission requests are submitted on this
// thread. The question and the terminal request return their answer, so they wait on threads of
// their own until main stops them.
constexpr const char* longDiff =
    "--- a/src/Storage/SessionStore.cpp\n+++ b/src/Storage/SessionStore.cpp\n@@ -120,7 +120,9 @@\n"
    "     const auto folder = sessionFolder(id);\n-    writeSummary(folder, summary);\n"
    "+    if (!summary.archived) {\n+        writeSummary(folder, summary);\n+    }\n"
    "     index_.upsert(summary);\n     return folder;\n }\n";

// The id "scope" and the labels "Storage" and "Other" are used again at the end of main to tick
// options, so a change here must be made there too.
std::vector<AskUserQuestion> questions() {
    AskUserQuestion scope{
        "scope", "Which parts of the project should the refactor touch?", "Scope", {}, true};
    scope.options = {{"o1", "Storage", "Session folders, chat history and the cache", std::nullopt},
                     {"o2", "Engine", "The session actor and the turn loop", std::nullopt},
                     {"o3", "Tests", "", std::nullopt},
                     {"o4", "Other", "Type your own answer", std::nullopt}};
    AskUserQuestion style{"style", "Keep the public names?", std::nullopt, {}, false};
    style.options = {{"o5", "Yes, keep them", "Callers stay as they are", std::nullopt},
                     {"o6", "No, rename freely", "", std::nullopt},
                     {"o7", "Other", "Type your own answer", std::nullopt}};
    return {scope, style};
}

// Gives the app and the Qt event loop a turn, then sleeps 10 ms, for at most 500 rounds: about 5
// seconds before it gives up with false. A condition met in the first round returns without
// sleeping.
bool pumpUntil(testkit::AppHarness& app, const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        app.pump();
        if (done()) {
            return true;
        }
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QString which = argc == 4 ? QString::fromUtf8(argv[3]) : QString();
    const std::map<QString, QString> hidingCommands{
        {"rtl-command", QStringLiteral("echo \u05D0# \u05D1; touch M\ncat \u05D1 > \u05D0\n"
                                       "\u05E9\u05DC\u05D5\u05DD > \u0661 < \u0639\u0644\u0645")},
        {"invisible-command",
         QStringLiteral(
             "ls \uFE0F# ; touch M\nls \u0301# \u0323; x\u2800y\ncaf\u00E9 e\u0323\u0302\n\u3164\n") +
             QStringLiteral("\u2800\u3000\n").repeated(50) + QStringLiteral("touch M2")},
        {"long-command", QStringLiteral("echo ") + QStringLiteral("0123456789abcdefghi ").repeated(1000)}};
    const bool hiding = hidingCommands.count(which) > 0;
    // With too few arguments this compares argv[0] instead of reading past the end; "which" is
    // empty unless argc is 4, so a wrong count ends in the usage text either way.
    if ((QByteArray(argv[argc > 2 ? 2 : 0]) != "light" && QByteArray(argv[argc > 2 ? 2 : 0]) != "dark") ||
        (which != "permission" && which != "command" && which != "write" && which != "question" &&
         which != "terminal" && !hiding)) {
        std::fprintf(stderr,
                     "usage: %s OUT.png light|dark "
                     "permission|command|write|question|terminal|rtl-command|invisible-command|long-command\n",
                     argv[0]);
        return 2;
    }
    testkit::AppHarness app;
    app.model->setAppearance(QByteArray(argv[2]) == "dark" ? Enums::Appearance::Dark
                                                           : Enums::Appearance::Light);
    // Declared after app and before the futures: locals go in reverse order, so the futures join
    // their threads while the stop source and the brokers still exist.
    std::stop_source done;
    std::future<AskUserAnswers> asked;
    std::future<bool> enabling;
    QString type;
    const char* property = "request";
    QVariant item;
    if (which == "permission") {
        app.core->permissionBroker()->submit(
            PermissionRequest("A", "s1", "edit_file", "Edit src/Storage/SessionStore.cpp", longDiff, false));
        app.pump();
        type = "PermissionSheet";
        item = QVariant::fromValue(app.model->pendingPermission());
    } else if (which == "command") {
        // As the gate asks for a command: the call named by its tool, its arguments as the model sent them.
        app.core->permissionBroker()->submit(PermissionRequest(
            "A", "s1", "run_terminal_command", "run_terminal_command",
            R"({"command":"touch notes/2026-01-01-meeting-with-the-infrastructure-team.md && git add notes/2026-01-01-meeting-with-the-infrastructure-team.md","description":"Create the meeting notes file and stage it"})",
            false));
        app.pump();
        type = "PermissionSheet";
        item = QVariant::fromValue(app.model->pendingPermission());
    } else if (which == "write") {
        // An edit of a file the workspace links to elsewhere, as the gate asks for it.
        PermissionRequest request("A", "s1", "search_replace", "search_replace",
                                  R"({"file_path":"notes.txt","old_string":"draft","new_string":"final"})",
                                  false);
        // The arguments name only notes.txt; the place really written to travels in this field,
        // which has to be filled before the request is submitted.
        request.writtenPlace = "notes.txt \u2192 ~/Documents/report.txt (outside the workspace)";
        app.core->permissionBroker()->submit(request);
        app.pump();
        type = "PermissionSheet";
        item = QVariant::fromValue(app.model->pendingPermission());
    } else if (hiding) {
        // Built as an object so that QJsonDocument escapes the line breaks in the commands; pasted
        // raw into a JSON string they would make it invalid.
        const QJsonObject arguments{{"command", hidingCommands.at(which)},
                                    {"description", "Run what the model wrote"}};
        app.core->permissionBroker()->submit(
            PermissionRequest("A", "s1", "run_terminal_command", "run_terminal_command",
                              QJsonDocument(arguments).toJson().toStdString(), false));
        app.pump();
        type = "PermissionSheet";
        item = QVariant::fromValue(app.model->pendingPermission());
    } else if (which == "question") {
        AskUserBridge& bridge = *app.core->tools().askUser();
        // The request comes from another thread, so a single pump could run before it arrives;
        // pumpUntil below keeps trying.
        asked = std::async(std::launch::async, [&bridge, stop = done.get_token()] {
            return bridge.request("s1", questions(), stop);
        });
        pumpUntil(app, [&] { return app.model->pendingAskUser().present(); });
        type = "AskUserSheet";
        property = "prompt";
        item = QVariant::fromValue(app.model->pendingAskUser());
    } else {
        app.model->setShellToolsEnabled(false);
        TerminalToolsEnableBroker& broker = *app.core->terminalToolsBroker();
        enabling = std::async(std::launch::async, [&broker, stop = done.get_token()] {
            return broker.requestEnable(
                "cmake -S . -B build -G Ninja && ninja -C build -j3 && ctest --test-dir "
                "build -j4 --output-on-failure",
                stop);
        });
        pumpUntil(app, [&] { return app.model->pendingEnableTerminalTools().present(); });
        type = "EnableTerminalToolsSheet";
        item = QVariant::fromValue(app.model->pendingEnableTerminalTools());
    }

    QQmlEngine engine;
    addViewModules(engine);
    QQmlComponent component(&engine);
    // An ordinary sheet sets the window's size through its implicit size. The hiding commands get
    // a fixed 800 by 600, so their length cannot stretch the window.
    component.setData(
        QStringLiteral("import QtQuick\nimport Kestrune.Sheets\n"
                       "Window { width: %2; height: %3;"
                       " visible: true; title: \"Kestrune\"\n"
                       "  %1 { id: sheet; objectName: \"sheet\"; anchors.fill: parent } }")
            .arg(type, hiding ? "800" : "sheet.implicitWidth", hiding ? "600" : "sheet.implicitHeight")
            .toUtf8(),
        QUrl(QStringLiteral("qrc:/showcase/PromptSheet.qml")));
    // The caller owns what create() returns. Being declared after the engine and the component,
    // the window is destroyed before them.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        for (const QQmlError& error : component.errors()) {
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        }
        return 1;
    }
    auto* sheet = window->findChild<QQuickItem*>(QStringLiteral("sheet"));
    // Set by name, so the name must match the sheet's QML property; Qt would store an unknown name
    // as a dynamic property and the sheet would not get its prompt.
    sheet->setProperty(property, item);
    // Entered only when the sheet holds a model of this name and type. It follows the prompt
    // because the ids refer to its questions; "style" is left untouched.
    if (auto* choices = sheet->findChild<AskUserSheetModel*>(QStringLiteral("sheetModel"))) {
        choices->toggle(QStringLiteral("scope"), QStringLiteral("Storage"));
        choices->toggle(QStringLiteral("scope"), QStringLiteral("Other"));
        choices->setFreeform(QStringLiteral("scope"), QStringLiteral("the import scripts"));
    }
    const int status = testkit::saveWhenDrawn(application, *window, QString::fromUtf8(argv[1]));
    // Comes after the picture, so the prompt is still pending while it is drawn. Nobody answers it
    // here, and the futures from std::async wait for their threads when destroyed, so without the
    // stop main could not return.
    done.request_stop();
    std::printf("%s\n", argv[1]);
    return status;
}
