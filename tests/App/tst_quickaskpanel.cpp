// The Quick Ask panel and its toolbar button, drawn offscreen over a real app model whose router asks
// a fake model service: the header's and the send button's states, following the answer, the
// conversation and the draft across closing, the shortcut, and two buttons with chats of their own.
#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "AppTestRegistry.hpp"
#include "QuickAskFixture.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <cmath>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// Each test builds a QuickAskFixture and then a Host, which loads this QML into a window and
// drives the first button's panel by key clicks, by invoked signals or straight through its
// session. Answers are queued on the fixture's fake server before the question goes out. The
// panel's parts are looked up by object name, which works only after the first toggle, because the
// popup does not exist before it. Checks that wait on the event loop use the QTRY_ macros; a plain
// check means the state must already hold at that point.
const char* panelHostSource = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Inspector

ApplicationWindow {
    width: 800
    height: 600
    visible: true
    Row {
        x: 380
        spacing: 8
        QuickAskButton { objectName: "first" }
        QuickAskButton { objectName: "second"; visible: false }
    }
}
)";

// The window with two buttons, the second hidden, over the fixture's app model.
struct Host {
    // The modules and services go onto the engine before the component is created, because the QML
    // imports Kestrune.Inspector and its buttons need their services from the start. If the QML
    // fails to load, the errors are logged and window, the buttons and session stay null.
    explicit Host(QuickAskFixture& quick) {
        addViewModules(engine);
        ViewServices::attach(engine, {quick.app.manualMain, quick.app.manualWorkers},
                             std::make_shared<VirtualClock>(),
                             ZoriPaths(quick.app.home.root() / "zori", quick.app.home.root() / "support"));
        QQmlComponent component(&engine);
        // Inline source compiles at once, so create() can follow without waiting for a load. The
        // URL only names the source in error messages and serves as the base for relative paths.
        component.setData(panelHostSource, QUrl(QStringLiteral("qrc:/tests/QuickAskHost.qml")));
        // create() hands its object to the caller, so window owns it. The cast also gives null
        // when the root is not a window.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            qWarning() << component.errorString();
            return;
        }
        first = window->findChild<QQuickItem*>(QStringLiteral("first"));
        second = window->findChild<QQuickItem*>(QStringLiteral("second"));
        session = first->property("session").value<QuickAskSession*>();
    }

    // A popup is a QObject but not an item, so it is found among the button's object children and
    // not its child items. It is matched by class name. Null means that the panel has not been
    // built yet.
    QObject* overlayOf(QQuickItem* button) const {
        for (QObject* child : button->children()) {
            if (child->inherits("QQuickPopup")) {
                return child;
            }
        }
        return nullptr;
    }
    // A control of the first button's panel by object name.
    QQuickItem* part(const char* name) const {
        // Needs a built panel: before the first toggle overlayOf() returns null, and that null
        // would be dereferenced here. A name that isn't found logs a warning and gives null.
        QQuickItem* found =
            find(overlayOf(first)->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name));
        if (!found) {
            qWarning() << "no part" << name;
        }
        return found;
    }
    // The shown one of the parts every message row has.
    QQuickItem* shownPart(const char* name) const {
        // Since each row has its own copy of these parts, find() would stop at the first row's
        // copy even when that one is hidden. All copies are collected and the first visible one is
        // returned, or null if none is, so the result can be polled with QTRY_VERIFY.
        QList<QQuickItem*> found;
        collect(overlayOf(first)->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name),
                found);
        for (QQuickItem* item : found) {
            if (item->isVisible()) {
                return item;
            }
        }
        return nullptr;
    }
    // Goes on below a match and into its siblings, so found holds the matches in tree order,
    // parents before children.
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
        if (item->objectName() == name) {
            found.append(item);
        }
        for (QQuickItem* child : item->childItems()) {
            collect(child, name, found);
        }
    }
    // By the item tree: a scroll view's content is not among its object children.
    static QQuickItem* find(QQuickItem* item, const QString& name) {
        if (item->objectName() == name) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find(child, name)) {
                return found;
            }
        }
        return nullptr;
    }
    bool isOpen(QQuickItem* button) const { return button->property("isOpen").toBool(); }
    void toggle(QQuickItem* button) const { QMetaObject::invokeMethod(button, "toggle"); }
    // The keys go to the window, which passes them to the item with the active focus, so a caller
    // waits for the field's focus first.
    void type(const char* text) const {
        for (const char* key = text; *key; ++key) {
            QTest::keyClick(window.get(), *key);
        }
    }
    // Bypasses the field and the keys, so it works without focus and even while the panel is
    // closed.
    void ask(const QString& question) const {
        session->setDraft(question);
        session->send();
    }
    // Sent to the window and not to a button, so it is the buttons' own state that decides which
    // panel reacts.
    void pressShortcut() const {
        QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    }

    // Declared before window, so that it is destroyed after it: the window's QML objects must not
    // outlive their engine.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    // The buttons live inside window and session is read from the first one; Host owns none of the
    // three, so they are valid only as long as window is.
    QQuickItem* first = nullptr;
    QQuickItem* second = nullptr;
    QuickAskSession* session = nullptr;
};

} // namespace

