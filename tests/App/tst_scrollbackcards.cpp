// The scrollback cards on the real views, over a scripted row model: rewinding a prompt, the waiting
// answer, the reasoning capsule, verb groups and tool cards.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "ExistingFiles.hpp"
#include "ScriptedScrollbackRows.hpp"

#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "Engine/Scrollback/Scrollback.hpp"
#include "Storage/SessionCacheModels.hpp"
#include "Support/Executor.hpp"
#include "UI/Session/ScrollbackCards/CardActions.hpp"
#include "UI/Session/ScrollbackCards/MarkPulse.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"

#include <QClipboard>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickView>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <memory>
#include <optional>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// The page that Shown loads. The list picks a delegate by the row's isGroup role: true gives a
// VerbGroupCard, false a ScrollbackCard. An index sent by a ScrollbackCard's rewindRequested is
// added to rewinds by assigning a new array, because an in-place push would not signal a change of
// the property. Cards built inside a VerbGroupCard have no handler here, so the list records
// rewinds of top-level prompts.
const char* const listPage = R"(
    import QtQuick
    import Qt.labs.qmlmodels
    import Kestrune.Session
    ListView {
        id: list
        required property var rows
        property var rewinds: []
        width: 640
        height: 900
        spacing: 8
        model: list.rows
        delegate: DelegateChooser {
            role: "isGroup"
            DelegateChoice {
                roleValue: true
                VerbGroupCard { width: list.width }
            }
            DelegateChoice {
                roleValue: false
                ScrollbackCard {
                    width: list.width
                    onRewindRequested: (index) => list.rewinds = list.rewinds.concat([index])
                }
            }
        }
    }
)";

// Sets id, kind and body and leaves the other fields at their defaults. A test that needs
// streaming, a collapsed state or an elapsed time sets it on the returned entry before handing it
// to the rows.
ScrollbackEntry entry(std::string id, ScrollbackEntryKind kind, std::string body = {}) {
    ScrollbackEntry made;
    made.id = std::move(id);
    made.kind = kind;
    made.body = std::move(body);
    return made;
}

// The name is stored even when it is the empty string, so toolName then holds an empty name rather
// than no name. A test that wants a missing name has to reset the field afterwards.
ScrollbackEntry tool(std::string id, std::string name, std::string status, std::string body = {}) {
    ScrollbackEntry made = entry(std::move(id), ScrollbackEntryKind::tool, std::move(body));
    made.toolName = std::move(name);
    made.status = std::move(status);
    return made;
}

// One window with the list page over scripted rows. A test calls show() once, then drives the page
// by clicks and by changes to rows, and reads the result back from the item tree, the page's
// rewinds or the row model.
struct Shown {
    explicit Shown(Enums::Appearance appearance = Enums::Appearance::Light) {
        app.model->setAppearance(appearance);
    }

    // Fills the rows before the page is created, so the list has its content from the start. A
    // false return means that the page did not load or the window was not exposed in time, which
    // is why callers wrap it in QVERIFY.
    bool show(const std::vector<ScrollbackEntry>& entries) {
        rows.setEntries(entries);
        return show();
    }
    bool show() {
        // The modules have to be known to the engine before setData, since the page's imports are
        // resolved when it is compiled.
        addViewModules(*view.engine());
        QQmlComponent component(view.engine());
        // The text comes from listPage. The address serves as the page's base and as its name in
        // error messages.
        component.setData(listPage, QUrl(QStringLiteral("qrc:/cards/List.qml")));
        // The page declares rows as required, so it must be given at creation: setting it on the
        // finished object would be too late and creation would fail.
        QObject* root = component.createWithInitialProperties(
            {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&rows)}});
        // A null root means a compile or creation error. The component's errors are printed here,
        // as the caller's QVERIFY would report nothing but false.
        if (!root) {
            qWarning() << component.errors();
            return false;
        }
        // Makes the created object the view's root, which rewinds() and the tests later reach
        // through rootObject(). The source address is empty because the page was not loaded from
        // one.
        view.setContent(QUrl(), &component, root);
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    // Items of the window by object name, popups included, in the order they are drawn.
    QList<QQuickItem*> named(const char* name) const {
        // The walk starts at the window's content item and not at the page's root, because open
        // popups are placed beside the page and not inside it.
        QList<QQuickItem*> found;
        collect(view.contentItem(), QString::fromLatin1(name), found);
        return found;
    }
    // Keeps the items that are effectively visible, so an item whose parent is hidden drops out
    // too. Tests use named() with a size of 0 when the item must not exist at all, and this one
    // when it may exist but must not be seen.
    QList<QQuickItem*> shown(const char* name) const {
        QList<QQuickItem*> visible;
        for (QQuickItem* item : named(name))
            if (item->isVisible())
                visible.append(item);
        return visible;
    }
    // Depth first, with an item placed ahead of its own descendants, and the search goes on below
    // a match. Tests that index the result, such as the second "bubble", depend on this order.
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == name)
                found.append(child);
            collect(child, name, found);
        }
    }
    // A click at the item's centre, or at `at` in its coordinates.
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton, std::optional<QPointF> at = {}) {
        // The point is in the item's own coordinates: an item 100 wide and 20 high is clicked at
        // (50, 10) unless the caller names another place.
        const QPointF point = at.value_or(QPointF(item->width() / 2, item->height() / 2));
        // The test library expects window coordinates, so the point is mapped to the scene and
        // rounded to whole pixels.
        QTest::mouseClick(&view, button, {}, item->mapToScene(point).toPoint());
    }
    // Whether the popup of a user card named `name` (its menu, its confirmation) is open, its
    // opening transition done.
    bool opened(const char* name) const {
        // A popup is a QObject and not an item, so named() cannot return it. It is looked for by
        // object name from two parents above the bubble. The answer is true when one of the cards
        // has such a popup open, without telling which card, and false when no bubble exists.
        for (QQuickItem* bubble : named("bubble"))
            if (QObject* popup =
                    bubble->parentItem()->parentItem()->findChild<QObject*>(QString::fromLatin1(name)))
                if (popup->property("opened").toBool())
                    return true;
        return false;
    }
    // The indexes of the rewinds requested so far, oldest first.
    QVariantList rewinds() const { return view.rootObject()->property("rewinds").toList(); }
    // Reads the fold state from the row model and not from the card, so it proves that a click
    // reached the state which outlives the delegate.
    bool expanded(int row) const { return rows.index(row).data(ExpandedRole).toBool(); }

    // The order of these three members matters. The view is declared last and so is destroyed
    // first, together with its page, while the rows its list reads and the app harness still
    // exist.
    AppHarness app;
    ScriptedScrollbackRows rows;
    QQuickView view;
};

