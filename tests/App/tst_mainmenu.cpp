// The menu bar: which items are enabled and present, every key reaching its command (offscreen by
// key events, and under an X server by real keys from xdotool), one registration per key, and the
// keys that text fields keep while they have focus.
#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "RealInput.hpp"
#include "UI/Shell/MainMenuModel.hpp"

#include <QGuiApplication>
#include <QMetaEnum>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

using Command = MainMenuModel::Command;
using Size = Enums::DetailTextSize;
Q_DECLARE_METATYPE(MainMenuModel::Inputs)
Q_DECLARE_METATYPE(QList<MainMenuModel::Command>)

namespace {

using testkit::isX11;

// The main window's menu bar over the real app model, with stand-ins for the two keys other parts
// of the window own (the root view's Shift+Tab, the main window's Ctrl+Z) and the real composer.
const char* menuHostSource = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shell
import Kestrune.Session

ApplicationWindow {
    id: window
    width: 900
    height: 500
    visible: true
    property int cycles: 0
    property int undos: 0
    property int ambiguous: 0

    menuBar: MainMenuBar {
        mainWindow: window
    }
    Shortcut {
        sequences: ["Shift+Tab", "Shift+Backtab"]
        onActivated: window.cycles += 1
        onActivatedAmbiguously: window.ambiguous += 1
    }
    Shortcut {
        sequence: "Ctrl+Z"
        onActivated: window.undos += 1
        onActivatedAmbiguously: window.ambiguous += 1
    }
    Column {
        width: parent.width
        Button { objectName: "elsewhere"; text: "Elsewhere" }
        Composer { width: parent.width }
    }
}
)";

struct Key {
    QString xdotool;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// One key press: a real one through the X server under xcb, else a key event.
void press(QQuickWindow* window, const Key& key) {
    if (isX11()) {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"key", "--clearmodifiers", key.xdotool}), 0);
        QTest::qWait(150);
    } else {
        QTest::keyClick(window, key.key, key.modifiers);
    }
}

// A key by the name xdotool gives it: "F10", "Down", "Return" or Alt and a letter ("alt+h").
Key keyNamed(const QString& name) {
    static const QHash<QString, Qt::Key> plain{
        {"F10", Qt::Key_F10}, {"Down", Qt::Key_Down}, {"Return", Qt::Key_Return}};
    if (name.startsWith(QLatin1String("alt+"))) {
        return {name, Qt::Key(Qt::Key_A + (name.back().toLatin1() - 'a')), Qt::AltModifier};
    }
    return {name, plain.value(name), Qt::NoModifier};
}

// Moves the pointer to the window's lower right corner, away from the bar and its menus.
bool xdotoolMovesThePointerOff(QQuickWindow* window) {
    const QPoint corner = window->mapToGlobal(QPoint(window->width() - 2, window->height() - 2));
    return QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(corner.x()),
                                                         QString::number(corner.y())}) == 0;
}

