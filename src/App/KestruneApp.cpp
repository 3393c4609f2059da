#include "App/KestruneApp.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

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

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    loadMainWindow(engine);
    return app.exec();
}

} // namespace kestrune