// QtTest runs each private slot as a separate test. Every one makes its own fixture and then its
// Host, so no chat carries over and the host is destroyed before the fixture it refers to.
class QuickAskPanelTest : public QObject {
    Q_OBJECT

  private slots:
    // An empty chat shows the two lines and no clear button; a streaming answer shows the spinner,
    // the stop buttons and "Thinking…", with the field disabled; then the answer, clear and send.
    void theHeaderAndSendButtonFollowTheChat() {
        QuickAskFixture quick;
        Host host(quick);
        QVERIFY(host.window);
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        const QList<std::pair<QQuickItem*, QString>> named{{host.first, "Quick ask"}};
        for (const auto& [item, name] : named) {
            // Accessible.name is an attached property, so it can be read by name only with the
            // item's QML context, which knows the imports.
            QCOMPARE(QQmlProperty::read(item, QStringLiteral("Accessible.name"), qmlContext(item)).toString(),
                     name);
        }
        host.toggle(host.first);
        QTRY_VERIFY(host.isOpen(host.first));
        QQuickItem* send = host.part("quickAskSend");
        QQuickItem* field = host.part("quickAskField");
        QVERIFY(send && field);
        // Icon-only buttons say what they do.
        for (const auto& [name, label] : {std::pair{"quickAskStop", "Stop"},
                                          {"quickAskClear", "Clear conversation"},
                                          {"quickAskClose", "Close"},
                                          {"quickAskSend", "Send"}}) {
            QQuickItem* button = host.part(name);
            QCOMPARE(
                QQmlProperty::read(button, QStringLiteral("Accessible.name"), qmlContext(button)).toString(),
                QString::fromUtf8(label));
        }
        QCOMPARE(host.part("quickAskSubtitle")->property("text").toString(), host.session->subtitle());
        QVERIFY(host.part("quickAskEmpty")->isVisible());
        QVERIFY(!host.part("quickAskClear")->isVisible());
        QVERIFY(!host.part("quickAskStop")->isVisible());
        QVERIFY(host.part("quickAskClose")->isVisible());
        QVERIFY(!send->isEnabled());
        // The focus arrives only after the popup has opened, so this one is polled.
        QTRY_VERIFY(field->hasActiveFocus());

        // A draft of blanks alone counts as empty: send stays disabled, and Return must not get
        // round that by adding a message.
        field->setProperty("text", QStringLiteral("   "));
        QVERIFY(!send->isEnabled());
        QTest::keyClick(host.window.get(), Qt::Key_Return);
        QCOMPARE(host.session->messages()->count(), 0);

        // The reply has no text chunks, so the session goes on streaming with nothing to show
        // until the test stops it below.
        quick.server.enqueue(chatReply({}, true));
        field->setProperty("text", QStringLiteral("why?"));
        QVERIFY(send->isEnabled());
        QCOMPARE(send->property("systemName").toString(), QStringLiteral("arrow.up"));
        QTest::keyClick(host.window.get(), Qt::Key_Return);
        // Checked without a turn of the event loop: the key press itself must start the streaming,
        // empty the field and switch the header.
        QVERIFY(host.session->isStreaming());
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(!field->isEnabled());
        QVERIFY(host.part("quickAskSpinner")->isVisible());
        QVERIFY(host.part("quickAskStop")->isVisible());
        QVERIFY(host.part("quickAskClear")->isVisible());
        QVERIFY(!host.part("quickAskEmpty")->isVisible());
        // The send button doubles as the stop button while an answer streams, so it stays enabled
        // although the draft is now empty.
        QCOMPARE(send->property("systemName").toString(), QStringLiteral("stop.fill"));
        QVERIFY(send->isEnabled());
        QTRY_VERIFY(host.shownPart("thinkingRow"));

        // Invoking the signal by name runs the button's click handler without a mouse position. As
        // an answer is streaming, this click stops it.
        QMetaObject::invokeMethod(send, "clicked");
        QVERIFY(!host.session->isStreaming());
        QVERIFY(!host.part("quickAskStop")->isVisible());
        QTRY_VERIFY(host.shownPart("answerError"));
        QCOMPARE(host.shownPart("answerError")->property("text").toString(), QStringLiteral("Cancelled"));
        QVERIFY(!host.shownPart("thinkingRow"));

        QMetaObject::invokeMethod(host.part("quickAskClear"), "clicked");
        QCOMPARE(host.session->messages()->count(), 0);
        QTRY_VERIFY(host.part("quickAskEmpty")->isVisible());
    }

