// The prompt queue strip and panel over a queue model, and the prompt-complete strip, drawn
// offscreen: which controls show at which queue lengths, the preview widths, the numbering, and the
// prompt id each action passes.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "App/ShownSessionLists.hpp"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Builds small prompt queues, shows one QML item in an offscreen window and checks what that item
// displays and emits. A test fills a QueuedPromptModel, creates a Host from a QML snippet,
// confirms that `shown` is set, then hands the model over through the `items` property. From there
// it finds parts by object name, reads their properties and watches signals with spies. List
// contents appear some time after the model changes, so they are awaited with the QTRY macros,
// while simple property bindings are checked at once. The prompt-complete strip needs no model and
// is driven by properties alone.
QueuedPrompt queued(std::string id, std::string preview, bool attachments = false) {
    QueuedPrompt prompt;
    prompt.id = std::move(id);
    prompt.preview = std::move(preview);
    prompt.hasAttachments = attachments;
    return prompt;
}

// Ids and texts count from 1 while the vector counts from 0, so `queue(3)[1]` is "q2" with the
// text "Prompt number 2 with a long…". The result depends on `count` alone, which lets a test call
// this again to get the expected text of a prompt it applied earlier.
std::vector<QueuedPrompt> queue(int count) {
    std::vector<QueuedPrompt> prompts;
    for (int i = 1; i <= count; ++i) {
        prompts.push_back(queued("q" + std::to_string(i), "Prompt number " + std::to_string(i) +
                                                              " with a long enough text to need cutting"));
    }
    return prompts;
}

// Gives null both when the name is missing and when several items carry it. Callers use the result
// directly, so the name has to be unique below `root`; names repeated per chip or row go through
// `namedItems` instead.
QQuickItem* one(QQuickItem* root, const char* name) {
    const QList<QQuickItem*> found = namedItems(root, name);
    return found.size() == 1 ? found.first() : nullptr;
}

// An item without an accessible interface gives an empty string, so a comparison fails with a
// readable message instead of dereferencing null.
QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Returns one entry per item found, so comparing the list with an expected one checks number,
// order and text together. Inside QTRY_COMPARE it is evaluated again on each attempt and picks up
// chips made in the meantime.
QStringList texts(QQuickItem* root, const char* name) {
    QStringList values;
    for (QQuickItem* item : namedItems(root, name)) {
        values << item->property("text").toString();
    }
    return values;
}

// One component from the inspector module in a window over the harness's app model.
struct Host {
    // The snippet must give its item `id: shown`, because the wrapper's alias refers to that id. A
    // constructor cannot return a failure, so problems leave `shown` null, and each test checks it
    // before doing anything else.
    explicit Host(const QByteArray& component) {
        addViewModules(*view.engine());
        QQmlComponent made(view.engine());
        made.setData("import QtQuick\nimport Kestrune.Inspector\n"
                     "Item { width: 760; height: 300; property alias shown: shown\n" +
                         component + " }",
                     QUrl(QStringLiteral("qrc:/tests/ActivityHost.qml")));
        // `create` returns null if the text did not compile or the object could not be made, for
        // example after a property was renamed in the QML. The errors are logged here because the
        // caller sees just a null `shown`.
        QObject* root = made.create();
        if (!root) {
            qWarning() << made.errors();
            return;
        }
        view.setContent(QUrl(), &made, root);
        view.show();
        shown = root->property("shown").value<QQuickItem*>();
        // A window that is not exposed renders no frames, so layout and clicks could not be relied
        // on. It is therefore reported the same way as a component that failed to load.
        if (!QTest::qWaitForWindowExposed(&view)) {
            shown = nullptr;
        }
    }
    // After the next frame, which lays out what changed since the last one.
    void click(QQuickItem* item) {
        // The spy exists before the update is requested, so the frame cannot slip by unseen.
        // `update` asks for a frame even if nothing changed; without it an idle window would make
        // the wait last its full second. The wait's result is not checked: after a timeout the
        // click is still sent.
        QSignalSpy drawn(&view, &QQuickWindow::frameSwapped);
        view.update();
        drawn.wait(1000);
        // The centre is taken in the item's own coordinates and mapped to the scene, so the item
        // has to lie inside the window, scrolled into view, for the click to land on it.
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    // Members are destroyed in reverse order, so the view and its QML go before the harness they
    // were set up over. Keep `app` declared above `view`. For the same reason tests declare their
    // prompt model before the Host.
    AppHarness app;
    QQuickView view;
    // Belongs to the QML tree inside `view`, so it must not be deleted or used after the Host is
    // gone.
    QQuickItem* shown = nullptr;
};

// All three actions start switched on here and in `panel`, so a control that is hidden is hidden
// by the queue's length or by a flag the test itself turned off.
const QByteArray strip =
    "PromptQueueStrip { id: shown; width: 740; canSendNow: true; canRemove: true; canClear: true }";
const QByteArray panel =
    "QueueInspectorPanel { id: shown; width: 320; canSendNow: true; canRemove: true; canClear: true }";

} // namespace

