#pragma once

// Real keys from an X server: xdotool, and an Xvfb of the test's own to send them to.
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <string>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrune::testkit {

inline bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Xvfb picks a free display itself (-displayfd): a number of our own choosing can be one another
// server holds, and the test then talks to that server or to none. The server dies with the test.
inline pid_t startOwnXServer() {
    int number[2];
    if (pipe(number) != 0) {
        return -1;
    }
    const pid_t server = fork();
    if (server == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(number[0]);
        const std::string fd = std::to_string(number[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
               nullptr);
        _exit(127);
    }
    close(number[1]);
    std::string display;
    pollfd ready{number[0], POLLIN, 0};
    char digit = 0;
    while (server > 0 && poll(&ready, 1, 10'000) == 1 && read(number[0], &digit, 1) == 1 && digit != '\n') {
        display += digit;
    }
    close(number[0]);
    if (!display.empty()) {
        setenv("DISPLAY", (":" + display).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    return server;
}

// Starts an Xvfb of its own and runs `Test` on it, when Xvfb and xdotool are installed; else runs it on
// the platform it was given (where it skips).
template <typename Test> int execOnOwnXServer(int argc, char* argv[]) {
    pid_t server = -1;
    if (!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
        !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        server = startOwnXServer();
    }
    int status = 0;
    {
        QGuiApplication application(argc, argv);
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
