// One Kestrune per agent home: a second launch for the same home finds the first, asks it to come
// forward and exits; a launch for another home is not taken for it. "--help" and "--version" print
// and exit without starting anything.
#include "App/SingleInstance.hpp"
#include "AppTestRegistry.hpp"
#include "support/TempDir.hpp"

#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>

using namespace kestrune::testkit;

namespace {

// The environment of a launch under the temporary home: HOME, ZORI_HOME and the XDG folders are the
// test's, so the socket and the locks are too.
QProcessEnvironment launchEnvironment(const TempHome& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Never the vendor's service: a closed local port (the variable is taken with a config.toml).
    home.dir().write("zori/config.toml", "");
    env.insert("ZORI_CLI_CHAT_PROXY_BASE_URL", "http://127.0.0.1:9/v1");
    // Each test run listens under a name of its own, so a Kestrune the user runs is not disturbed.
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.root().string()));
    return env;
}

QStringList sockets(const TempHome& home) {
    return QDir(QString::fromStdString(home.root().string()))
        .entryList({QStringLiteral("kestrune-%1-*").arg(getuid())}, QDir::System | QDir::Files);
}

// Whether someone listens on the home's one socket file (a connection that says nothing).
bool socketAnswers(const TempHome& home) {
    const QStringList names = sockets(home);
    if (names.size() != 1) {
        return false;
    }
    QLocalSocket probe;
    probe.connectToServer(QString::fromStdString((home.root() / names.front().toStdString()).string()));
    return probe.waitForConnected(1000);
}

// A first instance, running and listening once its socket exists; ended when the test is done.
struct FirstInstance {
    QProcess process;

    bool start(const TempHome& home, const QProcessEnvironment& env) {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(KESTRUNE_PROGRAM);
        if (!process.waitForStarted()) {
            return false;
        }
        QDeadlineTimer deadline(20000);
        while (sockets(home).isEmpty() && !deadline.hasExpired()) {
            QTest::qWait(50);
        }
        return !sockets(home).isEmpty();
    }
    ~FirstInstance() {
        process.terminate();
        process.waitForFinished(10000);
    }
};

// A listener in this process, on a temporary home and runtime folder of its own.
struct InProcessListener {
    TempHome home;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", home.root().string()};
    std::unique_ptr<kestrune::SingleInstance> instance =
        std::make_unique<kestrune::SingleInstance>(home.zoriHome());
    QSignalSpy raised{instance.get(), &kestrune::SingleInstance::raiseRequested};

    bool askToRaise() const { return kestrune::SingleInstance::askRunningInstanceToRaise(home.zoriHome()); }
};

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

  private slots:
    // In one process: a launch's message reaches the listener as a request to raise, and once the
    // listener is gone, nobody answers and its socket file is gone too.
    void theListenerHearsARaiseAndLeavesNoSocket() {
        InProcessListener listener;
        QVERIFY(listener.instance->listen());
        QVERIFY(listener.askToRaise());
        QTRY_COMPARE(listener.raised.count(), 1);
        QCOMPARE(sockets(listener.home).size(), 1);
        listener.instance.reset();
        QVERIFY(sockets(listener.home).isEmpty());
        QVERIFY(!listener.askToRaise());
    }

    // Out of descriptors, the listener cannot take a queued launch in: it waits rather than turning
    // around the still readable socket without end (a window frozen at full CPU), and hears the
    // launch once descriptors are free again.
    void aListenerOutOfDescriptorsWaitsThenHearsTheLaunch() {
        InProcessListener listener;
        QVERIFY(listener.instance->listen());
        // Queued before the limit falls: the launch needs a descriptor of its own.
        QVERIFY(listener.askToRaise());
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(lowestFree >= 0);
        ::close(lowestFree);
        rlimit lowered = limit;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &lowered) == 0);
        timespec before{};
        timespec after{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        QTest::qWait(500);
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        const double busyMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
        QVERIFY2(busyMs < 250, qPrintable(QStringLiteral("%1 ms of CPU in 500 ms").arg(busyMs)));
        QCOMPARE(listener.raised.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(listener.raised.count(), 1, 5000);
    }

    void aSecondLaunchRaisesTheFirstAndExits() {
        TempHome home;
        const QProcessEnvironment env = launchEnvironment(home);
        FirstInstance first;
        QVERIFY(first.start(home, env));

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(KESTRUNE_PROGRAM);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.process.state(), QProcess::Running);
    }

    // A first instance killed outright leaves its socket file: the next launch finds no one there,
    // starts, and listens in its place, so the launch after it raises that one.
    void aSocketLeftByAKilledInstanceIsTakenOver() {
        TempHome home;
        const QProcessEnvironment env = launchEnvironment(home);
        {
            FirstInstance killed;
            QVERIFY(killed.start(home, env));
            killed.process.kill();
            QVERIFY(killed.process.waitForFinished(10000));
            QCOMPARE(sockets(home).size(), 1);
            QVERIFY(!socketAnswers(home));
        }
        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(KESTRUNE_PROGRAM);
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(socketAnswers(home), 20000);

        QProcess third;
        third.setProcessEnvironment(env);
        third.start(KESTRUNE_PROGRAM);
        QVERIFY(third.waitForFinished(10000));
        QCOMPARE(third.exitCode(), 0);
        QCOMPARE(second.state(), QProcess::Running);
        second.terminate();
        QVERIFY(second.waitForFinished(10000));
        // Taken down in order, it leaves no socket behind.
        QVERIFY(sockets(home).isEmpty());
    }

    // The socket was the user's, so a launch for another home raised the first window and exited as
    // if it had started. It now tries to start itself, and says why it cannot (the application
    // folder both use is taken).
    void aLaunchForAnotherHomeSaysWhyItDoesNotStart() {
        TempHome home;
        QProcessEnvironment env = launchEnvironment(home);
        FirstInstance first;
        QVERIFY(first.start(home, env));

        const QString otherHome = QString::fromStdString((home.root() / "other-home").string());
        env.insert("ZORI_HOME", otherHome);
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(KESTRUNE_PROGRAM);
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 1);
        const QString said = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(said.contains("Kestrune cannot start") && said.contains("instance.lock"), qPrintable(said));
        QCOMPARE(first.process.state(), QProcess::Running);
        QCOMPARE(sockets(home).size(), 1);
    }

    void helpAndVersionPrintAndExitWithoutAWindow_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("--help") << "--help"
                                << "Usage: kestrune [--help] [--version]";
        QTest::newRow("-h") << "-h"
                            << "Usage: kestrune [--help] [--version]";
        QTest::newRow("--version") << "--version"
                                   << "kestrune " KESTRUNE_VERSION;
    }

    void helpAndVersionPrintAndExitWithoutAWindow() {
        QFETCH(QString, argument);
        QFETCH(QString, firstLine);
        TempHome home;
        QProcessEnvironment env = launchEnvironment(home);
        // No display at all: the answer needs none.
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("DISPLAY");
        QProcess launch;
        launch.setProcessEnvironment(env);
        launch.start(KESTRUNE_PROGRAM, {argument});
        QVERIFY(launch.waitForFinished(10000));
        QCOMPARE(launch.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(launch.readAllStandardOutput()).split('\n').first(), firstLine);
        QVERIFY(sockets(home).isEmpty());
        QVERIFY(!std::filesystem::exists(home.zoriHome() / "kestrune.lock"));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_singleinstance, SingleInstanceTest)
#include "tst_singleinstance.moc"