struct MenuHost {
    MenuHost() {
        addViewModules(engine);
        ViewServices::attach(engine, {app.manualMain, app.manualWorkers}, std::make_shared<VirtualClock>(),
                             ZoriPaths(app.home.root() / "zori", app.home.root() / "support"));
        QQmlComponent component(&engine);
        component.setData(menuHostSource, QUrl(QStringLiteral("qrc:/tests/MainMenuHost.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            qFatal("%s", qPrintable(component.errorString()));
        }
        auto* bar = window->property("menuBar").value<QObject*>();
        menu = bar->property("model").value<MainMenuModel*>();
        menu->setPerformer([this](Command command) { performed.append(command); });
    }

    bool activate() {
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return false;
        }
        return giveKeyboard(window.get());
    }

    QQuickItem* item(const char* name) const {
        return window->findChild<QQuickItem*>(QString::fromUtf8(name));
    }
    // The composer's text field of session "s1", holding the keys of the active window; null if
    // the window never became active.
    QQuickItem* composerWithTheKeys() {
        app.model->selectSession("s1");
        QQuickItem* field = activate() ? item("kestrune.composer.message") : nullptr;
        if (field) {
            field->forceActiveFocus();
        }
        return field;
    }
    QObject* action(const char* name) const { return window->findChild<QObject*>(QString::fromUtf8(name)); }
    QObject* menuNamed(const QString& name) const { return window->findChild<QObject*>(name); }

    // The menu items built so far, in every menu.
    qsizetype builtItems() const {
        const auto items = window->findChildren<QQuickItem*>();
        return std::count_if(items.begin(), items.end(),
                             [](QQuickItem* item) { return item->inherits("QQuickMenuItem"); });
    }

    // Opens a menu as its title or item would, and waits until it shows.
    bool open(QObject* shown) {
        if (!shown || !QMetaObject::invokeMethod(shown, "open")) {
            return false;
        }
        return QTest::qWaitFor([shown] { return shown->property("opened").toBool(); }, 5000);
    }
    bool close(QObject* shown) {
        QMetaObject::invokeMethod(shown, "close");
        return QTest::qWaitFor([shown] { return !shown->property("visible").toBool(); }, 5000);
    }

    // The bar's menu that is open, if one is.
    QObject* openMenu() const {
        for (const char* name : {"fileMenu", "sessionMenu", "viewMenu", "windowMenu", "helpMenu"}) {
            QObject* shown = menuNamed(QString::fromLatin1(name));
            if (shown && shown->property("opened").toBool()) {
                return shown;
            }
        }
        return nullptr;
    }
    // The text of the item `shown` highlights; empty when none is.
    QString highlightedIn(QObject* shown) const {
        for (int i = 0; i < shown->property("count").toInt(); ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(shown, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            if (entry && entry->property("highlighted").toBool()) {
                return entry->property("text").toString();
            }
        }
        return {};
    }

    // What `shown` shows, top to bottom: each item's text, "-" for a separator; items that are not
    // present are left out.
    QStringList shownEntries(QObject* shown) const {
        QStringList entries;
        const int count = shown->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(shown, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            if (!entry || !entry->isVisible() || entry->height() <= 0) {
                continue;
            }
            entries.append(entry->inherits("QQuickMenuSeparator") ? QStringLiteral("-")
                                                                  : entry->property("text").toString());
        }
        return entries;
    }

    AppHarness app;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    MainMenuModel* menu = nullptr;
    QList<Command> performed;
};

QList<Command> allCommands() {
    QList<Command> commands;
    const QMetaEnum meta = QMetaEnum::fromType<Command>();
    for (int i = 0; i < meta.keyCount(); ++i) {
        commands.append(Command(meta.value(i)));
    }
    return commands;
}

} // namespace

class MainMenuTest : public QObject {
    Q_OBJECT

  private slots:
    void enabledStates_data() {
        QTest::addColumn<MainMenuModel::Inputs>("inputs");
        QTest::addColumn<QList<Command>>("disabled");
        using M = MainMenuModel;
        const QList<Command> needSession{M::CycleMode,
                                         M::NormalMode,
                                         M::PlanMode,
                                         M::AutoMode,
                                         M::AlwaysApproveMode,
                                         M::DeleteSession,
                                         M::ToggleContextInspector};
        QTest::newRow("no session") << M::Inputs{false, false, false, Size::Medium}
                                    << needSession + QList<Command>{M::ExitDemoMode, M::DemoGuide,
                                                                    M::UndoDeleteSession};
        QTest::newRow("session selected")
            << M::Inputs{true, false, false, Size::Medium}
            << QList<Command>{M::ExitDemoMode, M::DemoGuide, M::UndoDeleteSession};
        QTest::newRow("demo") << M::Inputs{true, true, false, Size::Medium}
                              << QList<Command>{M::NewSession, M::TryDemoMode, M::UndoDeleteSession};
        QTest::newRow("a delete to undo")
            << M::Inputs{true, false, true, Size::Medium} << QList<Command>{M::ExitDemoMode, M::DemoGuide};
        QTest::newRow("extra large text") << M::Inputs{true, false, true, Size::XLarge}
                                          << QList<Command>{M::ExitDemoMode, M::DemoGuide, M::BiggerText};
        QTest::newRow("small text") << M::Inputs{true, false, true, Size::Small}
                                    << QList<Command>{M::ExitDemoMode, M::DemoGuide, M::SmallerText};
        // Under a sheet the commands that open one wait, so no second sheet is left to follow it.
        QTest::newRow("a sheet shows")
            << M::Inputs{true, false, true, Size::Medium, true}
            << QList<Command>{M::ExitDemoMode, M::DemoGuide, M::Extensions, M::Workflows, M::OpenWorkspace};
        QTest::newRow("a sheet shows in demo mode")
            << M::Inputs{true, true, true, Size::Medium, true}
            << QList<Command>{M::NewSession, M::TryDemoMode, M::ExitDemoMode,
                              M::Extensions, M::Workflows,   M::OpenWorkspace};
    }
    void enabledStates() {
        QFETCH(MainMenuModel::Inputs, inputs);
        QFETCH(QList<Command>, disabled);
        for (Command command : allCommands()) {
            QVERIFY2(MainMenuModel::isEnabled(command, inputs) == !disabled.contains(command),
                     QMetaEnum::fromType<Command>().valueToKey(command));
        }
    }