    // Shift+Return breaks the line; Return sends.
    void returnSendsAndShiftReturnBreaks() {
        QuickAskFixture quick;
        Host host(quick);
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        host.toggle(host.first);
        QQuickItem* field = host.part("quickAskField");
        QTRY_VERIFY(field->hasActiveFocus());
        host.type("one");
        QTest::keyClick(host.window.get(), Qt::Key_Return, Qt::ShiftModifier);
        host.type("two");
        // The field writes through to the session's draft, so the draft shows what was typed, line
        // break included.
        QCOMPARE(host.session->draft(), QStringLiteral("one\ntwo"));
        quick.server.enqueue(chatReply({"ok"}));
        QTest::keyClick(host.window.get(), Qt::Key_Return);
        // The last message is the answer and the first the question, which must go out with its
        // line break intact.
        QTRY_COMPARE(host.session->messages()->messages().back().text, QStringLiteral("ok"));
        QCOMPARE(host.session->messages()->messages().front().text, QStringLiteral("one\ntwo"));
    }

    // A long answer keeps the list at its end as it grows.
    void aLongAnswerKeepsTheListAtItsEnd() {
        QuickAskFixture quick;
        Host host(quick);
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        host.toggle(host.first);
        std::vector<std::string> lines;
        for (int line = 0; line < 60; ++line) {
            lines.push_back("line " + std::to_string(line) + "\n");
        }
        FakeReply reply = chatReply(lines);
        // With 60 chunks 5 ms apart the answer takes some 300 ms, so the list has to follow many
        // small growths and not one jump.
        reply.chunkDelay = 5ms;
        quick.server.enqueue(reply);
        host.ask(QStringLiteral("a long one"));
        QQuickItem* list = host.part("quickAskMessages");
        QTRY_VERIFY(!host.session->isStreaming());
        // The content must be well over the visible height, or the list would be at its end
        // without ever scrolling.
        QTRY_VERIFY(list->property("contentHeight").toDouble() > list->height() * 2);
        // The last row's bottom edge at the bottom of the visible area.
        const auto hiddenBelow = [list] {
            // originY counts because a list view may move the start of its content. With originY
            // 0, contentHeight 1000 and height 300, a contentY of 700 gives 1000 - (700 + 300) =
            // 0; a positive result is what still lies below the visible area.
            return list->property("originY").toDouble() + list->property("contentHeight").toDouble() -
                   (list->property("contentY").toDouble() + list->height());
        };
        // Within one pixel, since row heights and scroll positions can be fractions.
        QTRY_VERIFY2(std::abs(hiddenBelow()) < 1, qPrintable(QString::number(hiddenBelow())));
        QVERIFY(list->property("contentY").toDouble() > 0);
    }

