// Shows the real main window over a temporary home and saves pictures of the session toolbar (not
// part of the product): the toolbar over a running session, its model menu, the title menu, and
// the window with the inspector pane closed:
//   kestrune-shot-session-toolbar <output folder> <light|dark>
#include "App/AppHarness.hpp"
#include "App/AppModel.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "MainWindowShot.hpp"
#include "Model/Configuration/ZoriConfig.hpp"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace kestrune;
using namespace kestrune::testkit;

// Puts made-up state into the app model and saves pictures of the session toolbar, its two menus
// and the window without the inspector. No prompt is submitted: the running look comes only from
// an edited snapshot. Menus are opened and closed by invoking their QML methods, and each is
// closed before the next picture that should not show it. The steps run one after another inside
// exec() and use main's locals by reference.
int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrune-shot-session-toolbar <output folder> <light|dark>\n");
        return 2;
    }
    QGuiApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication application(argc, argv);
    QObject receiver;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString scheme = QString::fromLocal8Bit(argv[2]);
    AppHarness::Setup setup = shotSetup(receiver, scheme.toStdString());
    // The vendor's service as the base: its catalogue is the menu shown.
    setup.baseURL = std::string(defaultChatProxyBaseURL);
    AppHarness app(std::move(setup));
    app.manager->bootstrap();
    // A folder in the home folder, so the title's second line shows it in "~" form.
    const std::string folder = (QDir::homePath() + "/src/kestrune").toStdString();
    auto session = app.manager->createSession(folder);
    session->rename("Stabilise the session list");
    session->appendNoteCard("Plan mode", "Planning before any file changes.");
    QQmlApplicationEngine engine;
    QQuickWindow* window = &showMainWindow(
        engine, app, [&] { app.model->selectSession(QString::fromStdString(session->id())); });
    const auto save = [&](const char* name) {
        saveShot(*window, out + "/toolbar-" + name + "-" + scheme + ".png");
    };
    // Reaches the menu through the button's "menu" property. If the button is not found or has no
    // menu, the call does nothing and the picture is taken without one.
    const auto openMenu = [&](const char* item) {
        auto* button = window->findChild<QObject*>(item);
        auto* menu = button ? button->property("menu").value<QObject*>() : nullptr;
        if (menu) {
            QMetaObject::invokeMethod(menu, "open");
        }
    };
    const auto closeMenu = [&](const char* item) {
        auto* button = window->findChild<QObject*>(item);
        auto* menu = button ? button->property("menu").value<QObject*>() : nullptr;
        if (menu) {
            QMetaObject::invokeMethod(menu, "close");
        }
    };
    // The empty first step only lets one more pause between steps go by before the state is
    // changed.
    std::vector<std::function<void()>> steps{
        [] {},
        [&] {
            // Fills the model list directly. The second entry has its id as its title, so the menu
            // shows a named model next to one without a name of its own.
            app.model->availableModels()->apply({{.id = "zori-4.6", .title = "Zori 4.6", .isDefault = true},
                                                 {.id = "zori-code-fast-1", .title = "zori-code-fast-1"}});
            // Works on a copy of the active snapshot and sets it back whole, so the fields not
            // named here keep their values. A session must already be selected, because the
            // snapshot is dereferenced.
            SessionSnapshot running = *app.model->activeSessionSnapshot();
            running.isRunning = true;
            running.activityLine = "Running tools";
            running.model = "zori-code-fast-1";
            app.model->setActiveSessionSnapshot(running);
        },
        [&] { save("running"); },
        [&] { openMenu("tw.model"); },
        [&] { save("model-menu"); },
        [&] {
            // The model menu is closed before the title menu opens, so the next picture shows one
            // menu. The title menu is found by its own object name and needs no button.
            closeMenu("tw.model");
            if (auto* title = window->findChild<QObject*>("sessionTitleMenu")) {
                QMetaObject::invokeMethod(title, "open");
            }
        },
        [&] { save("title-menu"); },
        [&] {
            if (auto* title = window->findChild<QObject*>("sessionTitleMenu")) {
                QMetaObject::invokeMethod(title, "close");
            }
            // Starts from the snapshot as it is now and clears only isRunning, so the model chosen
            // earlier stays in the toolbar of the last picture.
            SessionSnapshot idle = *app.model->activeSessionSnapshot();
            idle.isRunning = false;
            app.model->setActiveSessionSnapshot(idle);
            app.model->setShowContextInspector(false);
        },
        [&] { save("inspector-closed"); },
    };
    // The three seconds give the window time to load and the selected session time to become
    // active before a step reads its snapshot.
    QTimer::singleShot(3000, [&] { runSteps(steps, [&] { application.quit(); }); });
    return application.exec();
}