// Tests share no mutable state: each builds its own Host, and the queue tests their own model, so
// they can run alone or in another order.
class ActivityStripsTest : public QObject {
    Q_OBJECT

  private slots:
    // "Clear" from two prompts on; the scroll indicator too; previews 220, 160, then 120 wide.
    void theStripFitsItsChipsToTheQueue_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<int>("previewWidth");
        // No preview exists for an empty queue, so the 220 in this row is never compared. The row
        // still checks the hidden controls, the count and the accessible name.
        QTest::newRow("none") << 0 << false << 220;
        QTest::newRow("one") << 1 << false << 220;
        QTest::newRow("two") << 2 << true << 160;
        QTest::newRow("three") << 3 << true << 120;
        // Five prompts expect the same 120 as three, which shows that the width stops shrinking
        // there.
        QTest::newRow("five") << 5 << true << 120;
    }
    void theStripFitsItsChipsToTheQueue() {
        QFETCH(int, count);
        QFETCH(bool, clear);
        QFETCH(int, previewWidth);
        QueuedPromptModel prompts;
        prompts.apply(queue(count));
        Host host(strip);
        QVERIFY(host.shown);
        host.shown->setProperty("items", QVariant::fromValue(&prompts));
        // Chips are made after the model is attached, so this waits for them. The checks below
        // would otherwise loop over too few previews and pass without testing anything.
        QTRY_COMPARE(namedItems(host.shown, "queuedPreview").size(), count);
        QCOMPARE(one(host.shown, "stripClear")->isVisible(), clear);
        QCOMPARE(one(host.shown, "queueScrollIndicator")->isVisible(), count >= 2);
        for (QQuickItem* preview : namedItems(host.shown, "queuedPreview")) {
            // A chip is sized as its row is laid out, a frame after it is made.
            QTRY_COMPARE(preview->width(), qreal(previewWidth));
            // The texts from `queue` are longer than even the widest preview, so each one must be
            // cut at 220 as well as at 120.
            QVERIFY(preview->property("truncated").toBool());
        }
        // The wording does not change with the number: one prompt reads "Prompt queue, 1 items".
        QCOMPARE(accessibleName(host.shown), QStringLiteral("Prompt queue, %1 items").arg(count));
        QCOMPARE(host.shown->property("count").toInt(), count);
        // The queue chip stays visible at length 0 too, unlike the clear button and the scroll
        // indicator.
        QVERIFY(one(host.shown, "queueChip")->isVisible());
    }

    // A short preview keeps its own width; the paperclip marks a prompt with files.
    void shortPreviewsAndAttachments() {
        QueuedPromptModel prompts;
        prompts.apply({queued("a", "Image attachment", true), queued("b", "hi")});
        Host host(strip);
        QVERIFY(host.shown);
        host.shown->setProperty("items", QVariant::fromValue(&prompts));
        // Each chip has a paperclip item whether or not its prompt has files; it is merely
        // invisible without them. That is why two are expected although one prompt has an
        // attachment.
        QTRY_COMPARE(namedItems(host.shown, "queuedPaperclip").size(), 2);
        QVERIFY(namedItems(host.shown, "queuedPaperclip").at(0)->isVisible());
        QVERIFY(!namedItems(host.shown, "queuedPaperclip").at(1)->isVisible());
        QQuickItem* shortPreview = namedItems(host.shown, "queuedPreview").at(1);
        // The exact width depends on the font, so there is just an upper bound. With two prompts
        // the limit is 160, and staying under 40 shows that "hi" is not stretched to it.
        QVERIFY(shortPreview->width() < 40);
        QVERIFY(!shortPreview->property("truncated").toBool());
    }

    // While a turn runs: "after turn"; without the host's actions their buttons go.
    void theQueueChipFollowsTheTurnAndTheActions() {
        QueuedPromptModel prompts;
        prompts.apply(queue(2));
        Host host(strip);
        QVERIFY(host.shown);
        host.shown->setProperty("items", QVariant::fromValue(&prompts));
        QTRY_COMPARE(namedItems(host.shown, "queuedSendNow").size(), 2);
        QVERIFY(!one(host.shown, "afterTurn")->isVisible());
        QCOMPARE(one(host.shown, "queueChipTip")->property("text").toString(),
                 QStringLiteral("Queued prompts"));
        // The bindings follow this property within the call, so the checks after it need no
        // waiting.
        host.shown->setProperty("isAgentRunning", true);
        QVERIFY(one(host.shown, "afterTurn")->isVisible());
        QCOMPARE(one(host.shown, "queueChipTip")->property("text").toString(),
                 QStringLiteral("Queued follow-ups run after this turn. Bolt = send now (interrupts)."));
        for (const char* action : {"canSendNow", "canRemove", "canClear"}) {
            host.shown->setProperty(action, false);
        }
        QVERIFY(!namedItems(host.shown, "queuedSendNow").at(0)->isVisible());
        QVERIFY(!namedItems(host.shown, "queuedRemove").at(1)->isVisible());
        QVERIFY(!one(host.shown, "stripClear")->isVisible());
    }

    // Bolt, xmark, the two menu items and "Clear" each pass their own prompt's id; removing the
    // first renumbers the rest from 1.
    void eachStripActionNamesItsPrompt() {
        QueuedPromptModel prompts;
        prompts.apply(queue(3));
        Host host(strip);
        QVERIFY(host.shown);
        host.shown->setProperty("items", QVariant::fromValue(&prompts));
        QTRY_COMPARE(texts(host.shown, "queuedPosition"), QStringList({"1", "2", "3"}));
        // Climbs from the number label to the chip that carries the accessible name. The three
        // steps mirror the nesting in the QML, so wrapping the label in another item there means
        // changing this line.
        QQuickItem* secondChip =
            namedItems(host.shown, "queuedPosition").at(1)->parentItem()->parentItem()->parentItem();
        QCOMPARE(accessibleName(secondChip),
                 "Queued prompt 2: " + QString::fromStdString(queue(3)[1].preview));
        // `shown` is known here as a plain QQuickItem, which has no such signals, so they are
        // named as strings and looked up at run time. A misspelt name still compiles and shows up
        // as a count of 0.
        QSignalSpy sendNow(host.shown, SIGNAL(sendNowRequested(QString)));
        QSignalSpy remove(host.shown, SIGNAL(removeRequested(QString)));
        QSignalSpy clear(host.shown, SIGNAL(clearRequested()));

        // Nothing but the spies listens to these signals, so the clicks leave all three prompts in
        // the model, even the one on "Clear". Using the second chip for send and the third for
        // remove makes a wrong id visible.
        host.click(namedItems(host.shown, "queuedSendNow").at(1));
        host.click(namedItems(host.shown, "queuedRemove").at(2));
        host.click(one(host.shown, "stripClear"));
        QCOMPARE(sendNow.count(), 1);
        QCOMPARE(sendNow.at(0).at(0).toString(), QStringLiteral("q2"));
        QCOMPARE(remove.count(), 1);
        QCOMPARE(remove.at(0).at(0).toString(), QStringLiteral("q3"));
        QCOMPARE(clear.count(), 1);

        // The menu is searched among QObject children because `namedItems` returns visual items.
        // It hangs on the item two levels above the send button, again following the QML's
        // nesting.
        QObject* menu = nullptr;
        for (QObject* child :
             namedItems(host.shown, "queuedSendNow").at(0)->parentItem()->parentItem()->children()) {
            if (child->objectName() == QStringLiteral("queuedMenu")) {
                menu = child;
            }
        }
        QVERIFY(menu);
        for (QObject* child : menu->findChildren<QObject*>()) {
            if (child->objectName() == QStringLiteral("queuedMenuSendNow") ||
                child->objectName() == QStringLiteral("queuedMenuRemove")) {
                // Invoking a signal emits it, so the menu items act without the menu being opened.
                // The order in which they are found does not matter, since each ends up in its own
                // spy.
                QMetaObject::invokeMethod(child, "triggered");
            }
        }
        // The spies keep the earlier clicks, so the total is 2 and the menu's signal is at index
        // 1, carrying the first chip's "q1".
        QCOMPARE(sendNow.count(), 2);
        QCOMPARE(sendNow.at(1).at(0).toString(), QStringLiteral("q1"));
        QCOMPARE(remove.count(), 2);
        QCOMPARE(remove.at(1).at(0).toString(), QStringLiteral("q1"));

        prompts.apply({queue(3)[1], queue(3)[2]});
        QTRY_COMPARE(texts(host.shown, "queuedPosition"), QStringList({"1", "2"}));
        // The numbers "1", "2" would look the same had the last prompt gone instead of the first.
        // The text settles it: the first chip must now show prompt 2.
        QCOMPARE(namedItems(host.shown, "queuedPreview").at(0)->property("text").toString(),
                 QString::fromStdString(queue(3)[1].preview));
    }

    // The panel: "Clear" already at one prompt, none when empty (with the empty text); numbered rows
    // whose buttons pass their prompt's id; numbers follow removals.
    void thePanelListsTheQueue() {
        QueuedPromptModel prompts;
        Host host(panel);
        QVERIFY(host.shown);
        // The model is attached while empty and filled afterwards, so the panel has to react to
        // changes in a model it already shows.
        host.shown->setProperty("items", QVariant::fromValue(&prompts));
        QVERIFY(one(host.shown, "queueEmpty")->isVisible());
        QCOMPARE(one(host.shown, "queueEmpty")->property("text").toString(),
                 QStringLiteral("Empty — send while working to queue"));
        QVERIFY(!one(host.shown, "panelClear")->isVisible());

        prompts.apply(queue(1));
        QTRY_VERIFY(one(host.shown, "panelClear")->isVisible());
        QVERIFY(!one(host.shown, "queueEmpty")->isVisible());

        prompts.apply(queue(3));
        QTRY_COMPARE(texts(host.shown, "queueRowPosition"), QStringList({"1.", "2.", "3."}));
        QSignalSpy sendNow(host.shown, SIGNAL(sendNowRequested(QString)));
        QSignalSpy remove(host.shown, SIGNAL(removeRequested(QString)));
        QSignalSpy clear(host.shown, SIGNAL(clearRequested()));
        // The last row is used for send and the first for remove, so a button that passed a fixed
        // row's id would fail one of the two checks.
        host.click(namedItems(host.shown, "queueRowSendNow").at(2));
        host.click(namedItems(host.shown, "queueRowRemove").at(0));
        host.click(one(host.shown, "panelClear"));
        QCOMPARE(sendNow.count(), 1);
        QCOMPARE(sendNow.at(0).at(0).toString(), QStringLiteral("q3"));
        QCOMPARE(remove.count(), 1);
        QCOMPARE(remove.at(0).at(0).toString(), QStringLiteral("q1"));
        QCOMPARE(clear.count(), 1);

        prompts.apply({queue(3)[1], queue(3)[2]});
        QTRY_COMPARE(texts(host.shown, "queueRowPosition"), QStringList({"1.", "2."}));
        // `canRemove` stays on, so the remove button must survive while the other two controls go:
        // the flags work independently.
        host.shown->setProperty("canSendNow", false);
        host.shown->setProperty("canClear", false);
        QVERIFY(!namedItems(host.shown, "queueRowSendNow").at(0)->isVisible());
        QVERIFY(namedItems(host.shown, "queueRowRemove").at(0)->isVisible());
        QVERIFY(!one(host.shown, "panelClear")->isVisible());
    }

    // A long queue makes only the chips or rows in view, at its start and at its end.
    void aLongQueueMakesOnlyThePromptsInView_data() {
        // The names are byte arrays because the lookup helpers take `const char*`; the test passes
        // their `constData()` straight on.
        QTest::addColumn<QByteArray>("component");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("preview");
        QTest::newRow("strip") << strip << QByteArray("queuePrompts") << QByteArray("queuedPreview");
        QTest::newRow("panel") << panel << QByteArray("queueRows") << QByteArray("queueRowPreview");
    }
    void aLongQueueMakesOnlyThePromptsInView() {
        QFETCH(QByteArray, component);
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, preview);
        QueuedPromptModel prompts;
        prompts.apply(queue(5000));
        Host host(component);
        QVERIFY(host.shown);
        host.shown->setProperty("items", QVariant::fromValue(&prompts));
        // `count` reports the length of the queue, not the number of chips or rows made, so it
        // reaches 5000 although few of them exist.
        QTRY_COMPARE(host.shown->property("count").toInt(), 5000);
        const auto shows = [&](const QString& number) {
            for (const QString& text : texts(host.shown, preview.constData())) {
                // The space after the number matters: without it, looking for "1" would also match
                // "Prompt number 10 with…" and "Prompt number 1000 with…".
                if (text.startsWith(QStringLiteral("Prompt number %1 ").arg(number))) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY(shows(QStringLiteral("1")));
        // Making an item for each prompt would give 5000 here. On failure the message prints the
        // number actually found.
        QVERIFY2(namedItems(host.shown, preview.constData()).size() <= 80,
                 qPrintable(QString::number(namedItems(host.shown, preview.constData()).size())));
        QVERIFY(QMetaObject::invokeMethod(one(host.shown, list.constData()), "positionViewAtEnd"));
        QTRY_VERIFY(shows(QStringLiteral("5000")));
        QVERIFY2(namedItems(host.shown, preview.constData()).size() <= 80,
                 qPrintable(QString::number(namedItems(host.shown, preview.constData()).size())));
    }

    // Tab and Shift+Tab walk a long queue's buttons row by row, scrolling each row they reach into
    // view, even after the list was scrolled away and back (which makes rows out of their order).
    void theKeyboardWalksALongQueueInOrder() {
        QueuedPromptModel prompts;
        prompts.apply(queue(400));
        Host host(panel);
        QVERIFY(host.shown);
        host.shown->setProperty("items", QVariant::fromValue(&prompts));
        QQuickItem* rows = one(host.shown, "queueRows");
        QTRY_VERIFY(!namedItems(host.shown, "queueRowSendNow").isEmpty());
        QVERIFY(QMetaObject::invokeMethod(rows, "positionViewAtEnd"));
        // Waiting for the list to leave the top, and below for its return to 0, makes sure it
        // really scrolled both ways before the walk begins.
        QTRY_VERIFY(rows->property("contentY").toReal() > 0);
        QVERIFY(QMetaObject::invokeMethod(rows, "positionViewAtBeginning"));
        QTRY_COMPARE(rows->property("contentY").toReal(), 0.0);
        // The focused button and its row's number, as "3. queueRowRemove".
        const auto focused = [&] {
            QQuickItem* item = host.view.activeFocusItem();
            QQuickItem* number = item ? one(item->parentItem(), "queueRowPosition") : nullptr;
            return number ? number->property("text").toString() + " " + item->objectName() : QString();
        };
        // Forty rows with two buttons make 80 stops, from "1. queueRowSendNow" at index 0 to "40.
        // queueRowRemove" at index 79. The queue has 400 prompts, so the walk ends well before the
        // last row.
        QStringList walk;
        for (int row = 1; row <= 40; ++row) {
            for (const char* button : {"queueRowSendNow", "queueRowRemove"}) {
                walk << QStringLiteral("%1. %2").arg(row).arg(QLatin1String(button));
            }
        }
        // The first row is found by its number, not by its place in the list of items, because
        // after scrolling the items need not be in row order.
        for (QQuickItem* sendNow : namedItems(host.shown, "queueRowSendNow")) {
            if (one(sendNow->parentItem(), "queueRowPosition")->property("text") == QStringLiteral("1.")) {
                sendNow->forceActiveFocus(Qt::TabFocusReason);
            }
        }
        QTRY_COMPARE(focused(), walk.first());
        for (qsizetype step = 1; step < walk.size(); ++step) {
            QTest::keyClick(&host.view, Qt::Key_Tab);
            // Each step waits for the focus to arrive before the next key is sent; a key sent too
            // early would start from the wrong button.
            QTRY_COMPARE(focused(), walk.at(step));
        }
        QVERIFY(rows->property("contentY").toReal() > 0);
        // Focus rests on index 79, so the way back starts at 78 and ends at 0. The index must be
        // signed, or `step >= 0` would never turn false.
        for (qsizetype step = walk.size() - 2; step >= 0; --step) {
            // Qt reports Shift+Tab as the separate key Backtab with the Shift modifier still set.
            QTest::keyClick(&host.view, Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_COMPARE(focused(), walk.at(step));
        }
        QVERIFY2(namedItems(host.shown, "queueRowPreview").size() <= 80,
                 qPrintable(QString::number(namedItems(host.shown, "queueRowPreview").size())));
    }

    // Both forms, and a preview given without a next prompt is never shown.
    void thePromptCompleteStripHasTwoForms_data() {
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("accessible");
        QTest::addColumn<bool>("showsPreview");
        const QString done = QStringLiteral("Prompt complete — ready for your next message");
        const QString next = QStringLiteral("Prompt complete — starting next queued prompt");
        // The four rows cover each combination of next prompt and preview text. Only the last,
        // with both, expects the preview to be visible.
        QTest::newRow("finished") << false << QString() << "Prompt complete"
                                  << "checkmark.circle.fill" << done << "Prompt complete" << false;
        QTest::newRow("finished with a preview")
            << false << "ignored"
            << "Prompt complete"
            << "checkmark.circle.fill" << done << "Prompt complete" << false;
        QTest::newRow("next without preview") << true << QString() << "Prompt complete · next"
                                              << "arrow.triangle.2.circlepath" << next
                                              << "Prompt complete, starting next queued prompt" << false;
        QTest::newRow("next with preview") << true << "Run the linter"
                                           << "Prompt complete · next"
                                           << "arrow.triangle.2.circlepath" << next
                                           << "Prompt complete, starting next queued prompt" << true;
    }
    void thePromptCompleteStripHasTwoForms() {
        QFETCH(bool, next);
        QFETCH(QString, preview);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(QString, tooltip);
        QFETCH(QString, accessible);
        QFETCH(bool, showsPreview);
        Host host("PromptCompleteStrip { id: shown; width: 600 }");
        QVERIFY(host.shown);
        host.shown->setProperty("hasNextInQueue", next);
        host.shown->setProperty("nextPreview", preview);
        QCOMPARE(one(host.shown, "promptCompleteTitle")->property("text").toString(), title);
        QCOMPARE(one(host.shown, "promptCompleteSymbol")->property("name").toString(), symbol);
        QCOMPARE(host.shown->property("tooltip").toString(), tooltip);
        QCOMPARE(one(host.shown, "promptCompletePreview")->isVisible(), showsPreview);
        QCOMPARE(accessibleName(host.shown), accessible);
    }

    // A long preview stays on one line, cut within 220 points; the strip does not grow past it.
    void aLongPreviewIsCutAt220() {
        // `hasNextInQueue` has to be on, since the preview is hidden without a next prompt.
        Host host("PromptCompleteStrip { id: shown; width: 700; hasNextInQueue: true }");
        QVERIFY(host.shown);
        // The phrase has 29 characters, so this text has 232 and the later one 870. Both are far
        // too long for the preview, and the capsule must come out equally wide for the two.
        host.shown->setProperty("nextPreview",
                                QString(QStringLiteral("Refactor the upload pipeline ")).repeated(8));
        QQuickItem* preview = one(host.shown, "promptCompletePreview");
        QCOMPARE(preview->width(), 220.0);
        QVERIFY(preview->property("truncated").toBool());
        QCOMPARE(preview->property("lineCount").toInt(), 1);
        const qreal capsule = one(host.shown, "promptCompleteCapsule")->width();
        host.shown->setProperty("nextPreview",
                                QString(QStringLiteral("Refactor the upload pipeline ")).repeated(30));
        QCOMPARE(one(host.shown, "promptCompleteCapsule")->width(), capsule);
        // Allows 200 beside the preview for the rest of the capsule. The limit of 420 is well
        // under the strip's 700, so a capsule that simply filled the strip would fail.
        QVERIFY(capsule < 220 + 200);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_activitystrips, ActivityStripsTest)
#include "tst_activitystrips.moc"
