// The window shell's keys and its narrow-window layout, over the real main window and app model: what
// Escape closes (the settings window, with Ctrl+W too; the extensions and workflows sheets; the
// sidebar's row menu; the sidebar's search text), a menu key under a sheet that leaves no second
// sheet behind, a menu title clicked after Escape closed another menu, the sign-in choices on Space
// and Return, and the columns at the least window size. Keys are real ones through the X server under
// xcb (the _x11 entry), key events offscreen.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"

#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "Tools/Permissions/TerminalToolsEnableBroker.hpp"
#include "UI/Shell/RootViewModel.hpp"

#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <future>

using namespace kestrune;
using namespace kestrune::testkit;
using Sheet = RootViewModel::Sheet;

namespace {

bool isX11() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// One key press into the active window: a real one through the X server under xcb, else a key event.
void press(QWindow* window, const char* xdotool, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    if (isX11()) {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"key", "--clearmodifiers", xdotool}), 0);
        QTest::qWait(150);
    } else {
        QTest::keyClick(window, key, modifiers);
    }
}

bool activate(QQuickWindow* window) {
    if (!QTest::qWaitForWindowExposed(window)) {
        return false;
    }
    if (isX11()) {
        QProcess::execute(QStringLiteral("xdotool"),
                          {"windowfocus", "--sync", QString::number(window->winId())});
    } else {
        window->requestActivate();
    }
    return QTest::qWaitForWindowActive(window);
}

// Items by object name, popups included.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name) {
            found.append(child);
        }
        collect(child, name, found);
    }
}

// The real main window over an app model on a temporary home, ready, with two sessions.
struct MainHost {
    AppHarness app;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;

    MainHost() {
        app.manager->bootstrap();
        for (const char* title : {"Fix the flaky upload test", "Write release notes"}) {
            app.manager->createSession((app.home.root() / "project").string())->rename(title);
        }
        loadMainWindow(engine);
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    }
    bool ready() {
        if (!activate(window)) {
            return false;
        }
        app.pump();
        if (!QTest::qWaitFor(
                [&] {
                    app.pump();
                    return app.model->isReady() && item("sessionList")->property("count").toInt() >= 3;
                },
                10000)) {
            return false;
        }
        // A first run may ask how to work: that sheet goes first.
        if (root()->sheet() != Sheet::NoSheet) {
            root()->sheetClosed(root()->sheet(), root()->sheetKey());
        }
        return root()->sheet() == Sheet::NoSheet;
    }
    QQuickItem* item(const char* name) const {
        return window->findChild<QQuickItem*>(QString::fromUtf8(name));
    }
    QList<QQuickItem*> named(const char* name) const {
        QList<QQuickItem*> found;
        collect(window->contentItem(), QString::fromUtf8(name), found);
        return found;
    }
    RootViewModel* root() const { return item("rootView")->property("model").value<RootViewModel*>(); }
    QQuickItem* firstRow() const {
        for (QQuickItem* row :
             item("sessionList")->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (row->objectName() == QLatin1String("sessionRow") && row->isVisible()) {
                return row;
            }
        }
        return nullptr;
    }
};

const char* choicesSource = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Sheets

ApplicationWindow {
    width: 600
    height: 400
    visible: true
    property var chosen: []
    property int accepted: 0
    SheetFrame {
        anchors.fill: parent
        acceptable: true
        onAccepted: parent.parent.accepted += 1
        ChoiceCard { objectName: "demoCard"; title: "Try demo mode"; onClicked: chosen = chosen.concat(["demo"]) }
        ChoiceCard { objectName: "signInCard"; title: "Sign in"; onClicked: chosen = chosen.concat(["signIn"]) }
    }
}
)";

