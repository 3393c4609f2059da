#pragma once

// Runs a test of the real program as the program itself starts: on a throw-away home, with one
// allocator heap, its scene graph chosen, the texture atlas bounded, the depth buffer left out and
// the app's style set as the program sets them.
#include "App/AppProgram.hpp"
#include "App/SceneGraphChoice.hpp"
#include "App/SceneGraphStartup.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"
#include "Support/ProcessMemory.hpp"
#include "support/StoredSession.hpp"
#include "support/ThrowAwayProgramHome.hpp"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>
#include <string>

namespace kestrune::testkit {

template <typename Test> int runAsTheProgram(int argc, char* argv[]) {
    keepOneAllocatorHeap();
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

// Names the model the stored sessions use in config.toml, as a user does in Settings: the program
// cannot tell a loopback model service from a server of one's own, which is sent only a model it
// listed or the user named.
inline void nameTheSessionsModel() {
    std::ofstream(ZoriPaths::fromEnvironment().configFile()) << "[models]\ndefault = \"zori-4.6\"\n";
}

// Points the program at a loopback model service at `serverBase` with a key of its own, as a user's
// environment would.
inline void serveModelsFrom(const std::string& serverBase, const char* key) {
    qputenv("ZORI_CLI_CHAT_PROXY_BASE_URL", QByteArray::fromStdString(serverBase + "/v1"));
    qputenv("VEZ_API_KEY", key);
    nameTheSessionsModel();
}

// Saves a picture of `window` as `name`.png into the folder the environment variable `folder` names,
// when it names one, once the window has drawn what it shows.
inline void shootWhenAsked(QQuickWindow& window, const char* folder, const QString& name) {
    const QString path = qEnvironmentVariable(folder);
    if (!path.isEmpty()) {
        QTest::qWait(500);
        window.grabWindow().save(path + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

// Writes a stored session of `turns` rounds, each answered by `answer`, in the folder `folder` of
// the agent home the program reads; its id.
inline QString storedSessionIn(const std::string& folder, const std::string& title, int turns,
                               const std::string& answer) {
    const ZoriPaths paths = ZoriPaths::fromEnvironment();
    SessionStore store([] { return std::string("zori-4.6"); }, paths);
    return QString::fromStdString(
        writeStoredSession(store, (paths.home() / folder).string(), title, turns, answer));
}

// Starts the program and shows its main window (at `size`, when given); false unless the window
// came up exposed and the program ready within the bound.
inline bool startShown(std::unique_ptr<AppProgram>& program, QQuickWindow*& window, QSize size = {}) {
    program = AppProgram::start(qApp);
    window = program ? shownMainWindow(*program) : nullptr;
    if (!window)
        return false;
    if (size.isValid())
        window->resize(size);
    return QTest::qWaitForWindowExposed(window) &&
           QTest::qWaitFor([&] { return program->model().isReady(); }, 30000);
}

// Starts the program at `size`, shows the stored session `session` and gives the window the keyboard
// (through the X server, as no window manager does under Xvfb); false unless the session came up
// within the bound.
inline bool startShowingSession(std::unique_ptr<AppProgram>& program, QQuickWindow*& window, QSize size,
                                const QString& session) {
    if (!startShown(program, window, size))
        return false;
    AppModel& model = program->model();
    model.selectSession(session);
    if (!QTest::qWaitFor([&] { return model.boundSession() && model.activeSessionSnapshot(); }, 60000))
        return false;
    QProcess::execute(QStringLiteral("xdotool"), {"windowfocus", "--sync", QString::number(window->winId())});
    return true;
}

} // namespace kestrune::testkit
