#pragma once

// Runs a test of the real program as the program itself starts: on a throw-away home, with the web
// renderer prepared, the texture atlas bounded, the depth buffer left out and the app's style set
// before the application exists, and its scene graph chosen as the program chooses it.
#include "App/SceneGraphChoice.hpp"
#include "App/SceneGraphStartup.hpp"
#include "App/WebRenderStartup.hpp"
#include "support/ThrowAwayProgramHome.hpp"

#include <QApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>

namespace kestrune::testkit {

template <typename Test> int runAsTheProgram(int argc, char* argv[]) {
    QTemporaryDir home;
    if (!home.isValid() || !useThrowAwayProgramHome(home)) {
        return 1;
    }
    prepareForWebRenders();
    boundTextureAtlas();
    leaveOutDepthBuffer();
    QApplication app(argc, argv);
    chooseSceneGraph();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace kestrune::testkit
