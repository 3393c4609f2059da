#include "App/KestruneApp.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

namespace kestrune {

QUrl mainWindowUrl() { return QUrl(QStringLiteral("qrc:/qml/MainWindow.qml")); }

int runKestrune(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Kestrune");
    QGuiApplication::setOrganizationName("Kestrune");
    QGuiApplication::setDesktopFileName("kestrune");

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(mainWindowUrl());
    return app.exec();
}

} // namespace kestrune
