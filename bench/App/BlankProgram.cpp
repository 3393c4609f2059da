// The anchor of the app's start-up and memory benches, as a program of its own: a QGuiApplication
// and one QML Window of the program's size, linking Qt Quick alone (a blank window inside a bench
// binary carries every library the program links). Prints, once the window has drawn its first
// frame, the milliseconds since the process began; then, after `settle` milliseconds (1500 unless
// given), its resident memory in KiB, its threads and the shared libraries it maps; and quits.
// With --controls the window is the floor of Qt Quick Controls instead: the program's style (Fusion),
// a menu bar, a list of 200 rows, a label, a button and a text field, all from Qt's own types.
//   BlankProgram [settle] [--controls]
#include "Figures.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr char blankWindow[] =
    "import QtQuick\nWindow { width: 1280; height: 840; color: \"white\"; visible: true }";

constexpr char controlsWindow[] = R"(import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
ApplicationWindow {
    width: 1280; height: 840; visible: true
    menuBar: MenuBar {
        Menu { title: "File"; Action { text: "New" } Action { text: "Open" } }
        Menu { title: "Edit"; Action { text: "Copy" } }
        Menu { title: "View"; Action { text: "Sidebar" } }
        Menu { title: "Help"; Action { text: "About" } }
    }
    RowLayout {
        anchors.fill: parent
        ListView {
            Layout.fillHeight: true
            Layout.preferredWidth: 300
            model: 200
            delegate: ItemDelegate { width: 300; text: "Session " + index }
            ScrollBar.vertical: ScrollBar {}
        }
        ColumnLayout {
            Label { text: "Welcome" }
            Button { text: "New session" }
            TextField { placeholderText: "Ask" }
        }
    }
})";

} // namespace

int main(int argc, char* argv[]) {
    const int settleMs = argc > 1 ? std::atoi(argv[1]) : 1500;
    const bool controls = std::find(argv + 1, argv + argc, std::string_view("--controls")) != argv + argc;
    if (controls) {
        // The style by its variable, so the program links nothing past Qt Quick.
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    }
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(controls ? controlsWindow : blankWindow);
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
