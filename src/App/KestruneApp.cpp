#include "App/KestruneApp.hpp"

#include "App/AppModel.hpp"
#include "App/DesktopColorScheme.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/SchemePalette.hpp"
#include "App/SingleInstance.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Support/ThreadPoolExecutor.hpp"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace kestrune {

namespace {

std::unique_ptr<CoreServices> startServices(QObject* mainReceiver, int& exitCode) {
    CoreServices::Options options;
    options.mainExecutor = std::make_shared<QtMainExecutor>(mainReceiver);
    try {
        return std::make_unique<CoreServices>(std::move(options));
    } catch (const ProcessLockHeldError& error) {
        // The other process may have taken the home before it began to listen: ask once more.
        if (SingleInstance::askRunningInstanceToRaise()) {
            exitCode = 0;
            return nullptr;
        }
        std::fprintf(stderr, "Kestrune cannot start: %s\n", error.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Kestrune cannot start: %s\n", error.what());
    }
    exitCode = 1;
    return nullptr;
}

void bringForward(QQmlApplicationEngine& engine) {
    for (QObject* root : engine.rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root); window && window->objectName() == "main") {
            window->show();
            window->raise();
            window->requestActivate();
        }
    }
}

} // namespace

void addViewModules(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void loadMainWindow(QQmlApplicationEngine& engine) {
    addViewModules(engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kestrune/Shell/MainWindow.qml")));
}

int runKestrune(int argc, char* argv[]) {
    // The diagram views share GL contexts with the windows; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kestrune");
    QApplication::setOrganizationName("Kestrune");
    QApplication::setDesktopFileName("kestrune");

    if (SingleInstance::askRunningInstanceToRaise()) {
        return 0;
    }
    int exitCode = 0;
    // Destroyed in reverse: the views, the app model, the workers, the session manager, the services.
    std::unique_ptr<CoreServices> core = startServices(&app, exitCode);
    if (!core) {
        return exitCode;
    }
    SingleInstance instance;
    instance.listen();

    auto manager = std::make_unique<SessionManager>(*core);
    auto workers = std::make_shared<ThreadPoolExecutor>(std::max(4, QThread::idealThreadCount()));
    auto model =
        std::make_unique<AppModel>(AppModel::Services{*core, *manager, {core->mainExecutor(), workers}});
    AppModel::setInstance(model.get());

    // Fusion draws with the application palette, which follows the model's colour scheme.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    const auto applyScheme = [&model] { QApplication::setPalette(schemePalette(model->colorScheme())); };
    QObject::connect(model.get(), &AppModel::colorSchemeChanged, &app, applyScheme);
    DesktopColorScheme desktopScheme;
    model->setDesktopColorScheme(desktopScheme.current());
    applyScheme();
    QObject::connect(&desktopScheme, &DesktopColorScheme::changed, model.get(),
                     &AppModel::setDesktopColorScheme);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, model.get(), &AppModel::persistSessionCaches);

    int result = 0;
    {
        QQmlApplicationEngine engine;
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
            Qt::QueuedConnection);
        QObject::connect(&instance, &SingleInstance::raiseRequested, &app,
                         [&engine] { bringForward(engine); });
        loadMainWindow(engine);
        result = app.exec();
    }
    model.reset();
    workers.reset();
    manager.reset();
    core.reset();
    return result;
}

} // namespace kestrune
