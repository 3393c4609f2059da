// Figures of the window-wide changes of the real program on a throw-away home, with a stored session
// of 12 rounds (tool calls, thinking and answers with tables and code) shown: each from the change
// asked for, as its key asks it, to the next frame of the window it shows in (the window grabbed,
// which renders it):
//   - the scheme switched (light and dark in turn);
//   - the text size stepped (larger and back in turn);
//   - the settings window opened: the first time (it is built then) and again after it was closed.
//   QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software ShellChangeFigures
#include "App/AppProgram.hpp"
#include "Figures.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"
#include "support/StoredSession.hpp"
#include "support/ThrowAwayProgramHome.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

const char* answer = R"(## Results

| Step | Time (ms) | Result |
|---|---:|---|
| parse | 12.5 | ok |
| `render` | 3.25 | **fast** |

```cpp
int main() { return 0; }
```

The figures hold across every run; the slowest step is the parse, which the cache keeps from repeating.
)";

std::string storedSession(const ZoriPaths& paths) {
    SessionStore store([] { return std::string("zori-4.6"); }, paths);
    return testkit::writeStoredSession(store, (paths.home() / "project").string(), "Figures", 12, answer);
}

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// From the change to the next frame of `window`.
Stopwatch::duration toFrame(QQuickWindow& window, const std::function<void()>& change) {
    const auto start = Stopwatch::now();
    change();
    QCoreApplication::processEvents();
    window.grabWindow();
    return Stopwatch::now() - start;
}

void report(const char* what, const std::vector<Stopwatch::duration>& times) {
    std::printf("%-44s p50 %7.1f ms   max %7.1f ms   (%zu)\n", what, percentileMilliseconds(times, 0.5),
                percentileMilliseconds(times, 1.0), times.size());
}

int run() {
    const ZoriPaths paths = ZoriPaths::fromEnvironment();
    const std::string id = storedSession(paths);
    auto program = AppProgram::start(qApp);
    if (!program) {
        return 1;
    }
    program->showMainWindow();
    auto* main = qobject_cast<QQuickWindow*>(program->engine().rootObjects().value(0));
    AppModel& model = program->model();
    if (!main || !waitFor([&] { return model.isReady() && model.rows()->rowCount() == 1; })) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    model.selectSession(QString::fromStdString(id));
    if (!waitFor([&] { return model.boundSession() && model.activeSession()->present(); })) {
        std::fprintf(stderr, "the session did not show\n");
        return 1;
    }
    settle();
    main->grabWindow();

    std::vector<Stopwatch::duration> firstSettings;
    std::vector<Stopwatch::duration> scheme, textSize, settings;
    for (int round = 0; round < 10; ++round) {
        scheme.push_back(toFrame(*main, [&] {
            model.setAppearance(round % 2 ? Enums::Appearance::Light : Enums::Appearance::Dark);
        }));
        settle();
        textSize.push_back(toFrame(*main, [&] {
            if (round % 2) {
                model.decreaseTextSize();
            } else {
                model.increaseTextSize();
            }
        }));
        settle();
        QQuickWindow* window = main->findChild<QQuickWindow*>("settings");
        const auto opened = [&] {
            const auto start = Stopwatch::now();
            model.openSettingsWindow();
            QCoreApplication::processEvents();
            window = main->findChild<QQuickWindow*>("settings");
            window->grabWindow();
            return Stopwatch::now() - start;
        }();
        (round == 0 ? firstSettings : settings).push_back(opened);
        settle();
        window->close();
        settle();
    }
    report("scheme switched, to the next frame", scheme);
    report("text size stepped, to the next frame", textSize);
    report("settings opened the first time, to its frame", firstSettings);
    report("settings opened again, to its frame", settings);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir home;
    if (!home.isValid() || !testkit::useThrowAwayProgramHome(home)) {
        return 1;
    }
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    return run();
}
