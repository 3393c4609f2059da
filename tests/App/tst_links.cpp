// Clicked links: what opens, what is refused, what is shown in the file manager.
#include "AppTestRegistry.hpp"
#include "UI/Shared/MarkdownRichText/QtLinkOpener.hpp"

#include "FileManagerOnTheBus.hpp"
#include "support/TempDir.hpp"

#include <QDesktopServices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <filesystem>
#include <fstream>

using namespace kestrune;

// Stands in for the desktop: records every address the program asks it to open.
class RevealRecorder : public QObject {
    Q_OBJECT

  public:
    // URL handlers are process-wide and set per scheme, so openUrl() calls for these five reach
    // record() instead of the desktop. A scheme not listed would still go to the real one, so a
    // test with a new scheme must add it here and in the destructor.
    RevealRecorder() {
        for (const char* scheme : {"https", "file", "javascript", "data", "mailto"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "record");
        }
    }
    ~RevealRecorder() override {
        for (const char* scheme : {"https", "file", "javascript", "data", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> opened;

  public slots:
    // Called through its name as given to setUrlHandler, so it must remain a slot that takes one
    // QUrl, and renaming it means changing that string too.
    void record(const QUrl& url) { opened.append(url); }
};

using testkit::FileManagerOnTheBus;

class LinksTest : public QObject {
    Q_OBJECT

  private slots:
    void webAddressesOpenAndScriptsNever() {
        RevealRecorder desktop;
        QtLinkOpener opener;
        QCOMPARE(linkOpenResult(*URL::parse("https://example.com/a"), opener), LinkOpenResult::handled);
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
        // Emptied so that the check at the end is about the script addresses alone. Their result
        // is "handled" just as for the web address, so the result cannot tell a refusal from an
        // opening; the recorder can.
        desktop.opened.clear();
        QCOMPARE(linkOpenResult(*URL::parse("javascript:alert(1)"), opener), LinkOpenResult::handled);
        QCOMPARE(linkOpenResult(*URL::parse("data:text/html,<b>x</b>"), opener), LinkOpenResult::handled);
        QVERIFY(desktop.opened.isEmpty());
    }

    void otherSchemesWaitForTheUsersYes() {
        RevealRecorder desktop;
        QtLinkOpener opener;
        QSignalSpy asked(&opener, &QtLinkOpener::confirmationRequested);
        linkOpenResult(*URL::parse("mailto:someone@example.com"), opener);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toString(), QStringLiteral("mailto:someone@example.com"));
        QVERIFY(desktop.opened.isEmpty());
    }

    void anExecutableIsShownNotRun() {
        // No session bus here, so no file manager answers: the folder opens, never the program.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        testkit::TempDir dir;
        const std::filesystem::path program = dir.path() / "run-me.sh";
        std::ofstream(program) << "#!/bin/sh\necho hi\n";
        // The execute permission is what makes this file a program to the opener. The stream above
        // is a temporary, so the file is already written and closed by now.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        RevealRecorder desktop;
        QtLinkOpener opener;
        linkOpenResult(URL::fileURL(program.string()), opener);
        QCOMPARE(desktop.opened,
                 QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dir.path().string()))});
    }

    // Runs itself again inside a private session bus (dbus-run-session starts it and takes it down
    // with the run), where a fake file manager answers.
    void anExecutableIsRevealedByTheFileManager() {
        // The variable marks the inner run. Without this branch, the inner run would start yet
        // another one, and so on without end.
        if (qEnvironmentVariableIsSet("KESTRUNE_PRIVATE_BUS")) {
            revealOnThePrivateBus();
            return;
        }
        const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        if (runner.isEmpty()) {
            QSKIP("dbus-run-session is not installed");
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KESTRUNE_PRIVATE_BUS"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The arguments after the program's path name this test and this one function, so the
        // inner run does not repeat the others. dbus-run-session sets the bus address for it, so
        // it does not matter that the test above unset that variable.
        child.start(runner,
                    {QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("tst_links"), QStringLiteral("anExecutableIsRevealedByTheFileManager")});
        QVERIFY(child.waitForFinished(60'000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // A skipped test also exits with 0, so the exit code is not enough; the PASS line proves
        // that the function ran to its end. The merged output is printed on failure, which brings
        // the inner run's messages into this one.
        QVERIFY2(output.contains("PASS   : LinksTest::anExecutableIsRevealedByTheFileManager"),
                 output.constData());
    }

  private:
    void revealOnThePrivateBus() {
        // The fake must be on the bus before the opener looks for a file manager; otherwise the
        // folder would be opened, as in the test without a bus.
        FileManagerOnTheBus fileManager;
        QVERIFY(fileManager.registered());
        testkit::TempDir dir;
        const std::filesystem::path program = dir.path() / "run-me.sh";
        std::ofstream(program) << "#!/bin/sh\necho hi\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        RevealRecorder desktop;
        QtLinkOpener opener;
        linkOpenResult(URL::fileURL(program.string()), opener);
        // The request travels over the bus and arrives later, so the check retries while events
        // are processed. It expects the program's own address, not its folder's, so that the file
        // manager can point at the file.
        QTRY_COMPARE(fileManager.shown(),
                     QStringList{QUrl::fromLocalFile(QString::fromStdString(program.string())).toString()});
        QVERIFY(desktop.opened.isEmpty()); // neither run nor its folder opened
    }
};

KESTRUNE_APP_TEST_GUILESS_MAIN(tst_links, LinksTest)
#include "tst_links.moc"