    // Every command on the real model: a disabled one does nothing, the others reach their operation.
    void commandsReachTheAppModel() {
        AppHarness app;
        AppModel& model = *app.model;
        MainMenuModel menu;
        menu.setApp(&model);
        QSignalSpy inspector(&model, &AppModel::contextInspectorToggleRequested);
        QSignalSpy settings(&model, &AppModel::settingsWindowRequested);
        QSignalSpy window(&menu, &MainMenuModel::mainWindowRequested);
        QSignalSpy about(&menu, &MainMenuModel::aboutRequested);

        QVERIFY(!menu.trigger(Command::ToggleContextInspector)); // no session selected
        QCOMPARE(inspector.count(), 0);
        model.selectSession("s1");
        QVERIFY(menu.trigger(Command::ToggleContextInspector));
        QCOMPARE(inspector.count(), 1);

        menu.trigger(Command::Extensions);
        QVERIFY(model.showExtensionsSheet());
        menu.trigger(Command::Workflows);
        QVERIFY(model.showWorkflowsSheet());
        app.defaults->set("kestrune.directWorkspaceRoots.v1", Json::array({app.home.root().string()}));
        menu.trigger(Command::OpenWorkspace);
        QVERIFY(model.showWorkspaceAccessSheet());
        QCOMPARE(model.grantedWorkspacePaths(),
                 QStringList{QString::fromStdString(app.home.root().string())});
        menu.trigger(Command::Settings);
        QCOMPARE(settings.count(), 1);
        menu.trigger(Command::ShowMainWindow);
        QCOMPARE(window.count(), 1);
        menu.trigger(Command::About);
        QCOMPARE(about.count(), 1);

        menu.trigger(Command::SmallerText);
        menu.trigger(Command::SmallerText);
        QCOMPARE(model.detailTextSize(), Size::Small);
        QVERIFY(!menu.smallerTextEnabled());
        QVERIFY(!menu.trigger(Command::SmallerText));
        menu.trigger(Command::ActualSize);
        QCOMPARE(model.detailTextSize(), Size::Medium);
        for (int i = 0; i < 3; ++i) {
            menu.trigger(Command::BiggerText);
        }
        QCOMPARE(model.detailTextSize(), Size::XLarge);
        QVERIFY(!menu.biggerTextEnabled());
        menu.trigger(Command::ActualSize);
        menu.trigger(Command::ActualSize); // also when medium is set
        QCOMPARE(model.detailTextSize(), Size::Medium);
    }

