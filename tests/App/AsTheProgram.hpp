#pragma once

// Runs a test of the real program as the program itself starts: on a throw-away home, with its
// scene graph chosen, the texture atlas bounded, the depth buffer left out and the app's style set
// as the program sets them.
#include "App/AppProgram.hpp"
#include "App/SceneGraphChoice.hpp"
#include "App/SceneGraphStartup.hpp"
#include "support/ThrowAwayProgramHome.hpp"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace kestrune::testkit {

template <typename Test> int runAsTheProgram(int argc, char* argv[]) {
    QTemporaryDir home;
    if (!home.isValid() || !useThrowAwayProgramHome(home)) {
        return 1;
    }
    chooseSceneGraph();
    boundTextureAtlas();
    leaveOutDepthBuffer();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// Shows the program's main window and hands it back; null when it did not load.
inline QQuickWindow* shownMainWindow(AppProgram& program) {
    program.showMainWindow();
    return qobject_cast<QQuickWindow*>(program.engine().rootObjects().value(0));
}

} // namespace kestrune::testkit
