// The composer's field on the real views: Return and its modifiers, an input method's word, Shift+Tab
// beside a window shortcut, pastes, the caret when the host clears the draft, the height, focus
// claims in virtual time; the drop overlay.
#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "UI/Session/Composer/AttachmentListModel.hpp"
#include "UI/Session/Composer/ComposerFocus.hpp"
#include "support/TempDir.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// Scene shared by the tests: a plain text field to take focus away, the composer, a modal popup,
// and a lower area for drops. Sent texts accumulate in `sent`, while `sentIds` holds just the
// latest request's ids. The drop target is handed the composer's own attachment list, so a picture
// dropped there lands in the same rows as a pasted one. The handler records a request and leaves
// the draft alone.
const char* fieldHostSource = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Session

Window {
    id: window
    width: 480
    height: 400
    visible: true
    property int shortcutRuns: 0
    property var sent: []
    property var sentIds: []

    Shortcut {
        sequence: "Shift+Tab"
        onActivated: window.shortcutRuns += 1
    }
    Column {
        width: parent.width
        TextField {
            objectName: "elsewhere"
            width: parent.width
        }
        Composer {
            id: composer
            objectName: "composer"
            width: parent.width
            onSendRequested: (text, attachmentIds) => {
                window.sent = window.sent.concat([text]);
                window.sentIds = attachmentIds;
            }
        }
    }
    Popup {
        objectName: "sheet"
        modal: true
        focus: true
        width: 200
        height: 100
        Button {
            objectName: "sheetButton"
            focus: true
        }
    }
    Item {
        objectName: "column"
        y: 200
        width: parent.width
        height: 200
        MimeDropTarget {
            id: deskDrop
            objectName: "deskDrop"
            anchors.fill: parent
            attachments: composer.attachments
        }
        FileDropOverlay {
            objectName: "overlay"
            anchors.fill: parent
            visible: deskDrop.hovering
        }
    }
}
)";

