#include "App/KestruneApp.hpp"

#include "App/QtMainExecutor.hpp"
#include "Engine/CoreServices.hpp"
#include "Support/ShutdownSignals.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <cstdio>
#include <memory>

namespace kestrune {

void addViewModules(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void loadMainWindow(QQmlApplicationEngine& engine) {
    addViewModules(engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kestrune/Shell/MainWindow.qml")));
}

int runKestrune(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Kestrune");
    QGuiApplication::setOrganizationName("Kestrune");
    QGuiApplication::setDesktopFileName("kestrune");

    const auto mainExecutor = std::make_shared<QtMainExecutor>(&app);
    std::unique_ptr<CoreServices> services;
    try {
        CoreServices::Options options;
        options.mainExecutor = mainExecutor;
        services = std::make_unique<CoreServices>(std::move(options));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Kestrune cannot start: %s\n", error.what());
        return 1;
    }

    // SIGINT, SIGTERM and SIGHUP quit through the event loop, so the services go in order and end the
    // commands their tools left running.
    const ShutdownSignalWatcher shutdownSignals(mainExecutor, [](int) { QCoreApplication::quit(); });

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    loadMainWindow(engine);
    return app.exec();
}

} // namespace kestrune
