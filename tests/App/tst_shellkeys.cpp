// The window shell's keys and its narrow-window layout, over the real main window and app model: what
// Escape closes (the settings window, with Ctrl+W too; the extensions and workflows sheets; the
// sidebar's row menu; the sidebar's search text), a menu key under a sheet that leaves no second
// sheet behind, a menu title clicked after Escape closed another menu, the sign-in choices on Space
// and Return, the sidebar list's keys, the toolbar pickers and inspector links on Space and Return,
// the focus rings in both schemes, and the columns at the least window size. Keys are real ones through the X
// server under xcb (the _x11 entry), key events offscreen.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "FocusRing.hpp"
#include "RealInput.hpp"

#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "Storage/SessionStore.hpp"
#include "Tools/Permissions/TerminalToolsEnableBroker.hpp"
#include "UI/Shell/MainMenuModel.hpp"
#include "UI/Shell/RootViewModel.hpp"
#include "support/StoredSession.hpp"

#include <QElapsedTimer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <future>

using namespace kestrune;
using namespace kestrune::testkit;
using Sheet = RootViewModel::Sheet;

namespace {

using testkit::clickAt;
using testkit::isX11;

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
    return giveKeyboard(window);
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

// An answer with each kind of scrollback text: prose, a code block and a table.
const char* answerWithEveryText = R"(The figures are in.

```cpp
int main() { return 0; }
```

| Step | Time |
|---|---:|
| parse | 12.5 |
| render | 3.25 |

That is all.)";

// The real main window over an app model on a temporary home, ready, with two sessions (and a stored
// one with a prompt and an answer, when asked).
struct MainHost {
    AppHarness app;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    std::string storedId;

