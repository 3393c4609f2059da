#pragma once

// A bench that runs the program as the program runs: its process set up and its application object
// made as the program makes them, so its figures are the program's and not Qt's defaults, and its
// main window shown.
#include "App/AppProgram.hpp"
#include "App/SceneGraphChoice.hpp"
#include "App/SceneGraphStartup.hpp"
#include "Support/ProcessMemory.hpp"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>

namespace kestrune::figures {

// The program, or its anchor: a blank window that keeps Qt's default allocator, scene graph and
// buffers, with the texture atlas bounded as the program's, so the two differ by what the program's
// start chooses and not by the atlas's size.
enum class StartAs { program, anchor };

class ProgramApplication : public QGuiApplication {
  public:
    ProgramApplication(int& argc, char** argv, StartAs start = StartAs::program)
        : QGuiApplication(afterProcessSettings(argc, start), argv) {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    }

  private:
    // Runs before the base is made: the application reads these settings as it is made, while no
    // other thread reads the environment.
    static int& afterProcessSettings(int& argc, StartAs start) {
        if (start == StartAs::program) {
            keepOneAllocatorHeap();
            chooseSceneGraph();
            leaveOutDepthBuffer();
        }
        boundTextureAtlas();
        return argc;
    }
};

// Shows the program's main window as the program shows it, then gives it `size`; null when it did not
// load.
inline QQuickWindow* shownMainWindow(AppProgram& program, QSize size) {
    program.showMainWindow();
    auto* window = qobject_cast<QQuickWindow*>(program.engine().rootObjects().value(0));
    if (window)
        window->resize(size);
    return window;
}

} // namespace kestrune::figures