    // The window starts with no menu item built: each menu builds its items when it first opens and
    // shows every one of them then, with their keys and check marks. A key works before any menu was
    // opened (keysReachTheirCommands) and after one was opened and closed again.
    void theMenuItemsAreBuiltWhenTheirMenuFirstOpens_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("File") << "fileMenu"
                              << QStringList{"New Session", "Fork Session",    "Extensions…", "Workflows…",
                                             "-",           "Open Workspace…", "-",           "Settings…",
                                             "-",           "Try Demo Mode",   "-",           "Quit"};
        QTest::newRow("Session") << "sessionMenu" << QStringList{"Stop Turn",
                                                                 "Stop Session",
                                                                 "-",
                                                                 "Cycle Mode",
                                                                 "Normal Mode",
                                                                 "Plan Mode",
                                                                 "Auto Mode",
                                                                 "Always-Approve Mode",
                                                                 "-",
                                                                 "Send Now (interrupt)",
                                                                 "Clear Queue",
                                                                 "-",
                                                                 "Undo Delete Session",
                                                                 "Delete Session"};
        QTest::newRow("View") << "viewMenu" << QStringList{"Appearance",
                                                           "-",
                                                           "Actual Size",
                                                           "Bigger Text",
                                                           "Smaller Text",
                                                           "-",
                                                           "Toggle Context Inspector"};
        QTest::newRow("Appearance") << "appearanceMenu" << QStringList{"System", "Light", "Dark"};
        QTest::newRow("Window") << "windowMenu" << QStringList{"Kestrune"};
        QTest::newRow("Help") << "helpMenu" << QStringList{"Try Demo Mode", "-", "About Kestrune"};
    }
    void theMenuItemsAreBuiltWhenTheirMenuFirstOpens() {
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        MenuHost host;
        host.app.model->setAppearance(Enums::Appearance::Dark);
        QVERIFY(host.activate());
        QCOMPARE(host.builtItems(), 0);

        // The Appearance submenu exists once its View menu was built.
        QObject* const parentMenu =
            menu == QStringLiteral("appearanceMenu") ? host.menuNamed("viewMenu") : nullptr;
        if (parentMenu) {
            QVERIFY(host.open(parentMenu));
        }
        QObject* const shown = host.menuNamed(menu);
        QVERIFY(host.open(shown));
        QCOMPARE(host.shownEntries(shown), entries);
        QVERIFY(host.builtItems() >= entries.size() - entries.count("-"));
        // Laid out on the frame that shows them: each item within the menu, the checked one ticked.
        const auto itemsAt = [shown] {
            QList<QQuickItem*> items;
            for (int i = 0; i < shown->property("count").toInt(); ++i) {
                QQuickItem* entry = nullptr;
                QMetaObject::invokeMethod(shown, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
                items.append(entry);
            }
            return items;
        };
        QTRY_VERIFY(std::ranges::all_of(itemsAt(), [shown](QQuickItem* entry) {
            return entry->width() > 0 && entry->y() + entry->height() <= shown->property("height").toReal();
        }));
        for (QQuickItem* entry : itemsAt()) {
            if (entry->property("checkable").toBool()) {
                QCOMPARE(entry->property("checked").toBool(),
                         entry->property("text") == QStringLiteral("Dark"));
                QCOMPARE(entry->property("indicator").value<QQuickItem*>()->isVisible(), true);
            }
        }
        // Opened again, the menu shows the same items, not a second set.
        const qsizetype built = host.builtItems();
        QVERIFY(host.close(shown));
        QVERIFY(host.open(shown));
        QCOMPARE(host.shownEntries(shown), entries);
        QCOMPARE(host.builtItems(), built);
        QVERIFY(host.close(shown));
        QVERIFY(!parentMenu || host.close(parentMenu));

        host.item("elsewhere")->forceActiveFocus();
        press(host.window.get(), {"ctrl+n", Qt::Key_N, Qt::ControlModifier});
        QTRY_COMPARE(host.performed, QList<Command>{Command::NewSession});
        QCOMPARE(host.window->property("ambiguous").toInt(), 0);
    }

    // The About box, which the window does not make, is made on its first request (showing the
    // program's version) and shown again on the next.
    void theAboutBoxShowsOnRequest() {
        QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
        MenuHost host;
        QVERIFY(host.activate());
        QVERIFY(!host.window->findChild<QObject*>("aboutDialog"));
        emit host.menu->aboutRequested();
        QObject* about = nullptr;
        QTRY_VERIFY((about = host.window->findChild<QObject*>("aboutDialog")) &&
                    about->property("opened").toBool());
        QCOMPARE(about->property("title").toString(), QStringLiteral("About Kestrune"));
        auto* version = about->findChild<QObject*>(QStringLiteral("aboutVersion"));
        QVERIFY(version);
        QCOMPARE(version->property("text").toString(), QStringLiteral("Version 9.8.7"));
        QVERIFY(host.close(about));
        emit host.menu->aboutRequested();
        QTRY_VERIFY(about->property("opened").toBool());
        QCOMPARE(host.window->findChildren<QObject*>("aboutDialog").size(), 1);
    }

    // The demo items swap with demo mode; leaving it signed out opens the sign-in sheet.
    void demoItemsFollowDemoMode() {
        MenuHost host;
        AppModel& model = *host.app.model;
        QVERIFY(host.activate());
        for (const char* name : {"fileMenu", "helpMenu"}) {
            QVERIFY(host.open(host.menuNamed(name)) && host.close(host.menuNamed(name)));
        }
        const auto present = [&host](const char* name) {
            for (auto* item : host.window->findChildren<QQuickItem*>()) {
                if (item->property("action").value<QObject*>() == host.action(name)) {
                    return item->property("present").toBool() && item->height() > 0;
                }
            }
            return false;
        };
        QVERIFY(present("fileTryDemoAction") && present("helpTryDemoAction"));
        QVERIFY(!present("fileExitDemoAction") && !present("helpExitDemoAction") &&
                !present("demoGuideAction"));
        QVERIFY(host.action("newSessionAction")->property("enabled").toBool());

        model.enterDemoMode();
        QVERIFY(!present("fileTryDemoAction") && !present("helpTryDemoAction"));
        QVERIFY(present("fileExitDemoAction") && present("helpExitDemoAction") && present("demoGuideAction"));
        QVERIFY(!host.action("newSessionAction")->property("enabled").toBool());
        QVERIFY(!host.action("fileTryDemoAction")->property("enabled").toBool());

        // The real exit action, signed out.
        MainMenuModel real;
        real.setApp(&model);
        model.setShowAuthSheet(false);
        QVERIFY(real.trigger(Command::ExitDemoMode));
        QVERIFY(!model.isDemoMode());
        QVERIFY(model.showAuthSheet());
        QVERIFY(present("fileTryDemoAction"));
        host.app.pump();
    }

    void exitingDemoSignedInLeavesTheSheetClosed() {
        AppHarness::Setup setup;
        setup.services = [](CoreServices& core) { core.auth()->saveAPIKey("sk-test"); };
        AppHarness app(setup);
        app.model->bootstrap();
        app.pump();
        MainMenuModel menu;
        menu.setApp(app.model.get());
        app.model->enterDemoMode();
        menu.trigger(Command::ExitDemoMode);
        QVERIFY(!app.model->showAuthSheet());
        QCOMPARE(app.model->statusMessage(), QStringLiteral("Live provider"));
        app.pump();
    }

    void keysReachTheirCommands_data() {
        QTest::addColumn<QString>("xdotool");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("command");
        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        using M = MainMenuModel;
        QTest::newRow("Ctrl+N") << "ctrl+n" << int(Qt::Key_N) << ctrl << int(M::NewSession);
        QTest::newRow("Ctrl+Shift+F") << "ctrl+shift+f" << int(Qt::Key_F) << ctrlShift << int(M::ForkSession);
        QTest::newRow("Ctrl+Shift+E") << "ctrl+shift+e" << int(Qt::Key_E) << ctrlShift << int(M::Extensions);
        QTest::newRow("Ctrl+Shift+W") << "ctrl+shift+w" << int(Qt::Key_W) << ctrlShift << int(M::Workflows);
        QTest::newRow("Ctrl+O") << "ctrl+o" << int(Qt::Key_O) << ctrl << int(M::OpenWorkspace);
        QTest::newRow("Ctrl+,") << "ctrl+comma" << int(Qt::Key_Comma) << ctrl << int(M::Settings);
        QTest::newRow("Ctrl+Q") << "ctrl+q" << int(Qt::Key_Q) << ctrl << int(M::Quit);
        QTest::newRow("Ctrl+Shift+D") << "ctrl+shift+d" << int(Qt::Key_D) << ctrlShift << int(M::TryDemoMode);
        QTest::newRow("Ctrl+.") << "ctrl+period" << int(Qt::Key_Period) << ctrl << int(M::StopTurn);
        QTest::newRow("Ctrl+Return") << "ctrl+Return" << int(Qt::Key_Return) << ctrl << int(M::SendNow);
        QTest::newRow("Ctrl+Backspace")
            << "ctrl+BackSpace" << int(Qt::Key_Backspace) << ctrl << int(M::DeleteSession);
        QTest::newRow("Ctrl+0") << "ctrl+0" << int(Qt::Key_0) << ctrl << int(M::ActualSize);
        QTest::newRow("Ctrl+=") << "ctrl+equal" << int(Qt::Key_Equal) << ctrl << int(M::BiggerText);
        QTest::newRow("Ctrl+-") << "ctrl+minus" << int(Qt::Key_Minus) << ctrl << int(M::SmallerText);
        QTest::newRow("Ctrl+Alt+0") << "ctrl+alt+0" << int(Qt::Key_0)
                                    << int(Qt::ControlModifier | Qt::AltModifier)
                                    << int(M::ToggleContextInspector);
        QTest::newRow("Ctrl+1") << "ctrl+1" << int(Qt::Key_1) << ctrl << int(M::ShowMainWindow);
    }
    void keysReachTheirCommands() {
        QFETCH(QString, xdotool);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, command);
        MenuHost host;
        host.app.model->selectSession("s1"); // the workers never run: the selection stays
        QVERIFY(host.activate());
        host.item("elsewhere")->forceActiveFocus();
        QCOMPARE(host.builtItems(), 0); // no menu was opened yet
        press(host.window.get(), {xdotool, Qt::Key(key), Qt::KeyboardModifiers(modifiers)});
        QTRY_COMPARE(host.performed, QList<Command>{Command(command)});
        QCOMPARE(host.window->property("ambiguous").toInt(), 0);
    }

