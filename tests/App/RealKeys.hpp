#pragma once

// Real keys from an X server: xdotool, and an Xvfb of the test's own to send them to.
#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace kestrune::testkit {

inline bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Starts an Xvfb of its own and runs `Test` on it, when Xvfb and xdotool are installed; else runs it on
// the platform it was given (where it skips).
template <typename Test> int execOnOwnXServer(int argc, char* argv[]) {
    pid_t server = -1;
    if (!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
        !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        const int display = 200 + getpid() % 500;
        server = fork();
        if (server == 0) {
            const std::string name = ":" + std::to_string(display);
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
            usleep(50'000);
        }
        if (std::filesystem::exists(socket)) {
            setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
    }
    int status = 0;
    {
        QApplication application(argc, argv);
        Test test;
        status = QTest::qExec(&test, argc, argv);
    }
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return status;
}

} // namespace kestrune::testkit