// The two sign-in choices in a sheet frame, in a window of their own.
struct ChoicesHost {
    ChoicesHost() {
        addViewModules(engine);
        ViewServices::attach(engine, {app.manualMain, app.manualWorkers}, std::make_shared<VirtualClock>(),
                             ZoriPaths(app.home.root() / "zori", app.home.root() / "support"));
        QQmlComponent component(&engine);
        component.setData(choicesSource, QUrl(QStringLiteral("qrc:/tests/ChoicesHost.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        error = component.errorString();
    }

    AppHarness app;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QString error;
};

} // namespace

class ShellKeysTest : public QObject {
    Q_OBJECT

  private slots:
    void settingsWindowClosesOnEscapeAndCtrlW() {
        MainHost host;
        QVERIFY(host.ready());
        for (const auto& [name, key, modifiers] :
             {std::tuple{"Escape", Qt::Key_Escape, Qt::KeyboardModifiers()},
              {"ctrl+w", Qt::Key_W, Qt::ControlModifier}}) {
            host.app.model->openSettingsWindow();
            // Built on its first request.
            auto* settings = host.window->findChild<QQuickWindow*>("settings");
            QVERIFY(settings);
            QVERIFY(activate(settings));
            press(settings, name, key, modifiers);
            QTRY_VERIFY2(!settings->isVisible(), name);
        }
    }

    // Escape is "Done" on the extensions and workflows sheets; their keys pressed while a sheet
    // shows leave nothing to show once it closes.
    void sheetsCloseOnEscapeAndAKeyUnderASheetQueuesNone() {
        MainHost host;
        QVERIFY(host.ready());
        press(host.window, "ctrl+shift+e", Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(host.root()->sheet(), Sheet::Extensions);
        press(host.window, "ctrl+shift+w", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::qWait(100);
        QVERIFY(!host.app.model->showWorkflowsSheet());
        QTest::qWait(400); // the sheet has taken the keyboard
        press(host.window, "Escape", Qt::Key_Escape);
        QTRY_COMPARE(host.root()->sheet(), Sheet::NoSheet);
        QTest::qWait(300);
        QCOMPARE(host.root()->sheet(), Sheet::NoSheet);

        press(host.window, "ctrl+shift+w", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(host.root()->sheet(), Sheet::Workflows);
        QTest::qWait(400);
        press(host.window, "Escape", Qt::Key_Escape);
        QTRY_COMPARE(host.root()->sheet(), Sheet::NoSheet);
        QVERIFY(!host.app.model->showWorkflowsSheet());
    }

    // A terminal-tools request arriving while the workflows sheet is open shows above it at once:
    // Escape answers the request, and the workflows sheet, still there, takes the next Escape.
    void aRequestOverAnOpenSheetTakesEscapeFirst() {
        MainHost host;
        QVERIFY(host.ready());
        host.app.model->setShellToolsEnabled(false);
        press(host.window, "ctrl+shift+w", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(host.root()->sheet(), Sheet::Workflows);
        QObject* dialog = host.window->findChild<QObject*>("workflowsSheetDialog");
        QPointer<QObject> workflows = dialog->property("sheetItem").value<QObject*>();
        QTest::qWait(400); // the sheet has taken the keyboard

        std::stop_source giveUp;
        auto ran = std::async(std::launch::async, [&] {
            return host.app.core->terminalToolsBroker()->requestEnable("make", giveUp.get_token());
        });
        const auto answered = [&] {
            return ran.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                host.app.pump();
                return host.root()->sheet() == Sheet::TerminalTools;
            },
            10000));
        QCOMPARE(host.root()->sheetBeneath(), Sheet::Workflows);
        QTest::qWait(400);
        press(host.window, "Escape", Qt::Key_Escape);
        const bool settled = QTest::qWaitFor(
            [&] {
                host.app.pump();
                return answered();
            },
            10000);
        if (!settled) {
            giveUp.request_stop();
        }
        QVERIFY(settled);
        QVERIFY(!ran.get());
        QTRY_COMPARE(host.root()->sheet(), Sheet::Workflows);
        QVERIFY(host.app.model->showWorkflowsSheet());
        QCOMPARE(dialog->property("sheetItem").value<QObject*>(), workflows.data());

        QTest::qWait(400);
        press(host.window, "Escape", Qt::Key_Escape);
        QTRY_COMPARE(host.root()->sheet(), Sheet::NoSheet);
        QVERIFY(!host.app.model->showWorkflowsSheet());
        QVERIFY(!host.app.model->shellToolsEnabled());
    }

    // In the search field Escape empties it; the row's context menu closes on Escape.
    void sidebarSearchAndRowMenuTakeEscape() {
        MainHost host;
        QVERIFY(host.ready());
        QQuickItem* search = host.item("searchField");
        search->forceActiveFocus();
        search->setProperty("text", "flaky");
        QTRY_COMPARE(host.item("sessionList")->property("count").toInt(), 2);
        press(host.window, "Escape", Qt::Key_Escape);
        QTRY_COMPARE(search->property("text").toString(), QString());
        QTRY_COMPARE(host.item("sessionList")->property("count").toInt(), 3);

        QTRY_VERIFY(host.firstRow() != nullptr);
        QVERIFY(
            QMetaObject::invokeMethod(host.firstRow(), "menuRequested", Q_ARG(qreal, 10), Q_ARG(qreal, 10)));
        auto* menu = host.window->findChild<QObject*>("rowMenu");
        QTRY_VERIFY(menu->property("opened").toBool());
        press(host.window, "Escape", Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    // A menu closed with Escape leaves the bar ready: a click on another title opens that menu.
    void aMenuTitleClickedAfterEscapeOpensItsMenu() {
        MainHost host;
        QVERIFY(host.ready());
        QObject* bar = host.window->property("menuBar").value<QObject*>();
        QList<QQuickItem*> titles;
        for (QQuickItem* child : qobject_cast<QQuickItem*>(bar)->findChildren<QQuickItem*>()) {
            if (child->inherits("QQuickMenuBarItem")) {
                titles.append(child);
            }
        }
        QVERIFY(titles.size() >= 2);
        const auto click = [&](QQuickItem* title) {
            QTest::mouseClick(host.window, Qt::LeftButton, {},
                              title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint());
        };
        const auto menuOf = [](QQuickItem* title) { return title->property("menu").value<QObject*>(); };
        click(titles[0]);
        QTRY_VERIFY(menuOf(titles[0])->property("opened").toBool());
        press(host.window, "Escape", Qt::Key_Escape);
        QTRY_VERIFY(!menuOf(titles[0])->property("visible").toBool());
        click(titles[1]);
        QTRY_VERIFY(menuOf(titles[1])->property("opened").toBool());
        QTest::qWait(300);
        QVERIFY(menuOf(titles[1])->property("visible").toBool());
        press(host.window, "Escape", Qt::Key_Escape);
        QTRY_VERIFY(!menuOf(titles[1])->property("visible").toBool());
    }

    // Focused by Tab, a sign-in choice is chosen by Space and by Return; the sheet's own Return
    // never sees it.
    void choiceCardsTakeSpaceAndReturn() {
        ChoicesHost host;
        QQuickWindow* window = host.window.get();
        QVERIFY2(window, qPrintable(host.error));
        QVERIFY(activate(window));
        window->findChild<QQuickItem*>("demoCard")->forceActiveFocus(Qt::TabFocusReason);
        press(window, "space", Qt::Key_Space);
        QTRY_COMPARE(window->property("chosen").toStringList(), QStringList{"demo"});
        press(window, "Tab", Qt::Key_Tab);
        QTRY_VERIFY(window->findChild<QQuickItem*>("signInCard")->hasActiveFocus());
        press(window, "Return", Qt::Key_Return);
        QTRY_COMPARE(window->property("chosen").toStringList(), (QStringList{"demo", "signIn"}));
        press(window, "KP_Enter", Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(window->property("chosen").toStringList(), (QStringList{"demo", "signIn", "signIn"}));
        QCOMPARE(window->property("accepted").toInt(), 0);
    }

    // Around its rounded card a sheet draws nothing: the window behind shows in the corners.
    void aSheetDrawsOnlyItsRoundedCard() {
        ChoicesHost host;
        QQuickWindow* window = host.window.get();
        QVERIFY2(window, qPrintable(host.error));
        window->setColor(Qt::magenta);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QImage shot = window->grabWindow();
        const qreal scale = shot.width() / qreal(window->width());
        const auto at = [&](int x, int y) { return shot.pixelColor(int(x * scale), int(y * scale)); };
        for (const QPoint& outside : {QPoint(4, 4), QPoint(10, 200), QPoint(595, 395), QPoint(24, 24)}) {
            QCOMPARE(at(outside.x(), outside.y()), QColor(Qt::magenta));
        }
        QVERIFY(at(300, 30) != QColor(Qt::magenta));
    }

    // The window cannot be made smaller than its least size; at 800×600 with the inspector on, the
    // sidebar shrinks and the inspector steps aside before the session column gets narrower than
    // its least width, and it comes back when the window is wide again.
    void aNarrowWindowGivesWayFromTheSides() {
        MainHost host;
        QVERIFY(host.ready());
        QVERIFY(host.window->minimumWidth() > 0 && host.window->minimumWidth() <= 800);
        QVERIFY(host.window->minimumHeight() > 0 && host.window->minimumHeight() <= 600);
        QTRY_VERIFY(host.firstRow() != nullptr);
        QVERIFY(QMetaObject::invokeMethod(host.firstRow(), "clicked"));
        host.app.pump();
        host.app.model->setShowContextInspector(true);
        QQuickItem* sidebar = host.item("dashboardSidebar");
        QQuickItem* detail = host.item("detailColumn");
        QQuickItem* inspector = host.item("inspectorPane");

        host.window->resize(1400, 900);
        QTRY_VERIFY(inspector->isVisible());
        QTRY_COMPARE(sidebar->width(), 320.0);
        QCOMPARE(inspector->width(), 320.0);

        host.window->resize(800, 600);
        QTRY_COMPARE(host.window->width(), 800);
        QTRY_VERIFY(!inspector->isVisible());
        QTRY_VERIFY(detail->width() >= 400);
        QTRY_VERIFY2(sidebar->width() >= 220 && sidebar->width() < 320,
                     qPrintable(QString::number(sidebar->width())));
        QVERIFY(host.app.model->showContextInspector());

        host.window->resize(1100, 700);
        QTRY_VERIFY(inspector->isVisible());
        QTRY_VERIFY(detail->width() >= 400);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_shellkeys, ShellKeysTest)
#include "tst_shellkeys.moc"