    // The keys other parts of the window own reach their handler once; the menu only shows them.
    // A disabled item's key does nothing.
    void keysOwnedElsewhereAndDisabledItems() {
        MenuHost host;
        QVERIFY(host.activate());
        host.item("elsewhere")->forceActiveFocus();
        press(host.window.get(), {"shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier});
        press(host.window.get(), {"ctrl+z", Qt::Key_Z, Qt::ControlModifier});
        QTRY_COMPARE(host.window->property("cycles").toInt(), 1);
        QTRY_COMPARE(host.window->property("undos").toInt(), 1);
        QCOMPARE(host.window->property("ambiguous").toInt(), 0);
        // No session selected: the inspector and delete keys are ignored.
        press(host.window.get(), {"ctrl+alt+0", Qt::Key_0, Qt::ControlModifier | Qt::AltModifier});
        press(host.window.get(), {"ctrl+BackSpace", Qt::Key_Backspace, Qt::ControlModifier});
        // Demo mode: Ctrl+Shift+D no longer enters it.
        host.app.model->enterDemoMode();
        press(host.window.get(), {"ctrl+shift+d", Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier});
        QTest::qWait(100);
        QCOMPARE(host.performed, QList<Command>{});
        host.app.pump();
    }

    // Ctrl+Shift+D enters demo mode while no session shows, and starts dictation while one does
    // (tst_composerbarview presses it): the menus show the key on the item it runs at the time.
    void theDemoKeyShowsOnTheItemItRuns() {
        MenuHost host;
        QVERIFY(host.activate());
        const auto keysOf = [&](const char* menuName, const QString& text) {
            QObject* shown = host.menuNamed(QString::fromLatin1(menuName));
            if (!host.open(shown)) {
                return QStringLiteral("<not opened>");
            }
            QString keys = QStringLiteral("<no item>");
            for (int i = 0; i < shown->property("count").toInt(); ++i) {
                QQuickItem* entry = nullptr;
                QMetaObject::invokeMethod(shown, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
                if (entry && entry->isVisible() && entry->property("text").toString() == text) {
                    keys = entry->property("keys").toString();
                }
            }
            host.close(shown);
            return keys;
        };
        const QString demo = QStringLiteral("Try Demo Mode");
        const QString dictation = QStringLiteral("Start or Stop Dictation");
        QCOMPARE(keysOf("fileMenu", demo), QStringLiteral("Ctrl+Shift+D"));
        QCOMPARE(keysOf("helpMenu", demo), QStringLiteral("Ctrl+Shift+D"));
        QCOMPARE(keysOf("sessionMenu", dictation), QStringLiteral("<no item>"));

        QVERIFY(host.composerWithTheKeys());
        QCOMPARE(keysOf("fileMenu", demo), QString());
        QCOMPARE(keysOf("helpMenu", demo), QString());
        QCOMPARE(keysOf("sessionMenu", dictation), QStringLiteral("Ctrl+Shift+D"));
    }

    // A menu opened by a click on its title and shut with Escape, again and again, leaves the keys
    // where they were: typing goes on in the composer. Under X the clicks and keys are real ones.
    void aMenuShutWithEscapeGivesTheKeysBack() {
        MenuHost host;
        QQuickItem* field = host.composerWithTheKeys();
        QVERIFY(field);
        QObject* bar = host.window->property("menuBar").value<QObject*>();
        QQuickItem* title = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 0));
        QVERIFY(title);
        QObject* fileMenu = host.menuNamed(QStringLiteral("fileMenu"));
        for (int round = 1; round <= 3; ++round) {
            const QByteArray which = "round " + QByteArray::number(round);
            testkit::clickOn(host.window.get(), title);
            QVERIFY2(QTest::qWaitFor([&] { return fileMenu->property("opened").toBool(); }, 5000), which);
            QTest::qWait(500); // as a person looks at the menu, with the pointer resting on its title
            press(host.window.get(), {"Escape", Qt::Key_Escape, Qt::NoModifier});
            QVERIFY2(QTest::qWaitFor([&] { return !fileMenu->property("visible").toBool(); }, 5000), which);
            QVERIFY2(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 2000), which);
        }
    }

