#pragma once

// What the main window's shot tools share: a temporary home in the scheme asked for, saving the window
// under a name, and steps that each get time to draw.
#include "App/AppHarness.hpp"
#include "App/AppModel.hpp"
#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/SchemePalette.hpp"

#include <QQmlApplicationEngine>

#include <QQuickWindow>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::testkit {

// The harness's setup with the real worker pool, the engine posting to the GUI thread through
// `receiver` and the appearance set to `scheme` ("light" or "dark").
inline AppHarness::Setup shotSetup(QObject& receiver, const std::string& scheme) {
    AppHarness::Setup setup;
    setup.mainExecutor = std::make_shared<QtMainExecutor>(&receiver);
    setup.workers = std::make_shared<ThreadPoolExecutor>(4);
    setup.defaults = [scheme](Defaults& defaults) { defaults.set("kestrune.appearance", scheme); };
    return setup;
}

// Saves `window` to `path` and prints the path.
inline void saveShot(QQuickWindow& window, const QString& path) {
    window.grabWindow().save(path);
    std::printf("%s\n", qPrintable(path));
}

// Runs `steps` 900 ms apart from now, then `last` 900 ms after the last step.
inline void runSteps(const std::vector<std::function<void()>>& steps, const std::function<void()>& last) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        QTimer::singleShot(900 * static_cast<int>(i), [&steps, i] { steps[i](); });
    }
    QTimer::singleShot(900 * static_cast<int>(steps.size()), last);
}

// Loads the main window into `engine` in the app's colour scheme; once start-up is done it closes the
// sign-in sheet a signed-out start asks for (the shots show the window with no sheet over it), also
// when the start first asks the harness's model server, which never answers, and opens it after,
// then runs `ready`.
inline QQuickWindow& showMainWindow(QQmlApplicationEngine& engine, AppHarness& app,
                                    std::function<void()> ready) {
    loadMainWindow(engine);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    applyScheme(*window, app.model->colorScheme());
    QObject::connect(app.model.get(), &AppModel::bootstrapFinished, [&app, ready = std::move(ready)] {
        app.model->setShowAuthSheet(false);
        if (app.model->statusMessage().startsWith(QStringLiteral("Asking the model server"))) {
            QObject::connect(
                app.model.get(), &AppModel::showAuthSheetChanged, app.model.get(),
                [&app] { app.model->setShowAuthSheet(false); }, Qt::SingleShotConnection);
        }
        ready();
    });
    return *window;
}

} // namespace kestrune::testkit
