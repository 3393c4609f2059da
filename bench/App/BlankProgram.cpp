// The anchor of the app's start-up and memory benches, as a program of its own: a QGuiApplication
// and one QML Window of the program's size, linking Qt Quick alone (a blank window inside a bench
// binary carries every library the program links). Prints, once the window has drawn its first
// frame, the milliseconds since the process began; then, after `settle` milliseconds (1500 unless
// given), its resident memory in KiB, its threads and the shared libraries it maps; and quits.
//   BlankProgram [settle]
#include "Figures.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    const int settleMs = argc > 1 ? std::atoi(argv[1]) : 1500;
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 1280; height: 840; color: \"white\"; visible: true }");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) {
        return 1;
    }
    bool drawn = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (drawn) {
            return;
        }
        drawn = true;
        std::printf("first_frame_ms %.1f\n", kestrune::figures::sinceProcessStart());
        QTimer::singleShot(settleMs, &app, [] {
            using namespace kestrune::figures;
            std::printf("rss_kib %ld\nthreads %ld\nlibraries %ld\n", residentKiB(), threadCount(),
                        mappedLibraries());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
    return app.exec();
}