    // A menu opened from the keyboard (its title's Alt key, F10 for the first) highlights its first
    // item that can be chosen, Down moves the highlight past what cannot be chosen, and Return chooses
    // the highlighted item, in every menu of the bar. Under X the keys are real ones.
    void returnChoosesTheHighlightedItem_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("highlighted");
        QTest::addColumn<int>("command");
        using M = MainMenuModel;
        QTest::newRow("F10") << QStringList{"F10"} << "New Session" << int(M::NewSession);
        QTest::newRow("File") << QStringList{"alt+f"} << "New Session" << int(M::NewSession);
        QTest::newRow("File, Down") << QStringList{"alt+f", "Down"} << "Fork Session" << int(M::ForkSession);
        QTest::newRow("Session") << QStringList{"alt+s"} << "Stop Turn" << int(M::StopTurn);
        QTest::newRow("View, Down past the separator")
            << QStringList{"alt+v", "Down"} << "Actual Size" << int(M::ActualSize);
        QTest::newRow("Window") << QStringList{"alt+w"} << "Kestrune" << int(M::ShowMainWindow);
        QTest::newRow("Help") << QStringList{"alt+h"} << "Try Demo Mode" << int(M::TryDemoMode);
        QTest::newRow("Help, Down past the separator")
            << QStringList{"alt+h", "Down"} << "About Kestrune" << int(M::About);
    }
    void returnChoosesTheHighlightedItem() {
        QFETCH(QStringList, keys);
        QFETCH(QString, highlighted);
        QFETCH(int, command);
        MenuHost host;
        QVERIFY(host.activate());
        host.item("elsewhere")->forceActiveFocus();
        if (isX11()) {
            // The pointer rests off the menus: a hovered item would be highlighted by the pointer.
            QVERIFY(xdotoolMovesThePointerOff(host.window.get()));
        }
        for (const QString& name : keys) {
            press(host.window.get(), keyNamed(name));
        }
        QObject* shown = nullptr;
        QTRY_VERIFY((shown = host.openMenu()) != nullptr);
        QTRY_COMPARE(host.highlightedIn(shown), highlighted);
        press(host.window.get(), keyNamed(QStringLiteral("Return")));
        QTRY_COMPARE(host.performed, QList<Command>{Command(command)});
        QTRY_VERIFY(host.openMenu() == nullptr);
    }

    // Ctrl+Backspace in the composer deletes the word before the cursor and leaves the session;
    // the menu item still deletes it.
    void ctrlBackspaceInTheComposerEditsText() {
        MenuHost host;
        QQuickItem* field = host.composerWithTheKeys();
        QVERIFY(field);
        field->setProperty("text", QStringLiteral("keep this word"));
        field->setProperty("cursorPosition", 14);
        press(host.window.get(), {"ctrl+BackSpace", Qt::Key_Backspace, Qt::ControlModifier});
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("keep this "));
        QCOMPARE(host.performed, QList<Command>{});

        QMetaObject::invokeMethod(host.action("deleteSessionAction"), "trigger");
        QCOMPARE(host.performed, QList<Command>{Command::DeleteSession});

        host.item("elsewhere")->forceActiveFocus();
        press(host.window.get(), {"ctrl+BackSpace", Qt::Key_Backspace, Qt::ControlModifier});
        QTRY_COMPARE(host.performed.size(), 2);
        QCOMPARE(field->property("text").toString(), QStringLiteral("keep this "));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_mainmenu, MainMenuTest)
#include "tst_mainmenu.moc"