    // Closing keeps the chat and the draft; the shortcut opens the same chat again and closes it.
    void reopeningKeepsTheConversationAndTheDraft() {
        QuickAskFixture quick;
        Host host(quick);
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        quick.server.enqueue(chatReply({"ok"}));
        host.toggle(host.first);
        QTRY_VERIFY(host.isOpen(host.first));
        host.ask(QStringLiteral("hi"));
        QTRY_VERIFY(!host.session->isStreaming());
        // Set once the answer is complete, because the field is disabled while one streams and
        // sending empties it.
        host.part("quickAskField")->setProperty("text", QStringLiteral("half a thought"));
        QMetaObject::invokeMethod(host.part("quickAskClose"), "clicked");
        QTRY_VERIFY(!host.isOpen(host.first));
        host.pressShortcut();
        QTRY_VERIFY(host.isOpen(host.first));
        QCOMPARE(host.part("quickAskField")->property("text").toString(), QStringLiteral("half a thought"));
        // Two messages: the question and its answer.
        QCOMPARE(host.session->messages()->count(), 2);
        // Pressed with the panel open this time, so the shortcut has to work from there as well.
        host.pressShortcut();
        QTRY_VERIFY(!host.isOpen(host.first));
    }

    // The shortcut opens only a button that can be pressed: enabled and shown.
    void theShortcutWorksOnlyWhileTheButtonIsEnabled() {
        QuickAskFixture quick;
        Host host(quick);
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        host.first->setEnabled(false);
        host.pressShortcut();
        // A fixed wait, because polling for "not open" would succeed at once; this gives a panel
        // that opens wrongly the time to do so.
        QTest::qWait(50);
        QVERIFY(!host.isOpen(host.first));
        QVERIFY(!host.isOpen(host.second));
        host.first->setEnabled(true);
        host.pressShortcut();
        QTRY_VERIFY(host.isOpen(host.first));
        // The second button is enabled throughout but hidden, so this shows that being enabled is
        // not enough.
        QVERIFY(!host.isOpen(host.second));
    }

    // The panel is built at its first opening, under its button and centred on it, and follows
    // the button when it moves.
    void thePanelIsBuiltAtItsFirstOpeningUnderItsButton() {
        QuickAskFixture quick;
        Host host(quick);
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        QVERIFY(!host.overlayOf(host.first));
        host.toggle(host.first);
        QTRY_VERIFY(host.isOpen(host.first));
        QObject* overlay = host.overlayOf(host.first);
        QVERIFY(overlay);
        const auto centredUnder = [&] {
            // The position is relative to the button. For a button 30 wide and 28 high with a
            // panel 360 wide, y is 28 + 6 = 34 and x is (30 - 360) / 2 = -165, so the panel sticks
            // out evenly on both sides.
            return overlay->property("y").toReal() == host.first->height() + 6 &&
                   overlay->property("x").toReal() ==
                       std::round((host.first->width() - overlay->property("width").toReal()) / 2);
        };
        QVERIFY(centredUnder());
        // Being 40 wider moves the button's centre, and so x, by 20; being 10 higher moves y by
        // 10. The check follows without a wait, so the position has to track the size directly.
        host.first->setWidth(host.first->width() + 40);
        host.first->setHeight(host.first->height() + 10);
        QVERIFY(centredUnder());
        // Closed and opened again, it is the same panel.
        host.toggle(host.first);
        QTRY_VERIFY(!host.isOpen(host.first));
        host.toggle(host.first);
        QTRY_VERIFY(host.isOpen(host.first));
        // The same pointer shows that closing only hides the popup and that a second opening does
        // not build another.
        QCOMPARE(host.overlayOf(host.first), overlay);
    }

    // Each button keeps a side chat of its own.
    void twoButtonsKeepTwoChats() {
        QuickAskFixture quick;
        Host host(quick);
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        // The second button is hidden and its panel was never opened, yet its session already
        // exists.
        auto* other = host.second->property("session").value<QuickAskSession*>();
        QVERIFY(other && other != host.session);
        quick.server.enqueue(chatReply({"ok"}));
        host.ask(QStringLiteral("only here"));
        QTRY_VERIFY(!host.session->isStreaming());
        host.session->setDraft(QStringLiteral("mine"));
        QCOMPARE(host.session->messages()->count(), 2);
        QCOMPARE(other->messages()->count(), 0);
        QCOMPARE(other->draft(), QString());
        // The chats are separate, but both sessions work on the same app model.
        QCOMPARE(other->app(), quick.app.model.get());
    }
};

KESTRUNE_APP_TEST_MAIN(tst_quickaskpanel, QuickAskPanelTest)
#include "tst_quickaskpanel.moc"
