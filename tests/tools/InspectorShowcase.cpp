// Draws the inspector column as the window's trailing pane, for the screenshots (not part of the
// product): kestrune-inspector-showcase OUT.png light|dark session|empty. "session" shows a session
// in plan mode whose context is past the orange mark, with todos in every status and two notes for
// the agent; "empty" shows the column with no session.
#include "../App/AppHarness.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "App/SchemePalette.hpp"
#include "App/ViewServices.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>

using namespace kestrune;

namespace {

// The hairline takes the first unit of the width and the inspector the other 339, as it would
// beside the window's content. The size is fixed, and the window takes its own from it.
const char* const page = R"(
    import QtQuick
    import Kestrune.Shared
    import Kestrune.Inspector
    Rectangle {
        width: 340
        height: 1240
        color: Theme.window
        Rectangle {
            width: 1
            height: parent.height
            color: Theme.hairline
        }
        SessionInspector {
            x: 1
            width: parent.width - 1
            height: parent.height
        }
    }
)";

// The home serves only to build the session's working directory path; nothing is read from or
// written to it here.
SessionSnapshot planSession(const std::filesystem::path& home) {
    SessionSnapshot snapshot;
    snapshot.summary = SessionSummary(SessionInfo{"4f0c2a9e-inspector", (home / "src" / "kestrune").string()},
                                      "zori-4.6", Date{}, Date{});
    snapshot.summary.numChatMessages = 14;
    snapshot.model = "zori-4.6";
    snapshot.permissionMode = PermissionMode::ask;
    // Plan mode is recorded in two fields, the flag and the agent mode, and both are set so that
    // the snapshot agrees with itself.
    snapshot.planModeActive = true;
    snapshot.agentMode = SessionAgentMode::plan;
    // This estimate is what puts the context past the orange mark, so a lower number can change
    // what the picture is meant to show.
    snapshot.contextTokensEstimate = 312'400;
    snapshot.todos = {
        {"read", "Read the session cache and its writers", TodoStatus::completed},
        {"plan", "Plan the index rewrite in three steps", TodoStatus::inProgress},
        {"bench-index", "", TodoStatus::pending},
        {"drop", "Drop the legacy importer", TodoStatus::cancelled},
    };
    return snapshot;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    // With a wrong number of arguments both strings stay empty and fail the test below, so one
    // check covers the count and the values, and argv is not read past its end.
    const QByteArray scheme = argc == 4 ? QByteArray(argv[2]) : QByteArray();
    const QByteArray state = argc == 4 ? QByteArray(argv[3]) : QByteArray();
    if ((scheme != "light" && scheme != "dark") || (state != "session" && state != "empty")) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark session|empty\n", argv[0]);
        return 2;
    }
    testkit::AppHarness app;
    app.model->setAppearance(scheme == "dark" ? Enums::Appearance::Dark : Enums::Appearance::Light);
    // For "empty" nothing is set, and the column is drawn from the harness's model without a
    // session or notes.
    if (state == "session") {
        app.model->setActiveSessionSnapshot(planSession(app.home.root()));
        UserPreferences preferences;
        preferences.addNote("Prefer small commits with a line on why");
        preferences.addNote("Run the benchmarks before touching the cache");
        app.model->setUserPreferences(UserPreferencesValue::from(preferences));
    }

    QQuickView view;
    addViewModules(*view.engine());
    // The harness's own executors, a virtual clock and paths under its home are used, so the
    // picture does not depend on the time of day or on the user's own files.
    ViewServices::attach(*view.engine(), {app.manualMain, app.manualWorkers}, std::make_shared<VirtualClock>(),
                         ZoriPaths(app.home.root() / "zori", app.home.root() / "support"));
    QQmlComponent component(view.engine());
    component.setData(page, QUrl(QStringLiteral("qrc:/showcase/InspectorPage.qml")));
    // The page has no required properties, so a plain create is enough here.
    QObject* root = component.create();
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    // Applied before the window is shown, so its first frame is already in the chosen scheme.
    applyScheme(view, app.model->colorScheme());
    view.show();
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]));
}
