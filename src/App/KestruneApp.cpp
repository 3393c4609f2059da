#include "App/KestruneApp.hpp"

#include "App/AppProgram.hpp"
#include "App/CommandLine.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/ReadOnlyTextKeys.hpp"
#include "App/ReturnPressesButtons.hpp"
#include "App/SceneGraphChoice.hpp"
#include "App/SceneGraphStartup.hpp"
#include "App/SingleInstance.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/ProcessMemory.hpp"
#include "Support/ShutdownSignals.hpp"

#include <QGuiApplication>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

namespace kestrune {

void addViewModules(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    ReturnPressesButtons::install();
    ReadOnlyTextKeys::install();
}

namespace {

QUrl mainWindowUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kestrune/Shell/MainWindow.qml"));
}

// What the main window's content loader loads.
QUrl mainContentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kestrune/Shell/RootView.qml"));
}

// The modules the main window's first frame imports, the style's own with them: a module first
// imported by a type of the window would hold the loader thread until the GUI thread, busy building
// the services, initialised its plugin.
constexpr char windowModules[] = "import QtQml\n"
                                 "import QtQuick\n"
                                 "import QtQuick.Window\n"
                                 "import QtQuick.Templates\n"
                                 "import QtQuick.Controls\n"
                                 "import QtQuick.Controls.impl\n"
                                 "import QtQuick.Controls.Basic\n"
                                 "import QtQuick.Controls.Fusion\n"
                                 "import QtQuick.Controls.Fusion.impl\n"
                                 "import QtQuick.Layouts\n"
                                 "import Qt.labs.qmlmodels\n"
                                 "import Kestrune.App\n"
                                 "import Kestrune.Shared\n"
                                 "import Kestrune.Shell\n"
                                 "import Kestrune.Inspector\n"
                                 "QtObject {}\n";

} // namespace

bool importWindowModules(QQmlApplicationEngine& engine) {
    engine.loadData(windowModules, QUrl(QStringLiteral("qrc:/qt/qml/Kestrune/Shell/WindowModules.qml")));
    const QList<QObject*> made = engine.rootObjects();
    qDeleteAll(made);
    return !made.isEmpty();
}

namespace {

// The engine's file selectors, kept for Qt's own dialogs alone.
class DialogFileSelectors : public QObject, public QQmlAbstractUrlInterceptor {
  public:
    DialogFileSelectors(QQmlEngine& engine, QList<QQmlAbstractUrlInterceptor*> selectors)
        : QObject(&engine), selectors_(std::move(selectors)) {}

    QUrl intercept(const QUrl& url, DataType type) override {
        if (!url.path().startsWith(QLatin1String("/qt-project.org/imports/QtQuick/Dialogs/"))) {
            return url;
        }
        QUrl selected = url;
        for (QQmlAbstractUrlInterceptor* selector : selectors_) {
            selected = selector->intercept(selected, type);
        }
        return selected;
    }

  private:
    const QList<QQmlAbstractUrlInterceptor*> selectors_;
};

} // namespace

void narrowFileSelectors(QQmlEngine& engine) {
    const QList<QQmlAbstractUrlInterceptor*> selectors = engine.urlInterceptors();
    if (selectors.size() == 1 && dynamic_cast<DialogFileSelectors*>(selectors.front())) {
        return;
    }
    for (QQmlAbstractUrlInterceptor* selector : selectors) {
        engine.removeUrlInterceptor(selector);
    }
    engine.addUrlInterceptor(new DialogFileSelectors(engine, selectors));
}

std::vector<std::unique_ptr<QQmlComponent>> preloadMainWindow(QQmlApplicationEngine& engine) {
    addViewModules(engine);
    importWindowModules(engine);
    narrowFileSelectors(engine);
    std::vector<std::unique_ptr<QQmlComponent>> loads;
    for (const QUrl& url : {mainWindowUrl(), mainContentUrl()}) {
        loads.push_back(std::make_unique<QQmlComponent>(&engine, url, QQmlComponent::Asynchronous));
    }
    return loads;
}

void loadMainWindow(QQmlApplicationEngine& engine, const std::function<void(QQuickWindow&)>& beforeContent,
                    const QVariantMap& windowProperties) {
    addViewModules(engine);
    narrowFileSelectors(engine);
    engine.setInitialProperties(windowProperties);
    engine.load(mainWindowUrl());
    engine.setInitialProperties({});
    for (QObject* root : engine.rootObjects()) {
        auto* window = qobject_cast<QQuickWindow*>(root);
        if (!window || window->objectName() != QLatin1String("main")) {
            continue;
        }
        if (beforeContent) {
            beforeContent(*window);
        }
        if (auto* content = window->findChild<QObject*>(QStringLiteral("mainContent"))) {
            content->setProperty("active", true);
        }
    }
}

int runKestrune(int argc, char* argv[]) {
    keepOneAllocatorHeap();
    // Answered before Qt starts, so "--help" works without a display.
    if (const auto answer = answerCommandLine(std::vector<std::string>(argv, argv + argc))) {
        std::fputs(answer->output.c_str(), stdout);
        return answer->exitCode;
    }
    chooseSceneGraph();
    boundTextureAtlas();
    leaveOutDepthBuffer();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Kestrune");
    QGuiApplication::setOrganizationName("Kestrune");
    QGuiApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
    // The installed desktop entry's name: the launcher and the dock match the window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral(KESTRUNE_DESKTOP_ID));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    // The home this launch is for: a running instance for another home is not this one's window,
    // so it is not raised (that one's lock on a shared folder is reported as the start fails).
    const std::filesystem::path agentHome = ZoriPaths::fromEnvironment().home();
    if (SingleInstance::askRunningInstanceToRaise(agentHome)) {
        return 0;
    }
    // SIGINT, SIGTERM and SIGHUP quit through the event loop, so the program is taken down in order,
    // ends the commands its tools left running and leaves the clean-end mark. Watched before the
    // agent home is taken: a logout while the program starts ends it as cleanly.
    const ShutdownSignalWatcher shutdownSignals(std::make_shared<QtMainExecutor>(&app),
                                                [](int) { QCoreApplication::quit(); });
    std::unique_ptr<AppProgram> program = AppProgram::start(&app);
    if (!program) {
        // Another process may have taken the agent home before it began to listen: ask once more.
        return SingleInstance::askRunningInstanceToRaise(agentHome) ? 0 : 1;
    }
    SingleInstance instance(agentHome);
    instance.listen();
    QObject::connect(&instance, &SingleInstance::raiseRequested, &app,
                     [&program] { program->bringMainWindowForward(); });
    program->showMainWindow();
    return app.exec();
}

} // namespace kestrune