// Reads the QML property by name, so it works for labels and text editors alike. An item without a
// text property yields an empty string.
QString text(QQuickItem* item) {
    return item->property("text").toString();
}

} // namespace

// Each slot builds its own window or engine, so rows and fold states do not leak from one test to
// the next. The clipboard and the default locale are shared by the process, so tests that depend
// on them set them first. QTRY checks are used where the page needs the event loop to catch up;
// plain checks demand the result at once.
class ScrollbackCardsTest : public QObject {
    Q_OBJECT

  private slots:
    // The index sent is the prompt's place among the prompts and not its row. The second prompt
    // sits in row 2, after the answer, yet the expected value is 1 because u1 counts as 0.
    void continueRewindsToTheCardsPromptOnceAndCancelDoesNothing() {
        Shown shown;
        QVERIFY(shown.show({entry("u1", ScrollbackEntryKind::user, "first"),
                            entry("a1", ScrollbackEntryKind::assistant, "answer"),
                            entry("u2", ScrollbackEntryKind::user, "second")}));
        const auto buttons = shown.shown("rewindButton");
        // Three rows but two buttons: the answer has none.
        QCOMPARE(buttons.size(), 2);

        shown.click(buttons[1]);
        QTRY_VERIFY(shown.opened("rewindConfirmation"));
        shown.click(shown.shown("confirmButton").first());
        // Waits until the confirmation has gone, so that the next click reaches the first card and
        // not the closing sheet.
        QTRY_COMPARE(shown.shown("confirmButton").size(), 0);
        QCOMPARE(shown.rewinds(), QVariantList{1});

        shown.click(buttons[0]);
        QTRY_VERIFY(shown.opened("rewindConfirmation"));
        shown.click(shown.shown("cancelButton").first());
        QTRY_COMPARE(shown.shown("cancelButton").size(), 0);
        // The list still holds the earlier value alone. Had "Cancel" requested the rewind, it
        // would read 1, 0.
        QCOMPARE(shown.rewinds(), QVariantList{1});
    }

