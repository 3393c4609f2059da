// One Kestrune per user: a second launch finds the first, asks it to come forward and exits.
#include "support/TempDir.hpp"

#include <QProcess>
#include <QtTest>

using namespace kestrune::testkit;

class SingleInstanceTest : public QObject {
    Q_OBJECT

  private slots:
    void aSecondLaunchRaisesTheFirstAndExits() {
        TempHome home; // HOME, ZORI_HOME and the XDG folders: the socket name is per user, the lock per home
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Never the vendor's service: a closed local port (the variable is taken with a config.toml).
        home.dir().write("zori/config.toml", "");
        env.insert("ZORI_CLI_CHAT_PROXY_BASE_URL", "http://127.0.0.1:9/v1");
        // Each test run listens under a name of its own, so a Kestrune the user runs is not disturbed.
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.root().string()));

        QProcess first;
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(KESTRUNE_PROGRAM);
        QVERIFY(first.waitForStarted());
        // Ready to answer once its socket exists.
        const QString socket =
            QString::fromStdString(home.root().string()) + "/kestrune-" + QString::number(getuid());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(KESTRUNE_PROGRAM);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
