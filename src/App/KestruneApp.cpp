#include "App/KestruneApp.hpp"

#include "App/QtMainExecutor.hpp"
#include "Engine/CoreServices.hpp"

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

    std::unique_ptr<CoreServices> services;
    try {
        CoreServices::Options options;
        options.mainExecutor = std::make_shared<QtMainExecutor>(&app);
        services = std::make_unique<CoreServices>(std::move(options));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Kestrune cannot start: %s\n", error.what());
        return 1;
    }

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    loadMainWindow(engine);
    return app.exec();
}

} // namespace kestrune
