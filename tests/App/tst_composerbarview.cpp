// The composer bar in a window with the main menu over the real app model: the keys it registers,
// the menu keys that reach its controls while they show (offscreen by key events, and under an X
// server by real keys from xdotool), and the slash palette's size, clicks and keys.
#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "FileManagerOnTheBus.hpp"
#include "FilePortalOnTheBus.hpp"
#include "RealInput.hpp"
#include "ScriptedVoiceCapture.hpp"
#include "UI/Session/Composer/AttachmentListModel.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"
#include "UI/Shell/MainMenuModel.hpp"
#include "VisibleItems.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace kestrune;
using namespace kestrune::testkit;
using Command = MainMenuModel::Command;

namespace {

using testkit::isX11;

const char* hostSource = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.App
import Kestrune.Shell
import Kestrune.Session

ApplicationWindow {
    id: window
    width: 900
    height: 640
    visible: true

    menuBar: MainMenuBar {
        mainWindow: window
    }
    SessionScreenModel {
        id: screenModel
        objectName: "screenModel"
        app: AppModel
    }
    ComposerBar {
        objectName: "bar"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        x: 18
        width: parent.width - 36
        screen: screenModel
    }
}
)";

// One key press: a real one through the X server under xcb, else a key event.
void press(QQuickWindow* window, const char* xdotool, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (isX11()) {
        QCOMPARE(QProcess::execute("xdotool", {"key", "--clearmodifiers", xdotool}), 0);
        QTest::qWait(150);
    } else {
        QTest::keyClick(window, key, modifiers);
    }
}

// A left click on the middle of `item` with `modifier` held: the key held through the X server under
// xcb, else a mouse event that carries it.
void clickWith(QQuickWindow* window, QQuickItem* item, Qt::KeyboardModifier modifier) {
    const QPointF point = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (modifier == Qt::NoModifier || !isX11()) {
        if (isX11()) {
            clickAt(window, point);
        } else {
            QTest::mouseClick(window, Qt::LeftButton, modifier, point.toPoint());
        }
        return;
    }
    const QPoint global = window->mapToGlobal(point.toPoint());
    const QString key = modifier == Qt::ShiftModifier ? "shift" : "ctrl";
    QCOMPARE(
        QProcess::execute("xdotool", {"mousemove", QString::number(global.x()), QString::number(global.y()),
                                      "keydown", key, "click", "1", "keyup", key}),
        0);
    QTest::qWait(150);
}

struct ViewHost {
    AppHarness app;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    MainMenuModel* menu = nullptr;
    SessionScreenModel* screen = nullptr;
    std::shared_ptr<ScriptedVoiceCapture> voice = std::make_shared<ScriptedVoiceCapture>();
    QList<Command> performed;

