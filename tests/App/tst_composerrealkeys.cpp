// Real keys from the X server (xdotool under an Xvfb the test starts): Shift+Tab keeps the draft and
// the focus while the window's shortcut on it runs once; Return sends; Shift+Return breaks the line;
// Tab and Ctrl+Tab leave the field for the next control, Ctrl+Shift+Tab for the one before, and none
// of them types a tab.
#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "RealKeys.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Places a composer between two text fields in a small QML window and drives it with xdotool, so
// each key arrives as an X event and not as one made up inside Qt. The window counts shortcut
// activations in `shortcutRuns` and gathers submitted texts in `sent`, and the test reads both
// back as properties. The steps share one window and one field, so each starts from the text and
// focus the step before it left.
const char* composerKeysHostSource = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Session

Window {
    id: window
    width: 480
    height: 300
    visible: true
    property int shortcutRuns: 0
    property var sent: []

    Shortcut {
        sequence: "Shift+Tab"
        onActivated: window.shortcutRuns += 1
    }
    Column {
        width: parent.width
        TextField { objectName: "elsewhere"; width: parent.width }
        Composer {
            width: parent.width
            onSendRequested: (text, attachments) => window.sent = window.sent.concat([text])
        }
        TextField { objectName: "after"; width: parent.width }
    }
}
)";

} // namespace

class ComposerRealKeysTest : public QObject {
    Q_OBJECT

  private slots:
    void realKeysFromTheServer() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("no X server to send real keys (Xvfb or xdotool missing)");
        }
        AppHarness app;
        QQmlEngine engine;
        addViewModules(engine);
        ViewServices::attach(engine, {app.manualMain, app.manualWorkers}, std::make_shared<VirtualClock>(),
                             ZoriPaths(app.home.root() / "zori", app.home.root() / "support"));
        QQmlComponent component(&engine);
        component.setData(composerKeysHostSource, QUrl(QStringLiteral("qrc:/tests/RealKeysHost.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString id = QString::number(window->winId());
        // xdotool sends its keys to the window that holds the X focus, so the focus has to settle
        // before the first key. Qt learns of it through its own event queue, hence the polling on
        // the next line.
        QVERIFY(xdotool({"windowfocus", "--sync", id}));
        QTRY_VERIFY(window->isActive());
        auto* field = window->findChild<QQuickItem*>(QStringLiteral("kestrune.composer.message"));
        field->forceActiveFocus();

        QVERIFY(xdotool({"type", "--delay", "20", "draft"}));
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("draft"));
        QVERIFY(xdotool({"key", "shift+Tab"}));
        QTRY_COMPARE(window->property("shortcutRuns").toInt(), 1);
        // The polling compare returns as soon as the count is 1; the pause gives a second
        // activation time to show up before the count is read again.
        QTest::qWait(100);
        QCOMPARE(window->property("shortcutRuns").toInt(), 1);
        QCOMPARE(field->property("text").toString(), QStringLiteral("draft"));
        QVERIFY(field->hasActiveFocus());

        QVERIFY(xdotool({"key", "shift+Return"}));
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("draft\n"));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_COMPARE(window->property("sent").toStringList(), QStringList{"draft\n"});

        auto* after = window->findChild<QQuickItem*>(QStringLiteral("after"));
        auto* elsewhere = window->findChild<QQuickItem*>(QStringLiteral("elsewhere"));
        // Read from the field rather than assumed, so the loop checks only that the keys leave the
        // text as it was.
        const QString draft = field->property("text").toString();
        for (const auto& [key, next] :
             {std::pair{"Tab", after}, {"ctrl+Tab", after}, {"ctrl+shift+Tab", elsewhere}}) {
            // Each pass moves the focus to a neighbour, so the field must take it back before the
            // next key.
            field->forceActiveFocus();
            QVERIFY(xdotool({"key", "--clearmodifiers", key}));
            QTRY_VERIFY2(next->hasActiveFocus(), key);
            QCOMPARE(field->property("text").toString(), draft);
        }
        // Still 1 after the loop: Ctrl+Shift+Tab did not set off the Shift+Tab shortcut.
        QCOMPARE(window->property("shortcutRuns").toInt(), 1);
    }
};

KESTRUNE_APP_TEST(tst_composerrealkeys, execOnOwnXServer<ComposerRealKeysTest>)

#include "tst_composerrealkeys.moc"
