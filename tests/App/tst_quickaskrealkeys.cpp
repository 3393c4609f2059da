// Real keys from the X server (xdotool under an Xvfb the test starts): Ctrl+Shift+K opens Quick Ask
// only while its button is enabled and closes it again; in the field Shift+Return breaks the line
// and Return sends.
#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "QuickAskFixture.hpp"

#include <QApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

const char* hostSource = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Inspector

ApplicationWindow {
    width: 640
    height: 520
    visible: true
    QuickAskButton { objectName: "button"; x: 300; y: 8 }
}
)";

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

class QuickAskRealKeysTest : public QObject {
    Q_OBJECT

  private slots:
    void realKeysFromTheServer() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("no X server to send real keys (Xvfb or xdotool missing)");
        }
        QuickAskFixture quick;
        QQmlEngine engine;
        addViewModules(engine);
        ViewServices::attach(engine, {quick.app.manualMain, quick.app.manualWorkers},
                             std::make_shared<VirtualClock>(),
                             ZoriPaths(quick.app.home.root() / "zori", quick.app.home.root() / "support"));
        QQmlComponent component(&engine);
        component.setData(hostSource, QUrl(QStringLiteral("qrc:/tests/QuickAskKeysHost.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(window->winId())}));
        QTRY_VERIFY(window->isActive());
        auto* button = window->findChild<QQuickItem*>(QStringLiteral("button"));
        auto* session = button->property("session").value<QuickAskSession*>();

        button->setEnabled(false);
        QVERIFY(xdotool({"key", "ctrl+shift+k"}));
        QTest::qWait(200);
        QVERIFY(!button->property("isOpen").toBool());

        button->setEnabled(true);
        QVERIFY(xdotool({"key", "ctrl+shift+k"}));
        QTRY_VERIFY(button->property("isOpen").toBool());
        QTest::qWait(200); // the field takes the focus once the popup settled
        QVERIFY(xdotool({"type", "--delay", "20", "one"}));
        QVERIFY(xdotool({"key", "shift+Return"}));
        QVERIFY(xdotool({"type", "--delay", "20", "two"}));
        QTRY_COMPARE(session->draft(), QStringLiteral("one\ntwo"));
        quick.server.enqueue(chatReply({"ok"}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_COMPARE(session->messages()->count(), 2);
        QCOMPARE(session->messages()->messages().front().text, QStringLiteral("one\ntwo"));
        QTRY_VERIFY(!session->isStreaming());

        QVERIFY(xdotool({"key", "ctrl+shift+k"}));
        QTRY_VERIFY(!button->property("isOpen").toBool());
        QVERIFY(xdotool({"key", "ctrl+shift+k"}));
        QTRY_VERIFY(button->property("isOpen").toBool());
        QCOMPARE(session->messages()->count(), 2);
    }
};

// Starts an Xvfb of its own and runs the test on it, when Xvfb and xdotool are installed.
int main(int argc, char* argv[]) {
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
        QuickAskRealKeysTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return status;
}

#include "tst_quickaskrealkeys.moc"