    explicit MainHost(bool withAnswer = false) {
        if (withAnswer) {
            SessionStore store([] { return std::string("zori-4.6"); },
                               ZoriPaths(app.home.root() / "zori", app.home.root() / "support"));
            storedId = writeStoredSession(store, (app.home.root() / "answered").string(), "Answered", 1,
                                          answerWithEveryText);
        }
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
    // The menu bar's model, its commands recorded instead of run.
    MainMenuModel* recordedMenu(QList<MainMenuModel::Command>& into) const {
        auto* menu = window->property("menuBar").value<QObject*>()->property("model").value<MainMenuModel*>();
        menu->setPerformer([&into](MainMenuModel::Command command) { into.append(command); });
        return menu;
    }
    // The item of that name that shows (the window keeps hidden ones of some names).
    QQuickItem* shown(const char* name) const {
        for (QQuickItem* each : named(name)) {
            if (each->isVisible() && each->width() > 0) {
                return each;
            }
        }
        return nullptr;
    }
    // Whether the keyboard is in the named pane, on it or on an item inside it.
    bool focusedIn(const char* name) const {
        QQuickItem* pane = shown(name);
        QQuickItem* focused = window->activeFocusItem();
        return pane != nullptr && focused != nullptr && (pane == focused || pane->isAncestorOf(focused));
    }
    // Waits for `done`, running the app's posted work meanwhile.
    template <typename Done> bool until(Done done) {
        return QTest::qWaitFor(
            [&] {
                app.pump();
                return done();
            },
            10000);
    }
    // Shows the stored session with its answer, its composer and the inspector beside it.
    bool showAnswered() {
        app.model->selectSession(QString::fromStdString(storedId));
        if (!root()->showsInspector()) {
            root()->toggleContextInspector();
        }
        if (!until([&] {
                return shown("kestrune.composer.message") != nullptr &&
                       shown("globalRulesButton") != nullptr && item("scrollbackList") != nullptr;
            })) {
            return false;
        }
        return settle();
    }
    // The composer claims the keyboard for a newly shown session more than once in its first half
    // second: lets those claims pass.
    bool settle() {
        QElapsedTimer settling;
        settling.start();
        return until([&] { return settling.elapsed() > 800; });
    }
    // Presses the pane key until the keyboard is in `pane`, each press given the time to land.
    bool paneKeysTo(const char* pane, const char* key, Qt::KeyboardModifiers modifiers = {}) {
        for (int i = 0; i < 4 && !focusedIn(pane); ++i) {
            QQuickItem* before = window->activeFocusItem();
            press(window, key, Qt::Key_F6, modifiers);
            // A press that did not land is pressed again.
            static_cast<void>(QTest::qWaitFor([&] { return window->activeFocusItem() != before; }, 2000));
        }
        return until([&] { return focusedIn(pane); });
    }
    // The session rows that show, top to bottom.
    QList<QQuickItem*> shownRows() const {
        QList<QQuickItem*> rows;
        for (QQuickItem* row : named("sessionRow")) {
            if (row->isVisible()) {
                rows.append(row);
            }
        }
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return rows;
    }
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

    // Ctrl+W closes the sheets that stand for windows of their own, as it closes the settings.
    void windowSheetsCloseOnCtrlW_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<int>("letter");
        QTest::addColumn<Sheet>("sheet");
        QTest::newRow("Extensions") << "ctrl+shift+e" << int(Qt::Key_E) << Sheet::Extensions;
        QTest::newRow("Workflows") << "ctrl+shift+w" << int(Qt::Key_W) << Sheet::Workflows;
    }
    void windowSheetsCloseOnCtrlW() {
        QFETCH(QString, opener);
        QFETCH(int, letter);
        QFETCH(Sheet, sheet);
        MainHost host;
        QVERIFY(host.ready());
        press(host.window, opener.toUtf8().constData(), Qt::Key(letter),
              Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(host.root()->sheet(), sheet);
        QTest::qWait(400); // the sheet has taken the keyboard
        press(host.window, "ctrl+w", Qt::Key_W, Qt::ControlModifier);
        QTRY_COMPARE(host.root()->sheet(), Sheet::NoSheet);
    }

    // F6 and Shift+F6 go from pane to pane (the sidebar's list, the scrollback, the composer) and
    // round again; F10 and Alt+F open the File menu.
    void paneAndMenuKeys() {
        MainHost host(true);
        QVERIFY(host.ready());
        QVERIFY(host.showAnswered());
        const auto focusedIn = [&](const char* name) { return host.focusedIn(name); };
        // Round to the sidebar first, wherever the keyboard was.
        for (int i = 0; i < 4 && !focusedIn("sessionList"); ++i) {
            press(host.window, "F6", Qt::Key_F6);
        }
        QTRY_VERIFY(focusedIn("sessionList"));
        for (const char* pane : {"scrollbackList", "kestrune.composer.message"}) {
            press(host.window, "F6", Qt::Key_F6);
            QTRY_VERIFY2(focusedIn(pane), pane);
        }
        for (const char* pane : {"scrollbackList", "sessionList"}) {
            press(host.window, "shift+F6", Qt::Key_F6, Qt::ShiftModifier);
            QTRY_VERIFY2(focusedIn(pane), pane);
        }

        QObject* fileMenu = host.window->findChild<QObject*>(QStringLiteral("fileMenu"));
        for (const auto& [name, key, modifiers] : {std::tuple{"F10", Qt::Key_F10, Qt::KeyboardModifiers()},
                                                   {"alt+f", Qt::Key_F, Qt::AltModifier}}) {
            press(host.window, name, key, modifiers);
            QTRY_VERIFY2(fileMenu->property("visible").toBool(), name);
            press(host.window, "Escape", Qt::Key_Escape);
            QTRY_VERIFY(!fileMenu->property("visible").toBool());
        }
    }

    // In the sidebar's list Up and Down show the session below or above, Return goes on into its
    // composer, F2 opens the rename field, Delete deletes the session; Ctrl+Page Down and Ctrl+Page
    // Up step the same from the composer.
    void sidebarListKeys() {
        MainHost host(true);
        QVERIFY(host.ready());
        QVERIFY(host.showAnswered());
        QTRY_VERIFY(host.shownRows().size() >= 3);
        const QString top = host.shownRows().first()->property("sessionId").toString();
        host.app.model->selectSession(top);
        QVERIFY(host.until([&] { return host.app.model->selectedSessionId() == top; }));
        QVERIFY(host.settle());
        const auto shown = [&] { return host.app.model->selectedSessionId(); };

        QVERIFY(host.paneKeysTo("sessionList", "F6"));
        press(host.window, "Down", Qt::Key_Down);
        QVERIFY(host.until([&] { return !shown().isEmpty() && shown() != top; }));
        const QString second = shown();
        press(host.window, "Up", Qt::Key_Up);
        QVERIFY(host.until([&] { return shown() == top; }));
        press(host.window, "Return", Qt::Key_Return);
        QVERIFY(host.until([&] { return host.focusedIn("kestrune.composer.message"); }));

        press(host.window, "ctrl+Next", Qt::Key_PageDown, Qt::ControlModifier);
        QVERIFY(host.until([&] { return shown() == second; }));
        press(host.window, "ctrl+Prior", Qt::Key_PageUp, Qt::ControlModifier);
        QVERIFY(host.until([&] { return shown() == top; }));
        QVERIFY(host.settle());

        QVERIFY(host.paneKeysTo("sessionList", "shift+F6", Qt::ShiftModifier));
        press(host.window, "F2", Qt::Key_F2);
        QVERIFY(host.until([&] {
            QQuickItem* field = host.shown("renameField");
            return field != nullptr && field->hasActiveFocus();
        }));
        press(host.window, "Escape", Qt::Key_Escape);
        QVERIFY(host.until([&] {
            QQuickItem* field = host.shown("renameField");
            return field == nullptr || !field->isVisible();
        }));
        QVERIFY(host.paneKeysTo("sessionList", "F6"));
        press(host.window, "Delete", Qt::Key_Delete);
        QVERIFY(host.until([&] { return host.app.model->canUndoDelete(); }));
        QObject* sidebar = host.item("dashboardSidebar")->property("model").value<QObject*>();
        QVERIFY(host.until([&] {
            int row = 0;
            QMetaObject::invokeMethod(sidebar, "rowOf", Q_RETURN_ARG(int, row), Q_ARG(QString, top));
            return row < 0;
        }));
    }

    // The toolbar's pickers, focused by Tab, open their menus on Space and on Return; so do the
    // inspector's rules links open the rules editor.
    void pickersAndInspectorControlsOpenOnSpaceAndReturn() {
        MainHost host(true);
        QVERIFY(host.ready());
        QVERIFY(host.showAnswered());
        for (const auto& [name, key] : {std::pair{"space", Qt::Key_Space}, {"Return", Qt::Key_Return}}) {
            for (const char* picker : {"tw.model", "tw.mode", "tw.textSize"}) {
                const QString what = QStringLiteral("%1 on %2").arg(name, picker);
                QQuickItem* button = host.shown(picker);
                QVERIFY2(button, picker);
                auto* menu = button->property("menu").value<QObject*>();
                button->forceActiveFocus(Qt::TabFocusReason);
                press(host.window, name, key);
                QTRY_VERIFY2(menu->property("opened").toBool(), qPrintable(what));
                press(host.window, "Escape", Qt::Key_Escape);
                QTRY_VERIFY2(!menu->property("visible").toBool(), qPrintable(what));
            }
            QObject* editor = host.window->findChild<QObject*>(QStringLiteral("agentsFileEditorDialog"));
            QVERIFY(editor);
            host.shown("globalRulesButton")->forceActiveFocus(Qt::TabFocusReason);
            press(host.window, name, key);
            QVERIFY2(host.until([&] { return editor->property("opened").toBool(); }), name);
            QMetaObject::invokeMethod(editor, "close");
            QTRY_VERIFY(!editor->property("visible").toBool());
        }
    }

    // Focused by Tab, each kind of control draws a ring that stands out from what was there before,
    // in the light scheme and in the dark: a toolbar picker, a composer button, the inspector's
    // folder button and its rules links.
    void focusRingsShowInBothSchemes_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void focusRingsShowInBothSchemes() {
        QFETCH(bool, dark);
        MainHost host(true);
        host.app.model->setAppearance(dark ? Enums::Appearance::Dark : Enums::Appearance::Light);
        QVERIFY(host.ready());
        QVERIFY(host.showAnswered());
        for (const char* name : {"tw.model", "composerAttach", "workspaceFolderButton", "globalRulesButton",
                                 "reloadRulesButton"}) {
            QQuickItem* control = host.shown(name);
            QVERIFY2(control, name);
            const int changed = focusChangedPixels(host.window, control, host.item("scrollbackList"));
            // A ring around the control changes at least a line of pixels along two of its sides.
            QVERIFY2(changed >= int(control->width() + control->height()),
                     qPrintable(QStringLiteral("%1: %2 pixels changed").arg(name).arg(changed)));
        }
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
        // The agent's prompt hears keys once it has been in view for a moment.
        QTRY_VERIFY_WITH_TIMEOUT(
            host.window->findChild<QObject*>("terminalToolsSheetDialog")->property("takesKeys").toBool(),
            10000);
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

    // A click on any text of the scrollback or on a sidebar row leaves every window key alive: the
    // clicked item takes the focus, and the menu's keys still reach their commands.
    void windowKeysAfterAClick_data() {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<MainMenuModel::Command>("command");
        const struct {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            MainMenuModel::Command command;
        } keys[] = {
            {"ctrl+comma", Qt::Key_Comma, Qt::ControlModifier, MainMenuModel::Settings},
            {"ctrl+n", Qt::Key_N, Qt::ControlModifier, MainMenuModel::NewSession},
            {"ctrl+q", Qt::Key_Q, Qt::ControlModifier, MainMenuModel::Quit},
            {"ctrl+shift+e", Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier, MainMenuModel::Extensions},
            {"ctrl+alt+0", Qt::Key_0, Qt::ControlModifier | Qt::AltModifier,
             MainMenuModel::ToggleContextInspector}};
        for (const char* clicked : {"prose", "codeBody", "table", "userText", "sessionRow"}) {
            for (const auto& key : keys) {
                QTest::addRow("%s, %s", clicked, key.name)
                    << QString::fromLatin1(clicked) << QString::fromLatin1(key.name) << int(key.key)
                    << int(key.modifiers) << key.command;
            }
        }
    }
    void windowKeysAfterAClick() {
        QFETCH(QString, clicked);
        QFETCH(QString, key);
        QFETCH(int, qtKey);
        QFETCH(int, modifiers);
        QFETCH(MainMenuModel::Command, command);
        MainHost host(true);
        QVERIFY(host.ready());
        host.app.model->selectSession(QString::fromStdString(host.storedId));
        QVERIFY(QTest::qWaitFor(
            [&] {
                host.app.pump();
                return !host.named("codeBody").isEmpty() && !host.named("table").isEmpty();
            },
            10000));
        QList<MainMenuModel::Command> performed;
        host.recordedMenu(performed);

        // The first visible item of that name outside a table (the table's own cells hold prose).
        if (clicked == QLatin1String("sessionRow")) {
            QTRY_VERIFY(host.firstRow() != nullptr);
        }
        QQuickItem* target = clicked == QLatin1String("sessionRow") ? host.firstRow() : nullptr;
        for (QQuickItem* each : target ? QList<QQuickItem*>{} : host.named(clicked.toUtf8().constData())) {
            bool inTable = false;
            for (QQuickItem* up = each->parentItem(); up != nullptr; up = up->parentItem()) {
                inTable = inTable ||
                          (clicked != QLatin1String("table") && up->objectName() == QLatin1String("table"));
            }
            if (each->isVisible() && each->width() > 0 && !inTable) {
                target = each;
                break;
            }
        }
        QVERIFY2(target, qPrintable(clicked));
        QTest::qWait(300);
        // Into the text near its start: a word, not the margin.
        clickAt(host.window, target->mapToScene(QPointF(std::min(24.0, target->width() / 2),
                                                        std::min(14.0, target->height() / 2))));
        QTRY_VERIFY(host.window->activeFocusItem() != nullptr);
        const QString focused = host.window->activeFocusItem()->metaObject()->className();
        press(host.window, key.toUtf8().constData(), Qt::Key(qtKey), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY2(performed.contains(command), qPrintable(QStringLiteral("focus on %1").arg(focused)));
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
