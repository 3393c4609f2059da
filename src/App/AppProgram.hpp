#pragma once

#include "App/AppModel.hpp"
#include "App/DesktopColorScheme.hpp"

#include <QQmlApplicationEngine>
#include <QQmlComponent>

#include <memory>
#include <thread>
#include <vector>

namespace kestrune {

class CoreServices;
class RowsHandOver;
class SessionManager;
class ThreadPoolExecutor;

// The running application below the event loop: the agent home's services, the session manager,
// the workers, the app model and the windows, built in that order and taken down in reverse. The
// program and the start-up benchmark build it the same way.
class AppProgram {
  public:
    // Null, with a message on stderr, when the agent home cannot be taken (another process holds
    // it). `mainReceiver` carries the work posted to the GUI thread.
    static std::unique_ptr<AppProgram> start(QObject* mainReceiver);
    ~AppProgram();
    AppProgram(const AppProgram&) = delete;
    AppProgram& operator=(const AppProgram&) = delete;

    AppModel& model() { return *model_; }
    QQmlApplicationEngine& engine() { return *engine_; }
    // Loads the main window, with the rows the bootstrap begun by `start` has read by then, and
    // keeps every window in the model's colour scheme.
    void showMainWindow();
    void bringMainWindowForward();

  private:
    explicit AppProgram(std::unique_ptr<CoreServices> core);
    void applySchemeToWindows();
    void hideWindows();

    // Reads the system's fonts while the window loads; joined last.
    std::jthread fontsReadAhead_;
    std::unique_ptr<CoreServices> core_;
    std::shared_ptr<ThreadPoolExecutor> workers_;
    std::shared_ptr<RowsHandOver> rowsHandOver_;
    std::unique_ptr<SessionManager> manager_;
    std::unique_ptr<AppModel> model_;
    DesktopColorScheme desktopScheme_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    // The main window's types loading until the window loads.
    std::vector<std::unique_ptr<QQmlComponent>> mainWindowTypes_;
};

} // namespace kestrune