    // The confirmation is a sheet of the design system with "Continue…" as its default: Return
    // continues, Escape cancels (real keys under an X server, key events offscreen).
    void returnContinuesTheRewindAndEscapeCancelsIt() {
        Shown shown;
        QVERIFY(shown.show({entry("u1", ScrollbackEntryKind::user, "first")}));
        if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
            // The keys from xdotool go to whichever window holds the X input focus, so the test
            // window has to take it before the first key is sent.
            QProcess::execute("xdotool", {"windowfocus", "--sync", QString::number(shown.view.winId())});
        }
        QVERIFY(QTest::qWaitForWindowActive(&shown.view));
        // Takes the key under both names, the one xdotool knows and Qt's own, and uses the one
        // that fits the platform.
        const auto press = [&](const char* name, Qt::Key key) {
            if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
                QCOMPARE(QProcess::execute("xdotool", {"key", "--clearmodifiers", name}), 0);
            } else {
                QTest::keyClick(&shown.view, key);
            }
        };
        QQuickItem* button = shown.shown("rewindButton").first();

        shown.click(button);
        QTRY_VERIFY(shown.opened("rewindConfirmation"));
        press("Escape", Qt::Key_Escape);
        QTRY_VERIFY(!shown.opened("rewindConfirmation"));
        // A closed sheet does not yet prove that nothing was requested. The wait gives a late
        // request time to arrive before the list is compared with an empty one.
        QTest::qWait(100);
        QCOMPARE(shown.rewinds(), QVariantList{});

        // Return on a focused "Cancel" presses it: the dialog's own Return is "Continue" only
        // while no button has the focus.
        shown.click(button);
        QTRY_VERIFY(shown.opened("rewindConfirmation"));
        // Moving the focus to "Cancel" is what changes the meaning of Return here. It is done
        // after the sheet has opened, because opening may itself move the focus.
        shown.shown("cancelButton").first()->forceActiveFocus(Qt::TabFocusReason);
        press("Return", Qt::Key_Return);
        QTRY_VERIFY(!shown.opened("rewindConfirmation"));
        QTest::qWait(100);
        QCOMPARE(shown.rewinds(), QVariantList{});

        shown.click(button);
        QTRY_VERIFY(shown.opened("rewindConfirmation"));
        press("Return", Qt::Key_Return);
        // The request may arrive after press() returns, since a key sent through the X server is
        // delivered by the event loop. The prompt is the first one, hence index 0.
        QTRY_COMPARE(shown.rewinds(), QVariantList{0});
        QTRY_VERIFY(!shown.opened("rewindConfirmation"));
    }

    // Shows one prompt at the top level and one as a member of a group, and compares their menus.
    // Copying is tried on the member, the rewind on the outer prompt.
    void theMenuCopiesThePromptAndOffersTheRewindOnlyOutsideGroups() {
        Shown shown;
        QVERIFY(shown.show({entry("u1", ScrollbackEntryKind::user, "copy me")}));
        // The group is built by hand because it holds a user entry. Its label is fixed text and
        // does not describe that member.
        VerbGroup group{.id = "vg:m1",
                        .members = {std::make_shared<const ScrollbackEntry>(
                            entry("m1", ScrollbackEntryKind::user, "inside"))},
                        .label = "Ran 1 tool"};
        shown.rows.appendGroup(group);
        // The group arrives as a new row in a list that is already shown, so its line appears
        // after the event loop has run. Once it is unfolded, there are two user texts: the outer
        // prompt's and the member's.
        QTRY_COMPARE(shown.named("groupLine").size(), 1);
        shown.click(shown.named("groupLine").first());
        QTRY_COMPARE(shown.named("userText").size(), 2);
        // The member's card: no rewind button, and a menu without the rewind.
        QCOMPARE(shown.shown("rewindButton").size(), 1);
        // Index 1 is the member's bubble, as the outer prompt comes first in the list.
        QQuickItem* member = shown.named("bubble")[1];
        // A known value on the clipboard makes sure that the later comparison sees this copy and
        // not something left by an earlier one.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        shown.click(member, Qt::RightButton);
        QTRY_VERIFY(shown.opened("userMenu"));
        QCOMPARE(shown.shown("rewindItem").size(), 0);
        shown.click(shown.shown("copyItem").first());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("inside"));
        // The first menu has to be gone before the second is opened, or opened("userMenu") could
        // be answered by the old one.
        QTRY_COMPARE(shown.shown("copyItem").size(), 0);

        shown.click(shown.named("bubble")[0], Qt::RightButton);
        QTRY_VERIFY(shown.opened("userMenu"));
        QCOMPARE(shown.shown("rewindItem").size(), 1);
        // The item's own signal: a click on a menu that has just closed another is not always
        // delivered offscreen.
        QMetaObject::invokeMethod(shown.shown("rewindItem").first(), "triggered");
        QTRY_VERIFY(shown.opened("rewindConfirmation"));
        shown.click(shown.shown("confirmButton").first());
        QTRY_COMPARE(shown.rewinds(), QVariantList{0});
    }

    // A right click on an answer offers "Copy", which takes the whole answer as written: its
    // markdown, its table and the line break that ends it.
    void theAnswersMenuCopiesTheWholeAnswer() {
        Shown shown;
        // The expected copy is this source text. Text taken from the rendered answer would lack
        // the asterisks, backticks and table bars.
        const std::string body = "Two steps:\n\n1. **Build** it\n2. Run `make test`\n\n| a | b |\n|---|---|\n"
                                 "| 1 | 2 |\n";
        QVERIFY(shown.show({entry("a1", ScrollbackEntryKind::assistant, body)}));
        QTRY_COMPARE(shown.shown("answer").size(), 1);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        shown.click(shown.shown("answer").first(), Qt::RightButton, QPointF(4, 4));
        QTRY_COMPARE(shown.shown("answerCopyItem").size(), 1);
        // The item can be visible before it is laid out, so its width is awaited as the sign that
        // the menu is ready.
        QTRY_VERIFY(shown.shown("answerCopyItem").first()->width() > 0);
        QMetaObject::invokeMethod(shown.shown("answerCopyItem").first(), "triggered");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(body));
    }

    // The same empty body gives two results: while it streams the waiting line stands in for it,
    // and once finished neither that line nor an answer is visible.
    void anEmptyAnswerWaitsWhileItStreamsAndShowsNothingOnceFinished() {
        Shown shown;
        ScrollbackEntry answer = entry("a1", ScrollbackEntryKind::assistant);
        answer.isStreaming = true;
        QVERIFY(shown.show({answer}));
        QCOMPARE(shown.shown("waiting").size(), 1);
        QCOMPARE(text(shown.named("waitingText").first()), QStringLiteral("Waiting for reply…"));

        answer.isStreaming = false;
        shown.rows.replaceEntry(answer);
        QTRY_COMPARE(shown.shown("waiting").size(), 0);
        QCOMPARE(shown.shown("answer").size(), 0);
    }

    // The answer's text reaches its document from the card's entry, not through a binding.
    void anAnswersDocumentFollowsItsRowAsItStreamsAndEnds() {
        Shown shown;
        ScrollbackEntry answer = entry("a1", ScrollbackEntryKind::assistant);
        answer.isStreaming = true;
        QVERIFY(shown.show({answer}));
        // Looks the document up afresh at each call, because the answer item may not exist while
        // the body is empty. It then returns null, which lets the polling check below go on
        // instead of failing.
        const auto document = [&]() -> MarkdownDocument* {
            const QList<QQuickItem*> answers = shown.named("answer");
            return answers.isEmpty() ? nullptr
                                     : qobject_cast<MarkdownDocument*>(
                                           answers.first()->property("document").value<QObject*>());
        };
        // The text grows twice while streaming. The last step brings more text and the end of the
        // stream in one replacement, so the document has to take both from a single change of the
        // row.
        const struct {
            std::string body;
            bool streaming;
        } steps[] = {{"The cache", true},
                     {"The cache keeps the newest cards.\n\n- one", true},
                     {"The cache keeps the newest cards.\n\n- one\n- two", false}};
        for (const auto& step : steps) {
            answer.body = step.body;
            answer.isStreaming = step.streaming;
            shown.rows.replaceEntry(answer);
            // The null test comes first, so source() is not called before the answer item exists.
            QTRY_VERIFY(document() && document()->source() == step.body);
            QCOMPARE(document()->streaming(), step.streaming);
            QCOMPARE(shown.shown("answer").size(), 1);
            QCOMPARE(shown.shown("waiting").size(), 0);
        }
    }

    void aCutCopyFromTheCacheSaysTheRestIsComing_data() {
        QTest::addColumn<QString>("whole");
        QTest::addColumn<bool>("cutByTheCache");
        // Joins numbered lines, so with a count of 2 the text ends in 0 and 1, each followed by a
        // line break. The number keeps the lines distinct.
        const auto lines = [](const char* line, int count) {
            QString text;
            for (int i = 0; i < count; ++i)
                text += QString::fromUtf8(line) + QString::number(i) + QLatin1Char('\n');
            return text;
        };
        // Far beyond what the cache keeps: 600 lines of 31 to 33 characters make 19,690, against
        // the 8000 that the last case expects back whole.
        QTest::newRow("a long answer") << lines("A line of the report, number ", 600) << true;
        // Here characters, UTF-16 units and UTF-8 bytes give different lengths, so the cut is also
        // tried on text where the unit of counting matters.
        QTest::newRow("a long answer of wide characters") << lines("Zeile ✓ Größe 🙂 ", 700) << true;
        // The text ends in its own ellipsis, so the ending alone must not be taken as the sign of
        // a cut copy.
        QTest::newRow("a short answer ending in an ellipsis") << QStringLiteral("To be continued…") << false;
        // The boundary itself: exactly 8000 characters come back uncut.
        QTest::newRow("an answer as long as the cache keeps") << QString(8000, QLatin1Char('a')) << false;
    }
    // The answer as the local cache gives it back: its start and "Loading the rest…" when the cache
    // cut it, until the session's history brings it whole.
    void aCutCopyFromTheCacheSaysTheRestIsComing() {
        QFETCH(QString, whole);
        QFETCH(bool, cutByTheCache);
        Shown shown;
        const ScrollbackEntry answer = entry("a1", ScrollbackEntryKind::assistant, whole.toStdString());
        // Sends the entry through the cache's model and back, so the cut under test is the one the
        // cache really makes.
        const std::optional<ScrollbackEntry> cached = SDScrollbackEntry("s1", 0, answer).scrollbackEntry();
        QVERIFY(cached);
        // Checks the premise before the page is shown: the body differs from the original exactly
        // in the cases marked as cut.
        QCOMPARE(cached->body != answer.body, cutByTheCache);
        QVERIFY(shown.show({*cached}));
        QTRY_COMPARE(shown.shown("restComing").size(), cutByTheCache ? 1 : 0);
        QCOMPARE(shown.shown("answer").size(), 1);
        if (cutByTheCache)
            QCOMPARE(text(shown.named("waitingText").first()), QStringLiteral("Loading the rest…"));

        // Stands for the session's history arriving: the whole entry replaces the cached one under
        // the same id, and the notice must go while the answer stays.
        shown.rows.replaceEntry(answer);
        QTRY_COMPARE(shown.shown("restComing").size(), 0);
        QCOMPARE(shown.shown("answer").size(), 1);
    }

    // The pinned prompt tells its time as the prompt's bubble does, in the locale's digits and words.
    void thePinnedPromptTellsTheTimeAsTheBubbleDoes() {
        const QLocale before;
        // The default locale belongs to the whole process. The guard puts it back even when a
        // failed check leaves the test early.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        // An evening hour, so that 12-hour and 24-hour clocks give different texts: 8:37 PM
        // against 20:37.
        const QDateTime evening(QDate(2026, 3, 1), QTime(20, 37));
        for (const char* name : {"ar_EG", "en_US", "de_DE"}) {
            // Set before the engine and the header are created, so that whatever reads the default
            // locale while they are built already gets this one.
            QLocale::setDefault(QLocale(QString::fromLatin1(name)));
            AppHarness app;
            QQmlEngine engine;
            addViewModules(engine);
            QQmlComponent component(&engine);
            component.setData(R"(
                import QtQuick
                import Kestrune.Session
                StickyActivePromptHeader { width: 600; text: "Run the tests" }
            )",
                              QUrl(QStringLiteral("qrc:/cards/Pinned.qml")));
            std::unique_ptr<QObject> root(component.create());
            QVERIFY2(root, qPrintable(component.errorString()));
            root->setProperty("timestamp", evening);
            auto* time = root->findChild<QObject*>(QStringLiteral("pinnedPromptTime"));
            QVERIFY(time);
            // The expected text is computed by CardActions::shortTime under the same locale and
            // not spelled out, so the check is that the two agree.
            QCOMPARE(time->property("text").toString(), CardActions::shortTime(evening));
        }
    }

    // A prompt's time alone reads as today's: one from another day carries its date too.
    void aPromptFromAnotherDayCarriesItsDate() {
        const QLocale before;
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        // A fixed present moment keeps the cases independent of the day the test runs.
        const QDateTime now(QDate(2026, 3, 2), QTime(9, 0));
        // The date is decided by calendar day and not by hours passed. 1 March 9:33 is less than
        // 24 hours before 2 March 9:00 and still carries its date, while midnight of 2 March does
        // not. The same day and month of 2025 and the following day carry theirs too.
        const struct {
            QDateTime moment;
            QString shown;
        } cases[] = {
            {QDateTime(QDate(2026, 3, 2), QTime(8, 59)), QStringLiteral("8:59 AM")},
            {QDateTime(QDate(2026, 3, 2), QTime(0, 0)), QStringLiteral("12:00 AM")},
            {QDateTime(QDate(2026, 3, 1), QTime(9, 33)), QStringLiteral("3/1/26 9:33 AM")},
            {QDateTime(QDate(2025, 3, 2), QTime(9, 0)), QStringLiteral("3/2/25 9:00 AM")},
            {QDateTime(QDate(2026, 3, 3), QTime(9, 0)), QStringLiteral("3/3/26 9:00 AM")},
        };
        for (const auto& c : cases)
            QCOMPARE(CardActions::shortTimeAsOf(c.moment, now), c.shown);
        // An invalid moment gives an empty text and not a made-up time.
        QCOMPARE(CardActions::shortTimeAsOf(QDateTime(), now), QString());
        // shortTime measures against the real clock, so it is checked with a moment relative to
        // now, and just the leading date is compared.
        const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
        QVERIFY(CardActions::shortTime(yesterday).startsWith(
            QLocale().toString(yesterday.date(), QLocale::ShortFormat)));
    }

    // A card's entry follows the body of the row it is handed, and only of that row, once the list
    // hands the card another.
    void anEntryFollowsTheBodyOfItsCurrentRow() {
        AppHarness app;
        QQmlEngine engine;
        addViewModules(engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Kestrune.Session
            Item {
                property QtObject first: QtObject { property string body: "first" }
                property QtObject second: QtObject { property string body: "" }
                property CardEntry entry: CardEntry { row: null }
            })",
                          QUrl(QStringLiteral("qrc:/cards/Rows.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto* entry = root->property("entry").value<QObject*>();
        QObject* first = root->property("first").value<QObject*>();
        QObject* second = root->property("second").value<QObject*>();
        // Reads the property anew at each call. The checks below do not wait, so the entry has to
        // follow its row synchronously.
        const auto body = [&] { return entry->property("body").toString(); };

        entry->setProperty("row", QVariant::fromValue(first));
        QCOMPARE(body(), QStringLiteral("first"));
        // The row object stays the same and its text changes in place, so the entry has to listen
        // to the row and not merely read it once.
        first->setProperty("body", QStringLiteral("first, grown"));
        QCOMPARE(body(), QStringLiteral("first, grown"));
        QVERIFY(entry->property("hasBody").toBool());

        // The new row has an empty body, so both the text and hasBody must fall back. A value kept
        // from the first row would show here.
        entry->setProperty("row", QVariant::fromValue(second));
        QCOMPARE(body(), QString());
        QVERIFY(!entry->property("hasBody").toBool());
        // The first row is no longer the entry's. If the entry still listened to it, this text
        // would appear in a card that shows another row.
        first->setProperty("body", QStringLiteral("not shown"));
        QCOMPARE(body(), QString());
        second->setProperty("body", QStringLiteral("second"));
        QCOMPARE(body(), QStringLiteral("second"));
    }

    void theCapsuleTitleAndOpacitiesFollowStreamingAndScheme_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("fill");
        QTest::addColumn<double>("border");
        QTest::addColumn<double>("shadow");
        QTest::addColumn<double>("radius");
        // The fill and border are stronger while streaming: in the dark scheme the fill is 0.28
        // against 0.14 once finished. The shadow exists while streaming alone, so both finished
        // rows expect 0 for its opacity and its radius.
        QTest::newRow("streaming, dark") << true << true << "Thinking…" << 0.28 << 0.45 << 0.28 << 10.0;
        QTest::newRow("streaming, light") << false << true << "Thinking…" << 0.16 << 0.32 << 0.12 << 10.0;
        QTest::newRow("finished, dark") << true << false << "Thought for 3.2s" << 0.14 << 0.22 << 0.0 << 0.0;
        QTest::newRow("finished, light")
            << false << false << "Thought for 3.2s" << 0.10 << 0.16 << 0.0 << 0.0;
    }
    void theCapsuleTitleAndOpacitiesFollowStreamingAndScheme() {
        QFETCH(bool, dark);
        QFETCH(bool, streaming);
        QFETCH(QString, title);
        Shown shown(dark ? Enums::Appearance::Dark : Enums::Appearance::Light);
        ScrollbackEntry thinking = entry("t1", ScrollbackEntryKind::thinking, "Let me look.");
        thinking.isStreaming = streaming;
        // The time is set in the streaming cases too, where the title must still read "Thinking…".
        // Once finished, 3240 ms is shown with one decimal as 3.2s.
        thinking.elapsedMs = 3240;
        QVERIFY(shown.show({thinking, entry("u1", ScrollbackEntryKind::user, "next")}));
        QQuickItem* capsule = shown.named("capsule").first();
        QCOMPARE(text(shown.named("thinkingTitle").first()), title);
        // QTEST compares with the named column of the current data row, which is why these four
        // columns are not fetched above.
        QTEST(capsule->property("fillOpacity").toDouble(), "fill");
        QTEST(capsule->property("borderOpacity").toDouble(), "border");
        QTEST(capsule->property("shadowOpacity").toDouble(), "shadow");
        QTEST(capsule->property("shadowRadius").toDouble(), "radius");
        // The dot and the chevron exclude each other: the dot marks reasoning in progress, the
        // chevron a finished capsule.
        QCOMPARE(shown.shown("thinkingDot").size(), streaming ? 1 : 0);
        QCOMPARE(shown.shown("thinkingChevron").size(), streaming ? 0 : 1);
    }

    void reasoningFoldsWhenCollapsedAfterStreamingAndItsDotStopsBlinking() {
        Shown shown;
        ScrollbackEntry thinking = entry("t1", ScrollbackEntryKind::thinking, "Let me look.");
        thinking.isStreaming = true;
        QVERIFY(shown.show({thinking}));
        // The ticker is looked up by engine, so this is the instance that the cards in this window
        // use.
        BlinkTicker* ticker = BlinkTicker::of(shown.view.engine());
        QVERIFY(shown.expanded(0));
        QCOMPARE(shown.shown("reasoning").size(), 1);
        QVERIFY(ticker->isRunning(BlinkTicker::Pace::thinking));

        thinking.isStreaming = false;
        thinking.isCollapsed = true;
        shown.rows.replaceEntry(thinking);
        QTRY_VERIFY(!shown.expanded(0));
        // No elapsed time was set on the entry, so the title carries no duration.
        QCOMPARE(text(shown.named("thinkingTitle").first()), QStringLiteral("Thought"));
        QVERIFY(!ticker->isRunning(BlinkTicker::Pace::thinking));
        // Counts with named() and not shown(): folding has to remove the reasoning item
        // altogether, not just hide it.
        QTRY_COMPARE(shown.named("reasoning").size(), 0);
    }

    void aClickOnAFinishedCapsuleWithReasoningUnfoldsIt() {
        Shown shown;
        ScrollbackEntry thinking =
            entry("t1", ScrollbackEntryKind::thinking, "Both changes touch one model.");
        // 125,000 ms is 125 seconds, which the title splits into 2 minutes and 5 seconds.
        thinking.elapsedMs = 125'000;
        QVERIFY(shown.show({thinking, entry("u1", ScrollbackEntryKind::user, "next")}));
        QCOMPARE(text(shown.named("thinkingTitle").first()), QStringLiteral("Thought for 2m 5s"));
        QQuickItem* capsule = shown.named("capsule").first();
        QVERIFY(capsule->height() > 0);
        // A finished capsule starts folded and its reasoning has not been created yet, so the item
        // found after the click is the click's own doing.
        QCOMPARE(shown.named("reasoning").size(), 0);
        shown.click(shown.named("capsuleButton").first());
        QTRY_COMPARE(shown.shown("reasoning").size(), 1);
        QVERIFY(shown.expanded(0));
    }

    void unfoldingAGroupShowsItsMembersAndFoldingHidesThem() {
        Shown shown;
        ScrollbackEntry grep = tool("g1", "grep", "done", R"({"pattern":"TODO"})");
        grep.isCollapsed = true;
        QVERIFY(shown.show({tool("r1", "read_file", "done", R"({"target_file":"/home/me/app/README.md"})"),
                            tool("r2", "read_file", "done"), grep}));
        // The three calls fold into a single row. The label counts them by kind: two read_file
        // calls and one grep give "Read 2 files, Searched 1 pattern".
        QCOMPARE(shown.rows.rowCount(), 1);
        QCOMPARE(text(shown.named("groupLabel").first()), QStringLiteral("Read 2 files, Searched 1 pattern"));
        QCOMPARE(shown.shown("groupFailed").size(), 0);
        // A folded group does not create its members' cards, so not even hidden headlines are
        // found.
        QCOMPARE(shown.named("toolHeadline").size(), 0);

        shown.click(shown.named("groupLine").first());
        QTRY_COMPARE(shown.shown("toolHeadline").size(), 3);
        QVERIFY(shown.expanded(0));
        const auto headlines = shown.shown("toolHeadline");
        QCOMPARE(text(headlines[0]), QStringLiteral("Read"));
        QCOMPARE(text(headlines[2]), QStringLiteral("Searched"));
        // The summary is the file name from the target_file argument: /home/me/app/README.md is
        // shown as README.md.
        QCOMPARE(text(shown.shown("toolSummary")[0]), QStringLiteral("README.md"));

        // Folded by its row, as a re-created delegate would find it.
        shown.rows.setData(shown.rows.index(0), false, ExpandedRole);
        QTRY_COMPARE(shown.shown("toolHeadline").size(), 0);
    }

    void aFailedGroupSaysSoInRedWithAStillMark() {
        Shown shown;
        ScrollbackEntry failed = tool("r1", "read_file", "failed");
        failed.isCollapsed = true;
        QVERIFY(shown.show({failed}));
        QCOMPARE(shown.shown("groupFailed").size(), 1);
        QCOMPARE(text(shown.named("groupFailed").first()), QStringLiteral("· failed"));
        QQuickItem* label = shown.named("groupLabel").first();
        // The label's colour is taken as the reference and the mark must have the same one, so the
        // test does not fix a particular shade.
        const QColor red = label->property("color").value<QColor>();
        QCOMPARE(shown.named("groupMark").first()->property("colour").value<QColor>(), red);
        // No card asks for the status pace, which is what keeps the mark still.
        QVERIFY(!BlinkTicker::of(shown.view.engine())->isRunning(BlinkTicker::Pace::status));
    }

    void aToolCardUnfoldsItsBodyAsACodeBlock() {
        Shown shown;
        // The argument, a line with a dash, then the output. The summary shows the argument alone,
        // while the code block shows the whole body with the dash line.
        const std::string body = "ls -la\n\u2014\ntotal 0";
        QVERIFY(shown.show({tool("c1", "run_terminal_command", "done", body)}));
        QCOMPARE(text(shown.named("toolHeadline").first()), QStringLiteral("Ran"));
        QCOMPARE(text(shown.named("toolSummary").first()), QStringLiteral("ls -la"));
        QCOMPARE(shown.named("codeBody").size(), 0);

        shown.click(shown.named("toolLine").first());
        QTRY_COMPARE(shown.named("codeBody").size(), 1);
        QCOMPARE(text(shown.named("codeBody").first()), QString::fromStdString(body));
        QVERIFY(shown.expanded(0));
    }

    void anEmptyToolNameIsOneAndOnlyAMissingOneFallsBackToTheTitle() {
        Shown shown;
        // The title stands in for a missing name only; an empty name is the nameless call's "Ran".
        ScrollbackEntry missingName = tool("c1", "", "done");
        // tool() has stored an empty name, so the field is cleared to make the name truly missing.
        // Both entries carry the same title, which leaves the state of the name as the one thing
        // that tells them apart.
        missingName.toolName.reset();
        missingName.title = "Thread_Dump";
        ScrollbackEntry emptyName = tool("c2", "", "done");
        emptyName.title = "Thread_Dump";
        // The run folds into a group: it is unfolded to show its cards.
        QVERIFY(shown.show({missingName, emptyName}));
        for (QQuickItem* group : shown.named("groupLine"))
            shown.click(group);
        QTRY_COMPARE(shown.shown("toolHeadline").size(), 2);
        const QList<QQuickItem*> headlines = shown.shown("toolHeadline");
        QCOMPARE(text(headlines.at(0)), QStringLiteral("Thread_Dump"));
        QCOMPARE(text(headlines.at(1)), QStringLiteral("Ran"));
    }

    void outputThatIsOneAddressOrPathUnfoldsAsTheCardThatOpensIt() {
        // A folder that really exists, because a path has to be present on disk to be offered as a
        // card.
        const QString project = QFileInfo(testkit::existingFile("project/README")).path();
        Shown shown;
        // Commands fold into no group, so each shows its own card.
        QVERIFY(shown.show({tool("c1", "run_terminal_command", "done", "  https://example.com/docs/start\n"),
                            tool("c2", "run_terminal_command", "done", project.toStdString()),
                            tool("c3", "run_terminal_command", "done", project.toStdString() + "\n/tmp")}));
        // Unfolds the three cards. The first two become link cards, the address without its
        // surrounding spaces and line break. The third holds two lines and so remains a code
        // block.
        for (QQuickItem* line : shown.named("toolLine"))
            shown.click(line);
        QTRY_COMPARE(shown.named("linkCard").size(), 2);
        QCOMPARE(text(shown.named("linkText").at(0)), QStringLiteral("https://example.com/docs/start"));
        QCOMPARE(text(shown.named("linkText").at(1)), project);
        QCOMPARE(shown.named("codeBody").size(), 1);
    }

    // The card as the engine writes it for a finished call (its arguments, a "—" line, its output): the
    // output alone decides whether an "Open" card stands in for the text.
    void theOpenCardJudgesTheOutputOfTheBodyTheEngineWrites_data() {
        // An empty link together with a false document means that the text itself must be shown.
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("document");
        const QString folder = QFileInfo(testkit::existingFile("report.pdf", "%PDF-1.4\n")).path();
        const QString report = testkit::existingFile("report.pdf");
        // The output ends in a line break, as pwd writes it, but the expected link does not.
        QTest::newRow("a folder") << R"({"command":"pwd"})" << folder + "\n" << folder << false;
        QTest::newRow("an address") << R"({"command":"echo"})"
                                    << "https://example.com/docs"
                                    << "https://example.com/docs" << false;
        QTest::newRow("no arguments") << "{}" << folder << folder << false;
        QTest::newRow("a document") << R"({"command":"make report"})" << report << "" << true;
        // The output begins with the path of an existing file, yet as a whole it is not a path, so
        // no card may stand in for it.
        QTest::newRow("a search hit") << R"({"command":"grep -rn hello ."})" << report + ":1:hello notes"
                                      << "" << false;
        // It looks like a path, but nothing exists there, so it stays text.
        QTest::newRow("a folder that is not there") << R"({"command":"pwd"})"
                                                    << "/nonexistent/project"
                                                    << "" << false;
        QTest::newRow("two paths") << R"({"command":"ls"})"
                                   << "/tmp/a\n/tmp/b"
                                   << "" << false;
        // The path stands in the arguments and the output is empty. Judging the whole body instead
        // of the output would wrongly offer a card here.
        QTest::newRow("an argument that is a path, no output") << R"({"command":"/usr/bin/true"})"
                                                               << ""
                                                               << "" << false;
    }
    void theOpenCardJudgesTheOutputOfTheBodyTheEngineWrites() {
        QFETCH(QString, arguments);
        QFETCH(QString, output);
        QFETCH(QString, link);
        QFETCH(bool, document);
        Shown shown;
        const std::string body = toolCardBody(arguments.toStdString(), output.toStdString());
        QVERIFY(shown.show({tool("c1", "run_terminal_command", "done", body)}));
        shown.click(shown.named("toolLine").first());
        QTRY_VERIFY(shown.expanded(0));
        // Exactly one of the three forms is expected per case. For "a folder" the counts are 1, 0
        // and 0, for "a document" 0, 1 and 0, and for "two paths" 0, 0 and 1.
        QCOMPARE(shown.named("linkCard").size(), link.isEmpty() ? 0 : 1);
        if (!link.isEmpty())
            QCOMPARE(text(shown.named("linkText").first()), link);
        QCOMPARE(shown.named("documentCard").size(), document ? 1 : 0);
        QCOMPARE(shown.named("codeBody").size(), link.isEmpty() && !document ? 1 : 0);
    }

    // A long tool name ends in "…" at the card's edge; a failure's sentence wraps in its block.
    void aLongHeadlineElidesAndAFailureWraps() {
        Shown shown;
        // Running, so that no group folds it away.
        ScrollbackEntry named =
            tool("c1", "a_tool_from_a_plugin_whose_name_goes_on_and_on_and_on_past_any_card", "running");
        named.isStreaming = true;
        const std::string interrupted =
            "Interrupted: the program stopped before this tool call finished, so it may have run. Check its "
            "effects before running it again.";
        ScrollbackEntry failed =
            tool("c2", "run_terminal_command", "error", toolCardBody(R"({"command":"make"})", interrupted));
        QVERIFY(shown.show({named, failed}));
        // The page starts 640 wide and the cards take their width from the list, so halving it
        // makes the cards lay out again.
        shown.view.rootObject()->setWidth(320);
        QTRY_COMPARE(shown.named("toolHeadline").size(), 2);
        QQuickItem* headline = shown.named("toolHeadline").first();
        QVERIFY(headline->property("truncated").toBool());
        // The right edge is measured in the scene, so the indent of the headline inside its card
        // counts as well.
        QVERIFY(headline->mapToScene(QPointF(headline->width(), 0)).x() <= 320);

        // A failed call starts unfolded.
        QTRY_COMPARE(shown.named("codeBody").size(), 1);
        QQuickItem* body = shown.named("codeBody").first();
        // lineCount includes lines made by wrapping. The arguments, the dash line and the sentence
        // would give 3 if none wrapped, so more than 3 shows that the sentence did.
        QVERIFY2(body->property("lineCount").toInt() > 3,
                 qPrintable(QString::number(body->property("lineCount").toInt())));
        QVERIFY(body->width() <= 320);
    }

    // The output's addresses are linked on the app's workers: the body is plain text until they ran.
    void toolOutputIsLinkedOnTheWorkers() {
        Shown shown;
        // Both executors hold their tasks until runPending is called, which lets the test look at
        // the card between showing it and linking it.
        auto main = std::make_shared<ManualExecutor>();
        auto workers = std::make_shared<ManualExecutor>();
        // Attached before show(), so that the cards find these executors when the page is created.
        ViewServices::attach(*shown.view.engine(), {main, workers}, std::make_shared<VirtualClock>(),
                             ZoriPaths(shown.app.home.root() / "zori", shown.app.home.root() / "support"));
        QVERIFY(shown.show(
            {tool("c1", "run_terminal_command", "done", "fetched https://example.com/a\nand more")}));
        QCOMPARE(shown.named("toolLine").size(), 1);
        shown.click(shown.named("toolLine").first());
        QTRY_COMPARE(shown.named("codeBody").size(), 1);
        QTextDocument* document = shown.named("codeBody")
                                      .first()
                                      ->property("textDocument")
                                      .value<QQuickTextDocument*>()
                                      ->textDocument();
        // Walks the text fragments of the document's blocks and looks for one formatted as a link.
        // The plain text cannot tell, as it reads the same before and after linking.
        const auto linked = [&] {
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                for (auto it = block.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().isAnchor())
                        return true;
            return false;
        };
        QCOMPARE(document->toPlainText(), QStringLiteral("fetched https://example.com/a\nand more"));
        QVERIFY(!linked());
        // More than zero tasks shows that the linking was handed to the workers and not done on
        // the main executor.
        QVERIFY(workers->runPending() > 0);
        // Runs both executors until a round finds nothing in either, since a finished worker task
        // may queue its result on the main one. The sum makes sure that both are run in each
        // round.
        while (workers->runPending() + main->runPending() > 0) {
        }
        QVERIFY(linked());
    }

    void aRunningToolPulsesOnlyWhileItIsShown() {
        Shown shown;
        ScrollbackEntry running = tool("c1", "grep", "running");
        running.isStreaming = true;
        QVERIFY(shown.show({running}));
        BlinkTicker* ticker = BlinkTicker::of(shown.view.engine());
        QVERIFY(ticker->isRunning(BlinkTicker::Pace::status));
        // Hiding the root hides the card inside it without changing its row. The pulse must stop
        // at once and start again when the root is shown, so none of these checks wait.
        shown.view.rootObject()->setVisible(false);
        QVERIFY(!ticker->isRunning(BlinkTicker::Pace::status));
        shown.view.rootObject()->setVisible(true);
        QVERIFY(ticker->isRunning(BlinkTicker::Pace::status));
        // Now the call itself ends while its card stays visible, the other way for the pulse to
        // stop.
        running.isStreaming = false;
        running.status = "done";
        shown.rows.replaceEntry(running);
        QVERIFY(!ticker->isRunning(BlinkTicker::Pace::status));
    }
};

// The test class with its Q_OBJECT is defined in this source file and not in a header, so the
// generated moc code has to be included below, after the class.
KESTRUNE_APP_TEST_MAIN(tst_scrollbackcards, ScrollbackCardsTest)
#include "tst_scrollbackcards.moc"
