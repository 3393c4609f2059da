#include "App/AppProgram.hpp"

#include "App/AppActivation.hpp"
#include "App/DesktopTurnNotifications.hpp"
#include "App/DialogFolderPicker.hpp"
#include "App/IdleMemoryReturn.hpp"
#include "App/KestruneApp.hpp"
#include "App/MainWindowFrame.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/RowsHandOver.hpp"
#include "App/SceneClip.hpp"
#include "App/SchemePalette.hpp"
#include "App/SystemFontsReadAhead.hpp"
#include "App/ViewServices.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Support/Executor.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kestrune {

namespace {

// How long quitting waits for the workers to finish what they run.
constexpr std::chrono::seconds quitWorkLimit{5};

} // namespace

std::unique_ptr<AppProgram> AppProgram::start(QObject* mainReceiver) {
    // Before all else: the fonts are read while the GUI thread waits for the window's modules.
    std::jthread fontsReadAhead = readSystemFontsAhead();
    // First, so the main window's types load on the engine's thread while the services are built.
    auto engine = std::make_unique<QQmlApplicationEngine>();
    std::vector<std::unique_ptr<QQmlComponent>> mainWindowTypes = preloadMainWindow(*engine);
    CoreServices::Options options;
    options.mainExecutor = std::make_shared<QtMainExecutor>(mainReceiver);
    options.turnNotifications =
        std::make_shared<DesktopTurnNotifications>(QDBusConnection::sessionBus(), []() -> QWindow* {
            const QWindowList windows = QGuiApplication::topLevelWindows();
            const auto main = std::find_if(windows.begin(), windows.end(),
                                           [](QWindow* window) { return window->objectName() == "main"; });
            return main == windows.end() ? nullptr : *main;
        });
    try {
        auto program =
            std::unique_ptr<AppProgram>(new AppProgram(std::make_unique<CoreServices>(std::move(options))));
        program->fontsReadAhead_ = std::move(fontsReadAhead);
        program->engine_ = std::move(engine);
        program->mainWindowTypes_ = std::move(mainWindowTypes);
        return program;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Kestrune cannot start: %s\n", error.what());
        return nullptr;
    }
}

AppProgram::AppProgram(std::unique_ptr<CoreServices> core)
    : core_(std::move(core)),
      workers_(std::make_shared<ThreadPoolExecutor>(std::max(4, QThread::idealThreadCount()))),
      rowsHandOver_(std::make_shared<RowsHandOver>()),
      manager_(std::make_unique<SessionManager>(
          *core_,
          SessionManager::Options{.rowsRefresh = workers_,
                                  .rowsAnnounced =
                                      [handOver = rowsHandOver_](const RowsAnnouncement& announcement) {
                                          handOver->announce(announcement);
                                      }})),
      model_(std::make_unique<AppModel>(
          AppModel::Services{*core_, *manager_, {core_->mainExecutor(), workers_}})) {
    // Asked for before the window loads, so a keyring that never answers spends its deadline while
    // the rest of start-up runs.
    core_->auth()->prefetchStoredAPIKey();
    rowsHandOver_->attach(model_.get());
    AppModel::setInstance(model_.get());
    model_->setDesktopColorScheme(desktopScheme_.current());
    QObject::connect(&desktopScheme_, &DesktopColorScheme::changed, model_.get(),
                     &AppModel::setDesktopColorScheme);
    QObject::connect(model_.get(), &AppModel::colorSchemeChanged, model_.get(),
                     [this] { applySchemeToWindows(); });
    // A quit closes the windows at once: the views' teardown and the writes still waiting happen
    // after, out of sight.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, model_.get(), [this] { hideWindows(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, model_.get(), &AppModel::persistSessionCaches);
    // A listing of every stored session takes seconds with 100,000 of them; a quit does not wait for it.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, model_.get(),
                     [this] { manager_->stopReadings(); });
    followApplicationState(*qGuiApp, *model_, appModelActivation(*model_));
    // Begun before the window loads: the agent home is read on the workers meanwhile.
    model_->startBootstrap();
    // The notification server is asked once, when start-up is done.
    QObject::connect(model_.get(), &AppModel::bootstrapFinished, model_.get(), [this] {
        if (const auto& notifications = core_->turnNotifications()) {
            notifications->requestAuthorization();
        }
    });
}

AppProgram::~AppProgram() {
    manager_->stopReadings();
    rowsHandOver_->attach(nullptr);
    mainWindowTypes_.clear();
    engine_.reset();
    model_.reset();
    // Work the workers still run uses the manager and the core (the stored sessions listed at
    // start-up, a history read): they go once it is done, or once the limit passed (a server that
    // does not answer) so that a quit always ends.
    workers_->finishQueuedWork(quitWorkLimit);
    workers_.reset();
    manager_.reset();
    core_.reset();
}

void AppProgram::showMainWindow() {
    ViewServices::attach(*engine_, {core_->mainExecutor(), workers_}, core_->clock(), core_->paths(),
                         core_->http());
    QObject::connect(
        engine_.get(), &QQmlApplicationEngine::objectCreationFailed, qApp, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    loadMainWindow(
        *engine_,
        [this](QQuickWindow& window) {
            new MainWindowFrame(window, *core_->defaults()); // the window's child
            applyScheme(window, model_->colorScheme());
            clipSceneToWindow(window);
            rowsHandOver_->handOver();
        },
        MainWindowFrame::windowProperties(MainWindowFrame::opening(*core_->defaults())));
    mainWindowTypes_.clear();
    // The settings window is built on its first request, by the main window's handler of the
    // request, which was connected first and so has built it by now.
    QObject::connect(model_.get(), &AppModel::settingsWindowRequested, model_.get(),
                     [this] { applySchemeToWindows(); });
    for (QObject* root : engine_->rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root); window && window->objectName() == "main") {
            model_->setFolderPicker(std::make_shared<DialogFolderPicker>(*engine_, window));
            auto* idleReturn = new IdleMemoryReturn(*window, workers_); // the window's child
            // What reading the agent home let go of goes back once the window is still after it.
            QObject::connect(model_.get(), &AppModel::bootstrapFinished, idleReturn,
                             &IdleMemoryReturn::returnAllAtNextLook);
        }
    }
}

void AppProgram::applySchemeToWindows() {
    if (!engine_) {
        return;
    }
    for (QObject* root : engine_->rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root)) {
            applyScheme(*window, model_->colorScheme());
        }
    }
}

void AppProgram::hideWindows() {
    if (!engine_) {
        return;
    }
    for (QObject* root : engine_->rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root)) {
            for (QQuickWindow* owned : window->findChildren<QQuickWindow*>()) {
                owned->hide();
            }
            window->hide();
        }
    }
}

void AppProgram::bringMainWindowForward() {
    if (!engine_) {
        return;
    }
    for (QObject* root : engine_->rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root); window && window->objectName() == "main") {
            window->show();
            window->raise();
            window->requestActivate();
        }
    }
}

} // namespace kestrune