// Encodes a solid image in memory, so the picture tests work with a PNG that really decodes and
// need no file on disk. The writer is a temporary, gone before the bytes are returned.
QByteArray pngBytes(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// One composer window with its services. Members are destroyed in reverse order, so the window
// goes before the engine that created it, and the engine before the clock, executors and harness;
// keep the window declared after the engine.
struct Host {
    AppHarness app;
    // Work given to these two executors waits until a test runs it, and time moves when a test
    // advances the clock. That lets a test look at a state between two steps, such as an
    // attachment still being prepared.
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> workers = std::make_shared<ManualExecutor>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    // Call this first: the accessors below dereference the window without a check. Modules and
    // services are put on the engine before the component is created from it. A QML error leaves
    // the window null, prints the errors and returns false.
    bool show() {
        addViewModules(engine);
        ViewServices::attach(engine, {main, workers}, clock,
                             ZoriPaths(app.home.root() / "zori", app.home.root() / "support"));
        QQmlComponent component(&engine);
        // Source set from memory has no location of its own, so this URL is what relative names
        // resolve against and what error messages show.
        component.setData(fieldHostSource, QUrl(QStringLiteral("qrc:/tests/ComposerHost.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            qWarning() << component.errors();
            return false;
        }
        window->requestActivate();
        return QTest::qWaitForWindowActive(window.get());
    }
    // Finds a descendant by object name, and returns null if there is none or it is not a
    // QQuickItem. A Popup is not an item, so the sheet itself has to be looked up as a QObject.
    QQuickItem* item(const char* name) const {
        return window->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    QQuickItem* field() const { return item("kestrune.composer.message"); }
    QObject* composer() const { return item("composer"); }
    AttachmentListModel* attachments() const {
        return composer()->property("attachments").value<AttachmentListModel*>();
    }
    ComposerFocus* focus() const { return composer()->property("fieldFocus").value<ComposerFocus*>(); }
    QString text() const { return field()->property("text").toString(); }
    QStringList sent() const { return window->property("sent").toStringList(); }
    void pump() {
        // The sum calls both executors in each round, where a short-circuiting `||` could skip
        // one. The loop ends after a round in which neither ran anything, so work that one posts
        // to the other is also finished.
        while (workers->runPending() + main->runPending() > 0) {
        }
    }
    void focusField() {
        field()->forceActiveFocus();
        // QVERIFY returns from this helper alone: on failure the test is marked failed, but the
        // calling slot carries on.
        QVERIFY(field()->hasActiveFocus());
    }
    void type(const QString& text) {
        for (QChar c : text) {
            // toLatin1 gives 0 for a character outside Latin-1, so use this for plain letters;
            // composed words go through an input method event instead.
            QTest::keyClick(window.get(), c.toLatin1());
        }
    }
    void advance(std::chrono::milliseconds by) {
        // The clock moves first, so that attempts that became due are there for the main executor
        // to run. Workers are not run here; pump() does that.
        clock->advance(by);
        main->runPending();
    }
    // A forced claim through the host's token, its first attempt run: whether the field took the keyboard.
    bool claimNow(int token) {
        // Setting a property to the value it already has normally signals no change, so the tests
        // pass a new number for each claim: 1, then 2, then 3.
        composer()->setProperty("focusToken", token);
        advance(std::chrono::milliseconds(0));
        return field()->hasActiveFocus();
    }
};

} // namespace

// Each slot builds its own Host, so drafts, focus and virtual time don't carry over from test to
// test. The clipboard belongs to the whole process, so the paste test sets it before each paste.
class ComposerFieldTest : public QObject {
    Q_OBJECT

  private slots:
    void returnSendsAndModifiersBreakTheLine() {
        Host host;
        QVERIFY(host.show());
        host.focusField();
        host.type("hello");
        QTest::keyClick(host.window.get(), Qt::Key_Return);
        QCOMPARE(host.sent(), QStringList{"hello"});
        // Sending leaves the draft in place, because the composer just emits a request and this
        // host doesn't clear the text.
        QCOMPARE(host.text(), QStringLiteral("hello"));
        // Each modified Return adds one line break to the "hello" still in the field, giving three
        // in the end, and the count of sent messages stays at 1.
        for (Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
            QTest::keyClick(host.window.get(), Qt::Key_Return, modifier);
        }
        QCOMPARE(host.text(), QStringLiteral("hello\n\n\n"));
        QCOMPARE(host.sent().size(), 1);
        QCOMPARE(host.field()->property("objectName").toString(),
                 QStringLiteral("kestrune.composer.message"));
    }

    void returnWhileAnInputMethodComposesCommitsTheWord() {
        Host host;
        QVERIFY(host.show());
        host.focusField();
        // Preedit text is shown in the field but is not yet part of its text. Return at this point
        // belongs to the composition, so nothing may be sent.
        QInputMethodEvent preedit(QStringLiteral("nihao"), {});
        QCoreApplication::sendEvent(host.field(), &preedit);
        QVERIFY(host.field()->property("inputMethodComposing").toBool());
        QTest::keyClick(host.window.get(), Qt::Key_Return);
        QVERIFY(host.sent().isEmpty());
        // The input method answers the commit with its converted word.
        QInputMethodEvent commit;
        // This event has an empty preedit string, so it inserts the word and ends the composition
        // as well. The next Return is therefore an ordinary one and sends.
        commit.setCommitString(QStringLiteral("你好"));
        QCoreApplication::sendEvent(host.field(), &commit);
        QCOMPARE(host.text(), QStringLiteral("你好"));
        QTest::keyClick(host.window.get(), Qt::Key_Return);
        QCOMPARE(host.sent(), QStringList{"你好"});
    }

    void shiftTabKeepsTextAndFocusAndRunsTheShortcutOnce() {
        Host host;
        QVERIFY(host.show());
        host.focusField();
        host.type("draft");
        // Qt reports Shift+Tab as Key_Backtab with Shift held, and the "Shift+Tab" sequence
        // matches it. The checks rule out three things: a tab typed into the draft, focus moving
        // to the previous item, and the shortcut running twice or not at all.
        QTest::keyClick(host.window.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(host.text(), QStringLiteral("draft"));
        QVERIFY(host.field()->hasActiveFocus());
        QCOMPARE(host.window->property("shortcutRuns").toInt(), 1);
    }

    void pasteInsertsTextAndAttachesPictures() {
        Host host;
        QVERIFY(host.show());
        host.focusField();
        // The clipboard takes ownership of the data passed to setMimeData, so it is allocated with
        // new and not deleted here.
        auto* textOnly = new QMimeData;
        textOnly->setText("plain ");
        QGuiApplication::clipboard()->setMimeData(textOnly);
        QTest::keyClick(host.window.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(host.text(), QStringLiteral("plain "));
        QCOMPARE(host.attachments()->rowCount(), 0);

        auto* withPicture = new QMimeData;
        // With both formats on the clipboard, one paste must use both: the text goes in at the
        // caret, after "plain ", and the picture becomes an attachment row.
        withPicture->setText("caption");
        withPicture->setData("image/png", pngBytes({30, 20}));
        QGuiApplication::clipboard()->setMimeData(withPicture);
        QTest::keyClick(host.window.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(host.text(), QStringLiteral("plain caption"));
        QCOMPARE(host.attachments()->rowCount(), 1);
        // The row appears at once, while its preparation still waits in the manual executors;
        // pump() completes it.
        QVERIFY(host.attachments()->attachments().front().isPreparing);
        host.pump();
        QVERIFY(!host.attachments()->attachments().front().isPreparing);
        // The send request carries the draft and the finished attachment's id, not its data.
        QTest::keyClick(host.window.get(), Qt::Key_Return);
        QCOMPARE(host.sent(), QStringList{"plain caption"});
        QCOMPARE(host.window->property("sentIds").toStringList(),
                 QStringList{QString::fromStdString(host.attachments()->attachments().front().id)});
    }

    void caretStaysWithinAClearedDraft() {
        Host host;
        QVERIFY(host.show());
        host.focusField();
        host.type(QString(40, QLatin1Char('x')));
        QCOMPARE(host.field()->property("cursorPosition").toInt(), 40);
        // Clears the draft from the host's side, not by editing. The caret was at 40 in a text
        // that now has length 0, so it must come back to 0, and the next key must insert at the
        // start.
        host.composer()->setProperty("text", QString());
        QCOMPARE(host.field()->property("cursorPosition").toInt(), 0);
        host.type("y");
        QCOMPARE(host.text(), QStringLiteral("y"));
    }

    void heightStaysBetween34And160() {
        Host host;
        QVERIFY(host.show());
        QQuickItem* scroller = host.item("kestrune.composer.scroller");
        QVERIFY(scroller->height() >= 34 && scroller->height() <= 160);
        // Ten lines need more than 160 pixels. The scroller stops at that limit while the field
        // inside it keeps its full height and scrolls. The retrying compare allows for layout that
        // settles after the text is set.
        host.composer()->setProperty("text", QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
        QTRY_COMPARE(scroller->height(), 160.0);
        QVERIFY(host.field()->height() > 160);
    }

    void onlyTheNewestClaimTakesFocus() {
        Host host;
        QVERIFY(host.show());
        QQuickItem* elsewhere = host.item("elsewhere");
        // The first claim starts at t = 0 and the second at t = 80 ms. The attempt at 120 ms is
        // the first claim's, 120 ms after it began; the one at 130 ms is the second's, 50 ms after
        // it began. Changing either advance breaks this timeline.
        QVERIFY(host.claimNow(1));
        host.advance(80ms);
        host.composer()->setProperty("focusToken", 2);
        host.advance(0ms);
        // Focus moved by code doesn't count as the user's choice, so the second claim may still
        // take it back later.
        elsewhere->forceActiveFocus();
        // t = 120 ms: an attempt of the first claim, which is stale.
        host.advance(40ms);
        QVERIFY(elsewhere->hasActiveFocus());
        // t = 130 ms: the second claim's attempt.
        host.advance(10ms);
        QVERIFY(host.field()->hasActiveFocus());
        QCOMPARE(host.focus()->claimGeneration(), 2);
    }

    // While another field owns the keyboard (the title being renamed) no claim takes it, and the
    // attempts queued when the hold began stay dropped after it ends.
    void aHeldFocusIsLeftWhereItIs() {
        Host host;
        QVERIFY(host.show());
        QQuickItem* elsewhere = host.item("elsewhere");
        QVERIFY(host.claimNow(1));
        host.composer()->setProperty("focusHeld", true);
        elsewhere->forceActiveFocus();
        // The hold ends at 10 ms, before the attempts a claim makes at 50 and 120 ms. They come
        // due with no hold in force, so checking the hold at that moment would not stop them; they
        // have to be dropped when it begins.
        host.advance(10ms);
        host.composer()->setProperty("focusHeld", false);
        host.advance(600ms);
        QVERIFY2(elsewhere->hasActiveFocus(), "an attempt queued before the hold");

        host.composer()->setProperty("focusHeld", true);
        host.composer()->setProperty("focusToken", 2);
        host.advance(600ms);
        QVERIFY2(elsewhere->hasActiveFocus(), "a claim made while held");

        host.composer()->setProperty("focusHeld", false);
        // Token 2 was used up by the claim made during the hold, so a further number is needed. It
        // shows that an ended hold doesn't block later claims.
        QVERIFY(host.claimNow(3));
    }

    // A sheet that opens while a claim's attempts are still due (a permission asked for just after a
    // send) keeps the keyboard: no attempt takes it out of a popup.
    void aSheetOpenedDuringAClaimKeepsTheKeyboard() {
        Host host;
        QVERIFY(host.show());
        QVERIFY(host.claimNow(1));
        QObject* sheet = host.window->findChild<QObject*>(QStringLiteral("sheet"));
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QQuickItem* button = host.item("sheetButton");
        // The wait for the popup runs in real time while the virtual clock stands still, so the
        // claim's later attempts are still due when the 600 ms are advanced.
        QTRY_VERIFY(button->hasActiveFocus());
        host.advance(600ms);
        QVERIFY2(button->hasActiveFocus(), "an attempt took the keyboard from the sheet");

        QVERIFY(QMetaObject::invokeMethod(sheet, "close"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        // The popup blocks claims just while it is open; once it has closed, a new one works
        // again.
        QVERIFY(host.claimNow(2));
    }

    // A click or a key pressed elsewhere while a forced claim's attempts are still due (a sheet just
    // closed, and the user clicks into the scrollback at once) is where the user wants the keyboard.
    void aForcedClaimYieldsToTheUsersClickOrKey() {
        // A fresh Host for each case, so the key case starts with an unused claim and its own
        // clock at the start.
        for (const bool byClick : {true, false}) {
            Host host;
            QVERIFY(host.show());
            QVERIFY(host.claimNow(1));
            // 60 ms lies between the attempts at 50 and 120 ms, so the user acts while at least
            // one is still to come.
            host.advance(60ms);
            QQuickItem* elsewhere = host.item("elsewhere");
            if (byClick) {
                QTest::mouseClick(host.window.get(), Qt::LeftButton, Qt::NoModifier,
                                  elsewhere->mapToScene(QPointF(4, 4)).toPoint());
            } else {
                // Moving focus by code would not make the claim yield; the key pressed next is
                // what does.
                elsewhere->forceActiveFocus();
                QTest::keyClick(host.window.get(), Qt::Key_X);
            }
            QVERIFY(elsewhere->hasActiveFocus());
            host.advance(600ms);
            QVERIFY2(elsewhere->hasActiveFocus(), byClick ? "after a click" : "after a key");
            // Yielding ends that one claim. A later one from the host takes the keyboard as usual.
            QVERIFY(host.claimNow(2));
        }
    }

    void aPlainClaimLeavesFocusWhereTheUserPutIt() {
        Host host;
        QVERIFY(host.show());
        host.focusField();
        // wantsFocus follows where focus last went: true once the field has it, false after it
        // moves to another field. A claim made with false respects that, unlike one made through
        // the host's token, which takes focus regardless.
        QVERIFY(host.focus()->wantsFocus());
        host.item("elsewhere")->forceActiveFocus();
        QVERIFY(!host.focus()->wantsFocus());
        host.focus()->claim(false);
        host.advance(600ms);
        QVERIFY(host.item("elsewhere")->hasActiveFocus());
    }

    void dropsOnTheFieldInsertTextAndAttachFiles() {
        Host host;
        QVERIFY(host.show());
        host.focusField();
        const QPoint onField = host.field()->mapToScene(QPointF(20, 10)).toPoint();
        // Qt Quick delivers a drop to the items that accepted the preceding drag enter, so both
        // events are sent. They hold a pointer to the mime data, which must outlive the calls.
        auto dropAt = [&](QMimeData& mime) {
            QDragEnterEvent enter(onField, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(host.window.get(), &enter);
            QDropEvent drop(onField, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(host.window.get(), &drop);
        };
        QMimeData text;
        text.setText("dropped words");
        dropAt(text);
        QCOMPARE(host.text(), QStringLiteral("dropped words"));
        QCOMPARE(host.attachments()->rowCount(), 0);

        testkit::TempDir dir;
        const auto file = dir.write("notes.txt", "n");
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        // File managers often offer the path as text beside the URL. The URL must win: the file is
        // attached and its path isn't inserted into the draft.
        files.setText(QString::fromStdString(file.string()));
        dropAt(files);
        QCOMPARE(host.text(), QStringLiteral("dropped words"));
        QCOMPARE(host.attachments()->rowCount(), 1);
        QCOMPARE(host.attachments()->attachments().front().displayName, std::string("notes.txt"));
    }

    void overlayFollowsTheAppearanceAndLetsTheDropThrough() {
        Host host;
        QVERIFY(host.show());
        QQuickItem* overlay = host.item("overlay");
        // A disabled item receives no input, so the overlay can cover the drop target without
        // taking the drop from it.
        QVERIFY(!overlay->isEnabled());
        QMimeData mime;
        mime.setData("image/png", pngBytes({8, 8}));
        // The lower area spans y from 200 to 400, so this point is in its middle and clear of the
        // composer.
        const QPointF point(240, 300);
        QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(host.window.get(), &enter);
        QVERIFY(overlay->isVisible());
        host.app.model->setAppearance(Enums::Appearance::Light);
        // Read while Light is set, since the property changes with the appearance. The overlay
        // stays up through the switch, so the values must update in place: tint goes from 0.06 to
        // 0.1.
        const double lightTint = overlay->property("tintOpacity").toDouble();
        host.app.model->setAppearance(Enums::Appearance::Dark);
        QCOMPARE(overlay->property("tintOpacity").toDouble(), 0.1);
        QCOMPARE(overlay->property("borderOpacity").toDouble(), 0.45);
        QCOMPARE(overlay->property("shadowOpacity").toDouble(), 0.35);
        QCOMPARE(lightTint, 0.06);
        QDropEvent drop(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(host.window.get(), &drop);
        QVERIFY(!overlay->isVisible());
        QCOMPARE(host.attachments()->rowCount(), 1);
    }

    void theColumnTakesOnlyDragsOfFilesOrPicturesAndNoneWhileDisabled() {
        Host host;
        QVERIFY(host.show());
        QQuickItem* overlay = host.item("overlay");
        QQuickItem* column = host.item("deskDrop");
        const QPoint point(240, 300);
        const auto dragOver = [&](QMimeData& mime) {
            QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(host.window.get(), &enter);
            // Read before the leave event, which hides the overlay again and lets the next call
            // start without a drag in progress.
            const bool taken = enter.isAccepted() && overlay->isVisible();
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(host.window.get(), &leave);
            return taken;
        };
        testkit::TempDir dir;
        const auto file = dir.write("notes.txt", "n");
        QMimeData text, html, remote, files, picture;
        text.setText("words");
        html.setHtml("<b>words</b>");
        // A web address is refused even when it names a picture; a URL has to point to a local
        // file.
        remote.setUrls({QUrl("https://example.com/a.png")});
        files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        // These bytes are no real JPEG. The drag is judged by its format name, and the content
        // isn't decoded while hovering.
        picture.setData("image/jpeg", "bytes");
        QVERIFY(!dragOver(text));
        QVERIFY(!dragOver(html));
        QVERIFY(!dragOver(remote));
        QVERIFY(dragOver(files));
        QVERIFY(dragOver(picture));

        column->setEnabled(false);
        QVERIFY(!dragOver(files));
        QVERIFY(!dragOver(picture));
        // Sent without a drag enter in progress, to a disabled target. The count of 0 also shows
        // that the two drags accepted earlier attached nothing by merely hovering.
        QDropEvent drop(point, Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(host.window.get(), &drop);
        QCOMPARE(host.attachments()->rowCount(), 0);
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so the generated moc source has to be
// included after it, as the next line does.
KESTRUNE_APP_TEST_MAIN(tst_composerfield, ComposerFieldTest)
#include "tst_composerfield.moc"