    ViewHost() {
        addViewModules(engine);
        ViewServices::attach(engine, {app.manualMain, app.manualWorkers}, std::make_shared<VirtualClock>(),
                             ZoriPaths(app.home.root() / "zori", app.home.root() / "support"));
        QQmlComponent component(&engine);
        component.setData(hostSource, QUrl(QStringLiteral("qrc:/tests/ComposerBarHost.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            qFatal("%s", qPrintable(component.errorString()));
        }
        menu = window->property("menuBar").value<QObject*>()->property("model").value<MainMenuModel*>();
        menu->setPerformer([this](Command command) { performed.append(command); });
        screen = window->findChild<SessionScreenModel*>("screenModel");
        screen->composer()->setVoiceCapture(voice);
        show(false);
    }

    void show(bool running) {
        SessionSnapshot snapshot;
        snapshot.summary.info = {"s1", app.home.root().string()};
        snapshot.isRunning = running;
        app.model->activeSession()->show(snapshot);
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
    QQuickItem* field() const { return item("kestrune.composer.message"); }
    QString text() const { return field()->property("text").toString(); }
};

} // namespace

class ComposerBarViewTest : public QObject {
    Q_OBJECT

  private slots:
    // A bus of the test's own, with no file chooser portal on it unless a test puts one there.
    void initTestCase() {
        bus_.emplace();
        QVERIFY(bus_->started());
    }
    void cleanupTestCase() { bus_.reset(); }

    // Ctrl+Shift+D and Ctrl+Return are the main menu's keys: the microphone takes the first while
    // the bar shows, the send-now button the second while it shows; otherwise the menu's command runs.
    void menuKeysReachTheBarsControls() {
        ViewHost host;
        QVERIFY(host.activate());
        host.field()->forceActiveFocus();

        press(host.window.get(), "ctrl+shift+d", Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(host.voice->toggles, 1);
        QVERIFY(!host.performed.contains(Command::TryDemoMode));

        press(host.window.get(), "ctrl+Return", Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(host.performed, QList<Command>{Command::SendNow}); // no send-now button while idle

        host.show(true);
        host.screen->setDraft("do this instead");
        QTRY_VERIFY(host.item("composerSendNow")->isVisible());
        press(host.window.get(), "ctrl+Return", Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(host.screen->draft(), QString()); // the button sent it
        QCOMPARE(host.performed, QList<Command>{Command::SendNow});
    }

    // The bar's own keys: Ctrl+Shift+B flips agent mode, Ctrl+Shift+V pastes, Alt+Return interjects
    // while the interject button shows and is a line break otherwise.
    void barKeys() {
        ViewHost host;
        QVERIFY(host.activate());
        host.field()->forceActiveFocus();

        press(host.window.get(), "ctrl+shift+b", Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(host.screen->composer()->sendToBackgroundAgent());
        QTRY_COMPARE(host.item("composerHint")->property("text").toString().right(12),
                     QString("Ctrl+Shift+B"));
        press(host.window.get(), "ctrl+shift+b", Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!host.screen->composer()->sendToBackgroundAgent());

        QGuiApplication::clipboard()->setText("abc");
        host.screen->setDraft("hello");
        press(host.window.get(), "ctrl+shift+v", Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(host.screen->draft(), QString("hello abc"));
        QTRY_COMPARE(host.text(), QString("hello abc"));

        host.field()->setProperty("cursorPosition", 5);
        press(host.window.get(), "alt+Return", Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(host.text(), QString("hello\n abc")); // not running: a line break
        QCOMPARE(host.screen->draft(), QString("hello\n abc"));

        host.show(true);
        QTRY_VERIFY(host.item("composerInterject")->isVisible());
        press(host.window.get(), "alt+Return", Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(host.screen->draft(), QString());
        QTRY_COMPARE(host.text(), QString());
    }

    // "/" lists every command: the rows scroll within 260 px under the header; a click on a command
    // without an argument sends it; Return sends the draft as typed.
    void slashPalette() {
        ViewHost host;
        QVERIFY(host.activate());
        host.field()->forceActiveFocus();
        QTest::keyClick(host.window.get(), Qt::Key_Slash);
        QCOMPARE(host.screen->draft(), QString("/"));
        auto* palette = host.item("slashPalette");
        auto* rows = host.item("slashPaletteRows");
        QTRY_VERIFY(palette->isVisible());
        QTRY_VERIFY(rows->property("contentHeight").toDouble() > rows->height());
        QVERIFY(rows->height() <= 260);
        QVERIFY(palette->height() <= rows->y() + 260 + 1);
        QCOMPARE(host.item("slashPaletteCount")->property("text").toString(), QString::number(37));

        // The first row is /help; its click sends it.
        QQuickItem* first = nullptr;
        for (QQuickItem* child : rows->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (child->property("name").toString() == "/help") {
                first = child;
            }
        }
        QVERIFY(first);
        QTest::mouseClick(host.window.get(), Qt::LeftButton, {},
                          first->mapToScene(QPointF(first->width() / 2, first->height() / 2)).toPoint());
        QTRY_COMPARE(host.screen->draft(), QString());
        QTRY_VERIFY(!palette->isVisible());

        for (char c : {'/', 'n', 'e', 'w'}) {
            QTest::keyClick(host.window.get(), c);
        }
        QTRY_VERIFY(palette->isVisible());
        QTest::keyClick(host.window.get(), Qt::Key_Return);
        QCOMPARE(host.screen->draft(), QString()); // a whole command is sent as typed
    }

    // The palette's keys (real keys under X): Down and Up move the marked row, Tab completes the
    // draft to it, and Return with "/mo" takes the one match instead of sending "/mo".
    void slashPaletteKeys() {
        ViewHost host;
        QVERIFY(host.activate());
        host.field()->forceActiveFocus();
        press(host.window.get(), "slash", Qt::Key_Slash, {});
        auto* rows = host.item("slashPaletteRows");
        QTRY_VERIFY(host.item("slashPalette")->isVisible());
        QCOMPARE(rows->property("currentIndex").toInt(), 0);
        press(host.window.get(), "Down", Qt::Key_Down, {});
        press(host.window.get(), "Down", Qt::Key_Down, {});
        press(host.window.get(), "Up", Qt::Key_Up, {});
        QTRY_COMPARE(rows->property("currentIndex").toInt(), 1);
        QVERIFY(host.field()->hasActiveFocus());
        press(host.window.get(), "Tab", Qt::Key_Tab, {});
        QTRY_COMPARE(host.text(), QString("/new"));
        QVERIFY(host.field()->hasActiveFocus());

        host.screen->setDraft(QString());
        QTRY_COMPARE(host.text(), QString());
        for (const auto& [name, key] :
             {std::pair{"slash", Qt::Key_Slash}, {"m", Qt::Key_M}, {"o", Qt::Key_O}}) {
            press(host.window.get(), name, key, {});
        }
        QTRY_COMPARE(host.text(), QString("/mo"));
        // Escape puts the palette away and leaves the draft; typing on brings it back.
        press(host.window.get(), "Escape", Qt::Key_Escape, {});
        QTRY_VERIFY(!host.item("slashPalette")->isVisible());
        QCOMPARE(host.text(), QString("/mo"));
        QVERIFY(host.field()->hasActiveFocus());
        press(host.window.get(), "d", Qt::Key_D, {});
        QTRY_VERIFY(host.item("slashPalette")->isVisible());
        press(host.window.get(), "BackSpace", Qt::Key_Backspace, {});
        QTRY_COMPARE(host.text(), QString("/mo"));
        press(host.window.get(), "Return", Qt::Key_Return, {});
        QTRY_COMPARE(host.screen->draft(), QString("/model "));
    }

    void attachFilesChoosesSeveral_data() {
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("clicks") << false;
        QTest::newRow("keys") << true;
    }
    // "Attach Files" where the desktop has no file chooser portal: the chooser shown takes several
    // files, by Ctrl+click or Shift+Down, and each becomes a chip.
    void attachFilesChoosesSeveral() {
        QFETCH(bool, byKeys);
        QTemporaryDir folder;
        for (const QString name : {"a.txt", "b.txt", "c.txt", "d\u202Etxt.exe"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("text\n");
        }
        ViewHost host;
        QVERIFY(host.activate());
        clickOn(host.window.get(), host.item("composerAttach"));
        QObject* sheet = host.window->findChild<QObject*>("attachFilesSheet");
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QMetaObject::invokeMethod(sheet, "showFolder", Q_ARG(QUrl, QUrl::fromLocalFile(folder.path())));
        // A list's rows are its content item's children, not the list's.
        const auto row = [&](const QString& name) -> QQuickItem* {
            const auto* list = host.item("attachFilesList");
            for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems()) {
                if (child->objectName() == "attachFilesRow_" + name) {
                    return child;
                }
            }
            return nullptr;
        };
        QTRY_VERIFY(row("c.txt"));
        // A name is shown as it will be read: a bidi override in it is spelled out, never applied.
        const QString spoofed = QStringLiteral("d\u202Etxt.exe");
        QTRY_VERIFY(row(spoofed));
        QStringList shown;
        for (const QQuickItem* item : row(spoofed)->findChildren<QQuickItem*>()) {
            shown << item->property("text").toString();
        }
        QVERIFY2(shown.join(' ').contains(QStringLiteral("d\u27E8U+202E\u27E9txt.exe")),
                 qPrintable(shown.join(' ')));

        if (byKeys) {
            press(host.window.get(), "Down", Qt::Key_Down, {});
            press(host.window.get(), "shift+Down", Qt::Key_Down, Qt::ShiftModifier);
            QTRY_COMPARE(host.item("attachFilesCount")->property("text").toString(),
                         QString("2 files chosen"));
            press(host.window.get(), "Return", Qt::Key_Return, {});
        } else {
            clickWith(host.window.get(), row("a.txt"), Qt::NoModifier);
            clickWith(host.window.get(), row("c.txt"), Qt::ControlModifier);
            QTRY_COMPARE(host.item("attachFilesCount")->property("text").toString(),
                         QString("2 files chosen"));
            clickOn(host.window.get(), host.item("attachFilesAttach"));
        }
        QTRY_VERIFY(!sheet->property("visible").toBool());
        auto* attachments = host.item("bar")->property("attachments").value<AttachmentListModel*>();
        QVERIFY(attachments);
        QTRY_COMPARE(attachments->rowCount(), 2);
        QStringList names;
        for (int row = 0; row < 2; ++row) {
            names << attachments->data(attachments->index(row), AttachmentListModel::DisplayNameRole)
                         .toString();
        }
        names.sort();
        const QStringList expected = byKeys ? QStringList{"a.txt", "b.txt"} : QStringList{"a.txt", "c.txt"};
        QCOMPARE(names, expected);
    }

    // Thousands of attached files make only the chips in view, at the line's start and at its end.
    void manyAttachmentsMakeOnlyTheChipsInView() {
        QTemporaryDir folder;
        QList<QUrl> files;
        for (int i = 0; i < 2000; ++i) {
            const QString path =
                folder.filePath(QStringLiteral("file-%1.txt").arg(i, 4, 10, QLatin1Char('0')));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            files.append(QUrl::fromLocalFile(path));
        }
        ViewHost host;
        QVERIFY(host.activate());
        auto* attachments = host.item("bar")->property("attachments").value<AttachmentListModel*>();
        QVERIFY(attachments);
        attachments->attachFiles(files);
        QTRY_COMPARE(attachments->rowCount(), 2000);
        QQuickItem* chips = host.item("kestrune.composer.chips");
        // The chips made, found through the item tree as the list parents them.
        const std::function<int(QQuickItem*)> chipsUnder = [&](QQuickItem* item) {
            int count = item->objectName().startsWith(QStringLiteral("kestrune.composer.chip.")) ? 1 : 0;
            for (QQuickItem* child : item->childItems()) {
                count += chipsUnder(child);
            }
            return count;
        };
        const auto made = [&] { return chipsUnder(chips); };
        const auto shows = [&](const char* name) { return !namedItems(chips, name).isEmpty(); };
        QTRY_VERIFY(shows("kestrune.composer.chip.file-0000.txt"));
        QVERIFY2(made() <= 80, qPrintable(QString::number(made())));
        QVERIFY(QMetaObject::invokeMethod(chips, "positionViewAtEnd"));
        QTRY_VERIFY(shows("kestrune.composer.chip.file-1999.txt"));
        QVERIFY2(made() <= 80, qPrintable(QString::number(made())));
    }

    // With the desktop's file chooser portal on the bus, "Attach Files" asks it for several files and
    // each file it gives becomes a chip; a cancel attaches nothing and shows no chooser of ours. The
    // cancelled request's reply comes only once the next request is out: it must not take that
    // request's answer away.
    void attachFilesAsksThePortal() {
        QTemporaryDir folder;
        QStringList uris;
        for (const char* name : {"a.txt", "b.txt"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("text\n");
            uris << QUrl::fromLocalFile(file.fileName()).toString();
        }
        FilePortalOnTheBus portal;
        QVERIFY(portal.registered());
        ViewHost host;
        QVERIFY(host.activate());
        auto* attachments = host.item("bar")->property("attachments").value<AttachmentListModel*>();
        QObject* sheet = host.window->findChild<QObject*>("attachFilesSheet");

        portal.fake().holdNextReply = true;
        clickOn(host.window.get(), host.item("composerAttach"));
        QTRY_COMPARE(portal.fake().asked, 1);
        QCOMPARE(portal.fake().askedWith.value("multiple").toBool(), true);

        // The cancel's answer came before this one's: it attached nothing and showed nothing.
        portal.fake().uris = uris;
        clickOn(host.window.get(), host.item("composerAttach"));
        QTRY_COMPARE(attachments->rowCount(), 2);
        QCOMPARE(portal.fake().asked, 2);
        QVERIFY(!sheet->property("visible").toBool());
    }

    // A right click on the paperclip opens its menu and nothing else: no file chooser under it.
    void aRightClickOnThePaperclipOpensItsMenuAlone() {
        FilePortalOnTheBus portal;
        QVERIFY(portal.registered());
        ViewHost host;
        QVERIFY(host.activate());
        clickOn(host.window.get(), host.item("composerAttach"), Qt::RightButton);
        QObject* menu = host.window->findChild<QObject*>("composerAttachMenu");
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        // A chooser asked for by the same click would have been asked by now: the menu came after it.
        QTest::qWait(300);
        QCOMPARE(portal.fake().asked, 0);
        QVERIFY(!host.window->findChild<QObject*>("attachFilesSheet")->property("visible").toBool());
    }

    // The paperclip's menu opens from the keyboard on the focused button, whole inside the window
    // though the button stands at its bottom edge, and its "Attach Folder…" opens the folder dialog.
    void theAttachMenuIsReachedByKeys_data() {
        QTest::addColumn<QString>("xdotool");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("menu key") << "Menu" << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << "shift+F10" << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void theAttachMenuIsReachedByKeys() {
        QFETCH(QString, xdotool);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ViewHost host;
        QVERIFY(host.activate());
        host.item("composerAttach")->forceActiveFocus(Qt::TabFocusReason);
        press(host.window.get(), qPrintable(xdotool), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QObject* menu = host.window->findChild<QObject*>("composerAttachMenu");
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        const auto* items = qobject_cast<QQuickItem*>(menu->property("contentItem").value<QObject*>());
        QVERIFY(items);
        const QRectF shown = items->mapRectToScene(QRectF(0, 0, items->width(), items->height()));
        QVERIFY2(shown.top() >= 0 && shown.bottom() <= host.window->height(),
                 qPrintable(QStringLiteral("%1..%2 of %3")
                                .arg(shown.top())
                                .arg(shown.bottom())
                                .arg(host.window->height())));
        press(host.window.get(), "Down", Qt::Key_Down, Qt::NoModifier);
        press(host.window.get(), "Down", Qt::Key_Down, Qt::NoModifier);
        press(host.window.get(), "Return", Qt::Key_Return, Qt::NoModifier);
        const auto folderDialogShown = [&] {
            for (QObject* child : host.window->findChildren<QObject*>()) {
                if (child->inherits("QQuickFolderDialog") && child->property("visible").toBool())
                    return child;
            }
            return static_cast<QObject*>(nullptr);
        };
        QTRY_VERIFY(folderDialogShown());
        QCOMPARE(folderDialogShown()->property("title").toString(), QStringLiteral("Attach Folder"));
        // Tab reaches the dialog's accept button within a few presses.
        const auto focusedText = [&] {
            QQuickItem* focused = host.window->activeFocusItem();
            return focused ? focused->property("text").toString() : QString();
        };
        for (int tab = 0; tab < 5 && focusedText() != QStringLiteral("Attach"); ++tab)
            press(host.window.get(), "Tab", Qt::Key_Tab, Qt::NoModifier);
        QCOMPARE(focusedText(), QStringLiteral("Attach"));
        QMetaObject::invokeMethod(folderDialogShown(), "reject");
    }

    // While listening the microphone's glyph pulses between its resting look (opacity 0.95, scale 1)
    // and full opacity at scale 1.05; when listening ends it rests again.
    void microphonePulsesWhileListening() {
        ViewHost host;
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        QQuickItem* glyph = host.item("composerMicrophone")->property("contentItem").value<QQuickItem*>();
        QObject* pulse = host.window->findChild<QObject*>("composerMicrophonePulse");
        QVERIFY(glyph && pulse);
        const auto rests = [&] {
            return !pulse->property("running").toBool() && qFuzzyCompare(glyph->opacity(), 0.95) &&
                   qFuzzyCompare(glyph->scale(), 1.0);
        };
        QVERIFY(rests());

        host.voice->listen(ComposerVoiceCapture::Backend::zori);
        QTRY_VERIFY(pulse->property("running").toBool());
        qreal smallest = 2;
        qreal largest = 0;
        for (int i = 0; i < 30; ++i) {
            QTest::qWait(40);
            smallest = std::min(smallest, glyph->scale());
            largest = std::max(largest, glyph->scale());
            QVERIFY(glyph->scale() >= 1.0 && glyph->scale() <= 1.05 + 1e-9);
            QVERIFY(qFuzzyCompare(glyph->opacity(), 0.95 + (glyph->scale() - 1.0)));
        }
        QVERIFY2(largest > 1.04 && smallest < 1.01, "the glyph swells and settles within 1.2 s");
        QVERIFY(pulse->property("running").toBool()); // still going after a full swell and settle

        host.voice->commit("hello");
        QTRY_VERIFY(rests());
    }

    // The dictation's status line leaves the round controls where they were: a second click on the
    // microphone's spot stops what the first started.
    void theMicrophoneStaysInPlaceWhileTheStatusShows() {
        ViewHost host;
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        QQuickItem* microphone = host.item("composerMicrophone");
        QQuickItem* status = host.item("composerVoiceStatus");
        QQuickItem* bar = host.item("bar");
        QVERIFY(microphone && status && bar);
        const auto place = [&] { return microphone->mapToScene(QPointF(0, 0)); };
        const QPointF resting = place();
        const qreal restingHeight = bar->height();
        QVERIFY(!status->isVisible());

        host.voice->listen(ComposerVoiceCapture::Backend::zori, "hello");
        QTRY_VERIFY(bar->height() > restingHeight); // the bar made room for the line
        QVERIFY(status->isVisible());
        QCOMPARE(place(), resting);
    }

  private:
    std::optional<PrivateSessionBus> bus_;
};

KESTRUNE_APP_TEST_MAIN(tst_composerbarview, ComposerBarViewTest)
#include "tst_composerbarview.moc"
