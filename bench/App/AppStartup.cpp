// Start-up of the real application on the agent home the environment names: prints, in
// milliseconds since the process began, when the main window first drew session rows, when the rows
// model first held rows (the finished bootstrap for an empty home) and when the bootstrap finished;
// the bootstrap's own time, and the peak resident memory in KiB; then quits as the Quit key does
// and prints how long the main window stayed after the quit and how long until the program was gone.
//   AppStartup           the application
//   AppStartup --blank   the anchor: a blank Qt Quick window of the same size, to its first frame
#include "Figures.hpp"
#include "ProgramApplication.hpp"

#include "App/AppProgram.hpp"
#include "App/KestruneApp.hpp"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

using namespace kestrune;
using kestrune::figures::sinceProcessStart;

namespace {

double millisecondsSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

int blankWindow(QGuiApplication& app) {
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 1280; height: 840; visible: true }");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) {
        return 1;
    }
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        static bool reported = false;
        if (!reported) {
            reported = true;
            std::printf("first_frame_ms %.1f\n", sinceProcessStart());
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    });
    return app.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    const bool blank = std::find(argv + 1, argv + argc, std::string_view("--blank")) != argv + argc;
    using figures::StartAs;
    figures::ProgramApplication app(argc, argv, blank ? StartAs::anchor : StartAs::program);
    if (blank) {
        return blankWindow(app);
    }
    auto program = AppProgram::start(&app);
    if (!program) {
        return 1;
    }
    QElapsedTimer bootstrapTimer;
    double bootstrapMs = 0;
    double finishedAt = 0;
    double rowsAt = 0;
    double firstRows = 0;
    bool reported = false;
    QElapsedTimer quitTimer;
    double windowClosedMs = -1;
    // Reports once the window drew rows (or drew the finished start of an empty home) and the
    // bootstrap finished, whichever comes last: cached rows are drawn before the bootstrap ends.
    auto reportWhenDone = [&] {
        if (reported || firstRows == 0 || finishedAt == 0) {
            return;
        }
        reported = true;
        QMetaObject::invokeMethod(
            &app,
            [&] {
                rusage usage{};
                getrusage(RUSAGE_SELF, &usage);
                std::printf("first_frame_with_rows_ms %.1f\nrows_announced_ms %.1f\nbootstrap_finished_ms "
                            "%.1f\nbootstrap_ms %.1f\nrows %d\npeak_rss_kib %ld\n",
                            firstRows, rowsAt > 0 ? rowsAt : finishedAt, finishedAt, bootstrapMs,
                            program->model().rows()->rowCount(), usage.ru_maxrss);
                quitTimer.start();
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    };
    QObject::connect(&program->model(), &AppModel::bootstrapFinished, [&] {
        bootstrapMs = static_cast<double>(bootstrapTimer.nsecsElapsed()) / 1e6;
        finishedAt = sinceProcessStart();
        reportWhenDone();
    });
    auto* rows = program->model().rows();
    auto noteRows = [&] {
        if (rowsAt == 0 && rows->rowCount() > 0) {
            rowsAt = sinceProcessStart();
        }
    };
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, noteRows);
    QObject::connect(rows, &QAbstractItemModel::modelReset, noteRows);
    bootstrapTimer.start();
    program->showMainWindow();
    auto* window = qobject_cast<QQuickWindow*>(program->engine().rootObjects().value(0));
    if (!window) {
        return 1;
    }
    QObject::connect(window, &QWindow::visibleChanged, [&](bool visible) {
        if (!visible && quitTimer.isValid() && windowClosedMs < 0) {
            windowClosedMs = millisecondsSince(quitTimer);
        }
    });
    QObject::connect(window, &QObject::destroyed, [&] {
        if (quitTimer.isValid() && windowClosedMs < 0) {
            windowClosedMs = millisecondsSince(quitTimer);
        }
    });
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        if (firstRows == 0 && (rows->rowCount() > 0 || (finishedAt > 0 && program->model().isReady()))) {
            firstRows = sinceProcessStart();
            reportWhenDone();
        }
    });
    const int exitCode = app.exec();
    program.reset();
    std::printf("quit_to_window_closed_ms %.1f\nquit_to_program_gone_ms %.1f\n", windowClosedMs,
                millisecondsSince(quitTimer));
    return exitCode;
}
