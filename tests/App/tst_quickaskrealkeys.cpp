// Real keys from the X server (xdotool under an Xvfb the test starts): Ctrl+Shift+K opens Quick Ask
// only while its button is enabled and closes it again; in the field Shift+Return breaks the line
// and Return sends.
#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "AppTestRegistry.hpp"
#include "QuickAskFixture.hpp"
#include "RealKeys.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// One button in a small window is driven by a separate xdotool process, so each key passes through
// the X server and Qt's platform input before it reaches the shortcut or the field. Keys therefore
// arrive some time after the command returns, and their effects are polled. The steps form one
// sequence on one session: refused while disabled, opened, typed into, sent, closed and reopened
// with the chat intact.
const char* quickAskKeysHostSource = R"(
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

} // namespace

class QuickAskRealKeysTest : public QObject {
    Q_OBJECT

  private slots:
    void realKeysFromTheServer() {
        // Only the xcb platform takes input from an X server; on any other one xdotool's keys
        // would never reach the window.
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
        component.setData(quickAskKeysHostSource, QUrl(QStringLiteral("qrc:/tests/QuickAskKeysHost.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // xdotool is given no target window for its keys, so they go to whichever has the X focus.
        // The next check waits until Qt has noticed the focus too.
        QVERIFY(xdotool({"windowfocus", "--sync", QString::number(window->winId())}));
        QTRY_VERIFY(window->isActive());
        auto* button = window->findChild<QQuickItem*>(QStringLiteral("button"));
        auto* session = button->property("session").value<QuickAskSession*>();

        button->setEnabled(false);
        QVERIFY(xdotool({"key", "ctrl+shift+k"}));
        // Nothing should happen here, so there is no state to poll for; the wait gives a late key
        // time to arrive.
        QTest::qWait(200);
        QVERIFY(!button->property("isOpen").toBool());

        button->setEnabled(true);
        QVERIFY(xdotool({"key", "ctrl+shift+k"}));
        QTRY_VERIFY(button->property("isOpen").toBool());
        QTest::qWait(200); // the field takes the focus once the popup settled
        QVERIFY(xdotool({"type", "--delay", "20", "one"}));
        QVERIFY(xdotool({"key", "shift+Return"}));
        QVERIFY(xdotool({"type", "--delay", "20", "two"}));
        // Waits for the last typed key, so that Return cannot send half a draft.
        QTRY_COMPARE(session->draft(), QStringLiteral("one\ntwo"));
        quick.server.enqueue(chatReply({"ok"}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_COMPARE(session->messages()->count(), 2);
        QCOMPARE(session->messages()->messages().front().text, QStringLiteral("one\ntwo"));
        // The count can reach two while the answer is still streaming, so its end is awaited
        // separately.
        QTRY_VERIFY(!session->isStreaming());

        // Closes from inside the panel, with the field in use; after reopening, the same two
        // messages must still be there.
        QVERIFY(xdotool({"key", "ctrl+shift+k"}));
        QTRY_VERIFY(!button->property("isOpen").toBool());
        QVERIFY(xdotool({"key", "ctrl+shift+k"}));
        QTRY_VERIFY(button->property("isOpen").toBool());
        QCOMPARE(session->messages()->count(), 2);
    }
};

KESTRUNE_APP_TEST(tst_quickaskrealkeys, execOnOwnXServer<QuickAskRealKeysTest>)

#include "tst_quickaskrealkeys.moc"
