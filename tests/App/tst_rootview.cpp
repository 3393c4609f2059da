// The window root drawn with the real views over a recording stand-in for its operations (the app
// model of a temporary home behind the other views): the detail column, the start-up card and
// error, the sheets as dialogs, the inspector toggle and the agent-mode key.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "RootFake.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "Support/Clock.hpp"
#include "UI/Shell/RootViewModel.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;
using Sheet = RootViewModel::Sheet;

namespace {

// The root in a window of its own, with a composer stand-in (a text area) and a popup and a menu of
// the window, and a second window, for the key tests.
constexpr auto windowQml = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shell
ApplicationWindow {
    id: window
    required property QtObject stand
    width: 1100; height: 760; visible: true
    title: "Root"
    RootView { objectName: "root"; anchors.fill: parent; app: window.stand }
    TextArea {
        objectName: "composer"
        x: 700; y: 600; width: 300; height: 80
        text: "draft"
    }
    Popup {
        objectName: "popup"
        x: 400; y: 200; width: 240; height: 120
        Column {
            TextField { objectName: "popupFirst"; width: 200 }
            TextField { objectName: "popupSecond"; width: 200 }
        }
    }
    Menu {
        objectName: "menu"
        MenuItem { text: "One" }
        MenuItem { text: "Two" }
    }
    Window { objectName: "otherWindow"; width: 300; height: 200; title: "Other" }
}
)";

struct Window {
    AppHarness app;
    RootFake fake;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    QQuickItem* root = nullptr;
    RootViewModel* model = nullptr;

    Window() {
        // Selecting nothing before the QML is loaded makes each window begin on the welcome
        // screen.
        fake.select({});
        addViewModules(engine);
        // `stand` is a required property of the window, so it has to be given before loading;
        // without it the root object would not be created.
        engine.setInitialProperties({{"stand", QVariant::fromValue<QObject*>(&fake)}});
        engine.loadData(windowQml, QUrl("qrc:/test/Root.qml"));
        // rootObjects() is empty after a failed load, and value(0) then gives null instead of
        // reading past the end.
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (window) {
            root = window->findChild<QQuickItem*>("root");
            model = root->property("model").value<RootViewModel*>();
        }
    }
    // Looks once and returns at once, with null for an absent object or one of another type. The
    // window must have loaded. Popups and dialogs are not items, so the default type does not find
    // them; dialog() does.
    template <class T = QQuickItem> T* find(const char* name) const { return window->findChild<T*>(name); }
    // The sheets' dialogs are built after the window's first frame.
    QObject* dialog(const char* name) const {
        // A dialog that never comes is a null here, which the caller's check reports.
        (void)QTest::qWaitFor([&] { return window->findChild<QObject*>(name) != nullptr; });
        return window->findChild<QObject*>(name);
    }
    // Because dialog() waits for a missing object, asking this of a dialog that is never made
    // takes the whole wait, five seconds by default. Tests that expect a dialog to be absent call
    // findChild directly instead. The answer is also true while the dialog is still opening or
    // closing.
    bool isOpen(const char* name) const {
        const QObject* shown = dialog(name);
        return shown && shown->property("visible").toBool();
    }
};

// Stands in for the desktop's application of one scheme: records what it is asked to open.
class SchemeRecorder : public QObject {
    Q_OBJECT

  public:
    // From here QDesktopServices::openUrl passes URLs of this scheme to record(), which is found
    // by its name through the meta-object and therefore has to stay a slot taking one QUrl.
    explicit SchemeRecorder(QString scheme) : scheme_(std::move(scheme)) {
        QDesktopServices::setUrlHandler(scheme_, this, "record");
    }
    // The handler table belongs to the whole process, so the entry is taken back before a later
    // test could meet it.
    ~SchemeRecorder() override { QDesktopServices::unsetUrlHandler(scheme_); }
    QList<QUrl> opened;

  public slots:
    void record(const QUrl& url) { opened.append(url); }

  private:
    // Kept because the destructor needs the same scheme to unregister.
    QString scheme_;
};

// The address a link confirmation names, as its box shows it.
QString shownAddress(QObject* dialog) {
    // The box is looked up by its object name beneath the dialog's content item. A missing box
    // gives an empty string, so the caller's comparison fails with both values printed.
    QQuickItem* box =
        findItem(dialog->property("contentItem").value<QQuickItem*>(), QStringLiteral("boxText"));
    return box ? box->property("text").toString() : QString();
}

// Maps a sheet to the object name of its dialog. There is no default case, so a compiler can warn
// when a new sheet is not handled; NoSheet gives an empty name.
const char* dialogName(Sheet sheet) {
    switch (sheet) {
    case Sheet::Permission:
        return "permissionSheetDialog";
    case Sheet::AskUser:
        return "askUserSheetDialog";
    case Sheet::TerminalTools:
        return "terminalToolsSheetDialog";
    case Sheet::Auth:
        return "authSheetDialog";
    case Sheet::WorkspaceAccess:
        return "workspaceAccessSheetDialog";
    case Sheet::Credits:
        return "creditsSheetDialog";
    case Sheet::Rewind:
        return "rewindSheetDialog";
    case Sheet::Extensions:
        return "extensionsSheetDialog";
    case Sheet::Workflows:
        return "workflowsSheetDialog";
    case Sheet::NoSheet:
        break;
    }
    return "";
}

// Tells apart the two ways a sheet is asked for: prompts carry a request id and are set with
// setPending(), while the others are switched on and off with setFlag().
bool isPrompt(SheetKind kind) {
    return kind == SheetKind::permission || kind == SheetKind::askUser || kind == SheetKind::terminalTools;
}

// The dialog has to exist already, since its pointer is used without a check. Callers wait for
// isOpen() first. The result is the sheet built inside the dialog, not the dialog itself.
QObject* sheetItem(const Window& w, Sheet sheet) {
    return w.dialog(dialogName(sheet))->property("sheetItem").value<QObject*>();
}

} // namespace

Q_DECLARE_METATYPE(kestrune::SheetKind)

class RootViewTest : public QObject {
    Q_OBJECT

  private slots:
    // The four rows are every pairing of the two inputs: the banner follows demo mode alone, and
    // the detail view follows the selection alone.
    void theDetailColumnAndTheBanner_data() {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<QString>("detail");
        QTest::newRow("welcome") << false << "" << false << "welcomeDetail";
        QTest::newRow("demo welcome") << true << "" << true << "welcomeDetail";
        QTest::newRow("session") << false << "s1" << false << "shownSession";
        QTest::newRow("demo session") << true << "s1" << true << "shownSession";
    }
    void theDetailColumnAndTheBanner() {
        QFETCH(bool, demo);
        QFETCH(QString, selected);
        QFETCH(bool, banner);
        QFETCH(QString, detail);
        Window w;
        QVERIFY(w.window);
        w.fake.setDemo(demo);
        w.fake.select(selected);
        auto* slot = w.find("demoBannerSlot");
        QTRY_COMPARE(slot->isVisible(), banner);
        // A slot without a banner must give up its height as well as being hidden, otherwise it
        // would leave a gap above the detail view.
        QTRY_COMPARE(slot->height() > 40, banner);
        // The temporary byte array lives until the end of the whole expression, so the pointer
        // taken from it is still valid inside find().
        QVERIFY(w.find(detail.toUtf8().constData())->isVisible());
        QCOMPARE(w.find("welcomeDetail")->isVisible(), selected.isEmpty());
        // The sidebar's column keeps to 220…420, ideally 320 (once the split has its width).
        auto* sidebar = w.find("dashboardSidebar");
        QTRY_COMPARE(sidebar->width(), 320.0);
    }

    // The window's first frame waits for neither: the shown session and the inspector column are
    // built when first shown, and kept (their state with them) when the selection goes and comes back.
    void theSessionViewsAreBuiltWhenFirstShownAndKept() {
        Window w;
        QVERIFY(w.window);
        QVERIFY(w.find("welcomeDetail")->isVisible());
        // Null here means that the view has not been built at all, which a hidden view would not
        // satisfy.
        QCOMPARE(w.find("shownSession"), nullptr);
        QCOMPARE(w.find("inspectorContent"), nullptr);
        w.fake.select("s1");
        // Looked up once, without waiting: selecting a session has to build its view before
        // select() returns.
        auto* shown = w.find("shownSession");
        QVERIFY(shown && shown->isVisible());
        auto* inspector = w.find("inspectorContent");
        // A null inspector fails here after the wait instead of being dereferenced.
        QTRY_VERIFY(inspector && inspector->isVisible());
        w.fake.select({});
        // The old pointers are used after the selection is gone, which holds only because the
        // views are hidden and not destroyed.
        QVERIFY(!shown->isVisible());
        QVERIFY(!inspector->isVisible());
        w.fake.select("s2");
        // Another session, s2, gets the very same objects: equal pointers show that the views were
        // kept, where a rebuilt view would have a new address.
        QCOMPARE(w.find("shownSession"), shown);
        QCOMPARE(w.find("inspectorContent"), inspector);
        QVERIFY(shown->isVisible());
        QTRY_VERIFY(inspector->isVisible());
    }

    // Neither does it wait for the app-wide sheets, and a sheet's dialog is made only when its sheet is
    // first asked for: one asked for before the first frame opens at once, the others are never made.
    void theSheetsAreBuiltAfterTheFirstFrameOrWhenFirstAskedFor() {
        // Each pass makes its own window, because a dialog once made stays and would spoil the
        // checks for absence.
        for (const bool askFirst : {false, true}) {
            Window w;
            QVERIFY(w.window);
            // findChild is used here and not dialog(), whose waiting would run the event loop and
            // let the first frame come.
            QCOMPARE(w.window->findChild<QObject*>("authSheetDialog"), nullptr);
            if (askFirst) {
                w.fake.setFlag(SheetKind::auth, true);
                // The dialog has to exist as soon as the flag is set, before any event is
                // processed; only its opening is waited for.
                auto* auth = w.window->findChild<QObject*>("authSheetDialog");
                QVERIFY(auth);
                QTRY_VERIFY(auth->property("visible").toBool());
            } else {
                QVERIFY(QTest::qWaitForWindowExposed(w.window));
                // The error dialog comes with what is built after the first frame. Waiting for it
                // first gives meaning to the absence checks that follow: they run when the sheets'
                // part is there, and not merely too early.
                QTRY_VERIFY(w.window->findChild<QObject*>("bootstrapErrorDialog") != nullptr);
                for (const Sheet sheet : {Sheet::Permission, Sheet::Auth, Sheet::Workflows})
                    QCOMPARE(w.window->findChild<QObject*>(dialogName(sheet)), nullptr);
                w.fake.setFlag(SheetKind::workflows, true);
                // After the first frame too, the dialog is made within setFlag() itself, so no
                // wait is needed to find it.
                QVERIFY(w.window->findChild<QObject*>("workflowsSheetDialog") != nullptr);
                QTRY_VERIFY(w.isOpen("workflowsSheetDialog"));
                // Asking for one sheet must not bring the others with it.
                QCOMPARE(w.window->findChild<QObject*>("authSheetDialog"), nullptr);
            }
        }
    }

    void exitDemoEndsDemoModeThenOpensSignIn() {
        Window w;
        w.fake.setDemo(true);
        auto* exit = w.find("exitDemoButton");
        QTRY_VERIFY(exit->isVisible());
        // Emits the button's signal directly, so neither the pointer nor the layout is involved;
        // the call returns false, and the test fails, if there is no such signal.
        QVERIFY(QMetaObject::invokeMethod(exit, "clicked"));
        // The whole log is compared, so the order counts: demo mode ends before the sign-in sheet
        // is asked for, and nothing else is called.
        QCOMPARE(w.fake.calls, (std::vector<std::string>{"exit demo", "open auth"}));
        QTRY_VERIFY(w.isOpen("authSheetDialog"));
        // The sign-in sheet's least size.
        QVERIFY(w.dialog("authSheetDialog")->property("width").toReal() >= 480);
        QVERIFY(w.dialog("authSheetDialog")->property("height").toReal() >= 520);
        QTRY_VERIFY(!w.find("demoBannerSlot")->isVisible());
        QVERIFY(QMetaObject::invokeMethod(w.find("demoGuideButton"), "clicked"));
        // Only the last entry is compared, as the log still holds the calls made by leaving demo
        // mode.
        QCOMPARE(w.fake.calls.back(), std::string("guide"));
    }

    void theBannerDrawsItsGradientByScheme() {
        Window w;
        // Built when demo mode first begins.
        QVERIFY(!w.find("demoModeBanner"));
        w.fake.setDemo(true);
        QQuickItem* banner = nullptr;
        // The assignment is repeated on each try until the banner is found; the extra parentheses
        // mark it as an assignment that is meant.
        QTRY_VERIFY((banner = w.find("demoModeBanner")));
        for (const auto& [dark, leading, trailing] :
             {std::tuple{false, 0.9, 0.8}, std::tuple{true, 0.95, 0.75}}) {
            // The property is set on the banner itself, so both schemes are tried without changing
            // the appearance of the app. The opacities are read right away because bindings update
            // within the assignment.
            banner->setProperty("dark", dark);
            QCOMPARE(banner->property("leadingOpacity").toDouble(), leading);
            QCOMPARE(banner->property("trailingOpacity").toDouble(), trailing);
        }
        // However narrow the column, the second line stays one line.
        auto* detail = w.find("demoModeDetail");
        QCOMPARE(detail->property("maximumLineCount").toInt(), 1);
    }

    // The status line is the only item that comes and goes: four items are visible without it and
    // five with it.
    void theWelcomeScreenShowsItsStatusOnlyWhenThereIsOne() {
        Window w;
        auto* items = w.find("welcomeItems");
        QVERIFY(items);
        const auto visibleItems = [&] {
            int count = 0;
            // Counts the direct children that can be seen. Items hidden within the column stay in
            // the list, so its size alone would not tell.
            for (QQuickItem* item : items->childItems()) {
                count += item->isVisible() ? 1 : 0;
            }
            return count;
        };
        QTRY_COMPARE(visibleItems(), 4);
        w.fake.setStatus("Choose a project folder to continue");
        // No wait here: the line has to appear as soon as the status is set.
        QCOMPARE(visibleItems(), 5);
        QCOMPARE(w.find("welcomeStatus")->property("text").toString(),
                 QStringLiteral("Choose a project folder to continue"));
        QVERIFY(w.find("welcomeToolbar"));

        for (const char* button : {"newSessionButton", "tryDemoButton", "credentialsButton"}) {
            QVERIFY(QMetaObject::invokeMethod(w.find(button), "clicked"));
        }
        // The log has one entry for each button, in the order of the clicks, so a button wired to
        // the wrong operation shows up by its place.
        QCOMPARE(w.fake.calls, (std::vector<std::string>{"new session", "enter demo", "open auth"}));
    }

    // At the least window size as at a large one, the welcome card holds its text and its three
    // buttons, which overlap nothing, and the card lies inside the detail column.
    void theWelcomeCardHoldsItsTextAndButtonsAtAnySize_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("1400x900") << QSize(1400, 900);
    }
    void theWelcomeCardHoldsItsTextAndButtonsAtAnySize() {
        QFETCH(QSize, size);
        Window w;
        w.window->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        // With a status the card holds one more item and is at its tallest, which is the harder
        // case for the 800x600 window.
        w.fake.setStatus("Choose a project folder to continue");
        QQuickItem* card = w.find("welcomeCard");
        QQuickItem* column = w.find("detailColumn");
        QTRY_COMPARE(w.window->width(), size.width());
        // The resize and the split's layout both arrive with later events. The column is ready
        // when it has some width but less than the window's, the sidebar having taken its share.
        QTRY_VERIFY(column->width() > 0 && column->width() < size.width());
        // The items have different parents, so their rectangles are comparable only once they are
        // mapped to the scene's coordinates.
        const auto sceneRect = [](QQuickItem* item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        // Waited for because the card may still be moving after the column has its width; the
        // checks in the loop then run once.
        QTRY_VERIFY(sceneRect(column).contains(sceneRect(card)));
        QList<QRectF> buttons;
        for (const char* name : {"welcomeDescription", "welcomeStatus", "newSessionButton", "tryDemoButton",
                                 "credentialsButton"}) {
            const QRectF rect = sceneRect(w.find(name));
            QVERIFY2(sceneRect(card).contains(rect), name);
            // Each button is compared with the buttons gathered before it, none, then one, then
            // two, which covers all three pairs.
            for (const QRectF& other : buttons) {
                QVERIFY2(!other.intersects(rect), name);
            }
            // The two texts come first in the list and are checked only for lying inside the card;
            // they are not gathered for the overlap check.
            if (QByteArray(name).endsWith("Button")) {
                buttons.append(rect);
            }
        }
    }

    // Not being ready and having an error are separate states: the card follows the first and the
    // dialog the second, so both show at once and each goes away by its own cause.
    void theStartupCardAndErrorShowTogetherAndOkClearsTheError() {
        Window w;
        w.fake.setReady(false);
        w.fake.setError("The agent home is not writable");
        auto* card = w.find("startupCard");
        QVERIFY(card->isVisible());
        QTRY_VERIFY(w.isOpen("bootstrapErrorDialog"));
        QCOMPARE(w.find("bootstrapErrorText")->property("text").toString(),
                 QStringLiteral("The agent home is not writable"));
        // Nothing beneath the card is held back.
        QVERIFY(w.find("rootSplit")->isVisible());
        QVERIFY(w.find("rootSplit")->isEnabled());

        // Calls the dialog's accept() in place of a click on its button.
        QVERIFY(QMetaObject::invokeMethod(w.dialog("bootstrapErrorDialog"), "accept"));
        QTRY_VERIFY(!w.isOpen("bootstrapErrorDialog"));
        QCOMPARE(w.fake.calls, std::vector<std::string>{"clear error"});
        QCOMPARE(w.fake.error, QString());
        // A short pause in which a dialog that wrongly reopened would show itself; without it the
        // next check could pass too early.
        QTest::qWait(50);
        QVERIFY(!w.isOpen("bootstrapErrorDialog"));
        // Clearing the error leaves the card in place until the start-up is reported ready.
        QVERIFY(card->isVisible());
        w.fake.setReady(true);
        QVERIFY(!card->isVisible());
    }

    // The sidebar lies beside the detail column, parted by a 2-pixel handle of the split's height in
    // the palette's mid colour, dark while pressed.
    void theSplitPartsTheSidebarAndTheDetailWithItsHandle() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        auto* split = w.find("rootSplit");
        QCOMPARE(split->property("orientation").toInt(), int(Qt::Horizontal));
        auto* sidebar = w.find("dashboardSidebar");
        auto* detail = w.find("detailColumn");
        // The handles are the split's own items, the first one after the sidebar.
        const QList<QQuickItem*> items = split->childItems();
        // The handle is recognised by its class name, as the C++ class behind Rectangle is not
        // public. The search takes the first match in child order.
        const auto first = std::find_if(items.begin(), items.end(),
                                        [](QQuickItem* item) { return item->inherits("QQuickRectangle"); });
        // Guards the dereference that follows, as an unmatched search gives the end iterator.
        QVERIFY(first != items.end());
        QQuickItem* handle = *first;
        QCOMPARE(handle->width(), 2.0);
        QCOMPARE(handle->height(), split->height());
        // The handle begins where the sidebar ends, and the detail column begins 2 pixels later,
        // so there is neither a gap nor an overlap.
        QCOMPARE(handle->x(), sidebar->width());
        QCOMPARE(detail->x(), sidebar->width() + 2);
        auto* palette = split->property("palette").value<QObject*>();
        // Reads the colour anew on each call, which the wait after the press depends on.
        const auto colour = [&] { return handle->property("color").value<QColor>(); };
        QCOMPARE(colour(), palette->property("mid").value<QColor>());
        // An x of 1 lies within the 2-pixel handle. The point is mapped to the scene because the
        // mouse events below are given in the window's coordinates.
        const QPoint middle = handle->mapToScene(QPointF(1, handle->height() / 2)).toPoint();
        QTest::mousePress(w.window, Qt::LeftButton, {}, middle);
        QTRY_COMPARE(colour(), palette->property("dark").value<QColor>());
        // Ends the press, so the handle does not keep the mouse when the window is taken down.
        QTest::mouseRelease(w.window, Qt::LeftButton, {}, middle);
    }

    // Each row gives a sheet, the start of its QML type name and the one call its finishing makes:
    // a prompt is declined with its request id, any other sheet is closed.
    void eachSheetIsADialogThatClosesOnlyWhenItsSheetFinishes_data() {
        QTest::addColumn<SheetKind>("kind");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("onClose");
        QTest::newRow("permission") << SheetKind::permission << "PermissionSheet"
                                    << "decline permission R1";
        QTest::newRow("question") << SheetKind::askUser << "AskUserSheet"
                                  << "decline question R1";
        QTest::newRow("terminal") << SheetKind::terminalTools << "EnableTerminalToolsSheet"
                                  << "decline terminal R1";
        QTest::newRow("auth") << SheetKind::auth << "AuthSheet"
                              << "close auth";
        QTest::newRow("workspace") << SheetKind::workspaceAccess << "WorkspaceAccessSheet"
                                   << "close workspace";
        QTest::newRow("credits") << SheetKind::credits << "CreditsUsageSheet"
                                 << "close credits";
        QTest::newRow("rewind") << SheetKind::rewind << "RewindSheet"
                                << "close rewind";
        QTest::newRow("extensions") << SheetKind::extensions << "ExtensionsSheet"
                                    << "close extensions";
        QTest::newRow("workflows") << SheetKind::workflows << "WorkflowsSheet"
                                   << "close workflows";
    }
    void eachSheetIsADialogThatClosesOnlyWhenItsSheetFinishes() {
        QFETCH(SheetKind, kind);
        QFETCH(QString, type);
        QFETCH(QString, onClose);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        // The cast depends on SheetKind and Sheet giving the same number to the same sheet.
        // Inserting a value in only one of them would make this test look for the wrong dialog.
        const Sheet sheet = static_cast<Sheet>(kind);
        const char* name = dialogName(sheet);
        if (isPrompt(kind)) {
            w.fake.setPending(kind, "R1");
        } else {
            w.fake.setFlag(kind, true);
        }
        QTRY_VERIFY(w.isOpen(name));
        QObject* item = sheetItem(w, sheet);
        QVERIFY(item);
        // Only the beginning is compared, because the engine adds a suffix of its own to the class
        // name of a type written in QML.
        QVERIFY(QString::fromUtf8(item->metaObject()->className()).startsWith(type));
        if (isPrompt(kind)) {
            // The question sheet takes its request in a property of another name than the two
            // other prompts do.
            const char* property = kind == SheetKind::askUser ? "prompt" : "request";
            QCOMPARE(item->property(property).toMap().value("id").toString(), QStringLiteral("R1"));
        }
        if (kind == SheetKind::extensions) {
            QCOMPARE(item->property("initialTab").toInt(), 0);
        }
        if (kind == SheetKind::auth) {
            QVERIFY(w.dialog(name)->property("width").toDouble() >= 460);
            QVERIFY(w.dialog(name)->property("height").toDouble() >= 380);
        }
        // Escape and a click outside leave it to the sheet: every sheet answers Escape itself (the
        // window's sheets test), and a click outside closes none.
        QCOMPARE(w.dialog(name)->property("closePolicy").toInt(), 0);
        QTest::mouseClick(w.window, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(w.isOpen(name));
        // The click must have reached no operation either: a sheet that stayed open but had
        // already declined its request would be caught here.
        QVERIFY(w.fake.calls.empty());

        // In the least window the whole sheet stays inside it.
        w.window->resize(800, 600);
        QTRY_COMPARE(w.window->height(), 600);
        // Climbs from the sheet to the item lying directly in the window's overlay. That item is
        // the dialog's whole frame, which can be larger than the sheet, and it is the frame that
        // has to fit.
        auto* popup = qobject_cast<QQuickItem*>(item);
        while (popup->parentItem() && !popup->parentItem()->inherits("QQuickOverlay")) {
            popup = popup->parentItem();
        }
        // Waited for, as the dialog is placed again only after the window has its new size.
        QTRY_VERIFY2(QRectF(0, 0, 800, 600)
                         .contains(popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height()))),
                     name);

        // Emits the signal with which a sheet says it is done, the one way of closing that this
        // test expects to work.
        QVERIFY(QMetaObject::invokeMethod(item, "finished"));
        QTRY_VERIFY(!w.isOpen(name));
        // The full log is compared, so finishing must make exactly one call, and for a prompt that
        // call names request R1.
        QCOMPARE(w.fake.calls, std::vector<std::string>{onClose.toStdString()});
        QCOMPARE(w.model->sheet(), Sheet::NoSheet);
    }

    // A prompt arriving while a sheet is open shows above it at once with the keyboard, and a sheet
    // opened while a prompt shows opens beneath it; once the prompt is answered the same sheet,
    // never rebuilt, is in front and has the keyboard.
    void aPromptShowsOverAnOpenSheetAndHandsItBackTheKeyboard_data() {
        // The first four rows open the sheet and then the prompt; the last row turns the order
        // round, and the prompt must still end up in front.
        QTest::addColumn<SheetKind>("beneath");
        QTest::addColumn<SheetKind>("prompt");
        QTest::addColumn<bool>("sheetFirst");
        QTest::newRow("question over credits") << SheetKind::credits << SheetKind::askUser << true;
        QTest::newRow("permission over workflows") << SheetKind::workflows << SheetKind::permission << true;
        QTest::newRow("terminal over sign-in") << SheetKind::auth << SheetKind::terminalTools << true;
        QTest::newRow("question over extensions") << SheetKind::extensions << SheetKind::askUser << true;
        QTest::newRow("rewind opened under a permission")
            << SheetKind::rewind << SheetKind::permission << false;
    }
    void aPromptShowsOverAnOpenSheetAndHandsItBackTheKeyboard() {
        QFETCH(SheetKind, beneath);
        QFETCH(SheetKind, prompt);
        QFETCH(bool, sheetFirst);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        const auto below = static_cast<Sheet>(beneath);
        const auto above = static_cast<Sheet>(prompt);
        if (sheetFirst) {
            w.fake.setFlag(beneath, true);
            QTRY_VERIFY(w.isOpen(dialogName(below)));
            // The sheet must really hold the keyboard before the prompt arrives, or its losing and
            // regaining it would prove nothing.
            QTRY_VERIFY(sheetItem(w, below)->property("activeFocus").toBool());
            w.fake.setPending(prompt, "Q1");
        } else {
            w.fake.setPending(prompt, "Q1");
            QTRY_VERIFY(w.isOpen(dialogName(above)));
            // In the other order the prompt already has the keyboard, and the sheet opening
            // beneath must not take it away.
            QTRY_VERIFY(sheetItem(w, above)->property("activeFocus").toBool());
            w.fake.setFlag(beneath, true);
        }
        QTRY_VERIFY(w.isOpen(dialogName(above)) && w.isOpen(dialogName(below)));
        // A QPointer turns null if the sheet is destroyed, so the comparison after the prompt is
        // answered fails for a rebuilt sheet and never touches a deleted one.
        QPointer<QObject> sheet = sheetItem(w, below);
        QObject* request = sheetItem(w, above);
        QCOMPARE(w.model->sheet(), above);
        // The model names both at once: the prompt as the current sheet and the other as the one
        // beneath it.
        QCOMPARE(w.model->sheetBeneath(), below);
        QTRY_VERIFY(request->property("activeFocus").toBool());
        QVERIFY(!sheet->property("activeFocus").toBool());
        // Drawn above the sheet: siblings in the overlay paint by z, then in order.
        const auto popupOf = [](QObject* item) {
            // Climbs to the popup's own item directly under the overlay, as only siblings can be
            // compared by z and by their place in the list. An object that is no item gives null.
            auto* popup = qobject_cast<QQuickItem*>(item);
            while (popup && popup->parentItem() && !popup->parentItem()->inherits("QQuickOverlay")) {
                popup = popup->parentItem();
            }
            return popup;
        };
        QQuickItem* front = popupOf(request);
        QQuickItem* back = popupOf(sheet);
        const QList<QQuickItem*> painted = front->parentItem()->childItems();
        // A higher z wins outright. With equal z the later sibling is painted on top, so the
        // prompt must then come after the sheet in the list.
        QVERIFY(front->z() > back->z() ||
                (front->z() == back->z() && painted.indexOf(front) > painted.indexOf(back)));

        QVERIFY(QMetaObject::invokeMethod(request, "finished"));
        QTRY_VERIFY(!w.isOpen(dialogName(above)));
        // The only call is the prompt's decline with its id: the sheet beneath must not be closed
        // along with it.
        QCOMPARE(w.fake.calls,
                 std::vector<std::string>{"decline " + std::string(RootFake::name(prompt)) + " Q1"});
        QVERIFY(w.isOpen(dialogName(below)));
        // The same object as before the prompt, so whatever had been entered in the sheet is still
        // there.
        QCOMPARE(sheetItem(w, below), sheet.data());
        QCOMPARE(w.model->sheet(), below);
        QTRY_VERIFY(sheet->property("activeFocus").toBool());
    }

    void aNewRequestRebuildsItsSheetAndTheOldOneFinishingLateClosesNothing() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        w.fake.setPending(SheetKind::terminalTools, "T1");
        QTRY_VERIFY(w.isOpen("terminalToolsSheetDialog"));
        // Held through a QPointer because the second request may delete this item at any moment
        // from here on.
        QPointer<QObject> first = sheetItem(w, Sheet::TerminalTools);
        w.fake.setPending(SheetKind::terminalTools, "T2");
        // Either outcome counts as rebuilt: the first sheet is gone already, or it still exists
        // but is no longer the one in the dialog.
        QTRY_VERIFY(first.isNull() || sheetItem(w, Sheet::TerminalTools) != first);
        QObject* second = sheetItem(w, Sheet::TerminalTools);
        QCOMPARE(second->property("request").toMap().value("id").toString(), QStringLiteral("T2"));
        // Replaced QML objects may be deleted a little later. If the first sheet is still alive,
        // its signal stands for an answer that comes too late.
        if (first) {
            QVERIFY(QMetaObject::invokeMethod(first, "finished"));
        }
        QVERIFY(w.isOpen("terminalToolsSheetDialog"));
        // The late signal must not decline T2, the request now showing, nor T1, which has been
        // replaced.
        QVERIFY(w.fake.calls.empty());

        // Withdrawn: the sheet closes and nothing is answered.
        w.fake.setPending(SheetKind::terminalTools, {});
        QTRY_VERIFY(!w.isOpen("terminalToolsSheetDialog"));
        QVERIFY(w.fake.calls.empty());
    }

    void sheetsFollowTheAppearanceNotTheDesktop() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        // The desktop is set light and the app dark on purpose: with both alike the test could not
        // tell which of them the sheet follows.
        w.app.model->setDesktopColorScheme(Enums::ColorScheme::Light);
        w.app.model->setAppearance(Enums::Appearance::Dark);
        w.fake.setFlag(SheetKind::auth, true);
        QTRY_VERIFY(w.isOpen("authSheetDialog"));
        const auto palette = w.dialog("authSheetDialog")->property("palette").value<QObject*>();
        QVERIFY(palette);
        // A dark window with light text; the lightness bounds leave room for the exact shades to
        // change.
        QVERIFY(palette->property("window").value<QColor>().lightnessF() < 0.3);
        QVERIFY(palette->property("windowText").value<QColor>().lightnessF() > 0.7);
        w.app.model->setAppearance(Enums::Appearance::Light);
        // The same palette object is read again while the sheet is open, so the change has to
        // reach a dialog already made, and at once.
        QVERIFY(palette->property("window").value<QColor>().lightnessF() > 0.7);
    }

    // The dialog is made for the first link that asks, not with the window.
    void linksOfOtherSchemesAskFirstInTheWindow() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        QVERIFY(!w.window->findChild<QObject*>("linkConfirmation"));
        // Fetches the engine's one instance of the QML singleton, the same object the views use,
        // so calling it here acts like a link clicked in a view.
        auto* links = w.engine.singletonInstance<QObject*>(qmlTypeId("Kestrune.Shared", 1, 0, "Links"));
        QVERIFY(links);
        bool handled = false;
        QVERIFY(QMetaObject::invokeMethod(links, "activate", Q_RETURN_ARG(bool, handled),
                                          Q_ARG(QString, "mailto:team@example.com")));
        // The link counts as handled although nothing has been opened yet: handing it to the
        // confirmation is enough.
        QVERIFY(handled);
        QTRY_VERIFY(w.isOpen("linkConfirmation"));
        QObject* dialog = w.dialog("linkConfirmation");
        QCOMPARE(shownAddress(dialog), QStringLiteral("mailto:team@example.com"));
        // Over the middle of the window.
        QTRY_VERIFY(std::abs(dialog->property("x").toReal() + dialog->property("width").toReal() / 2 -
                             w.window->width() / 2.0) <= 1);
        QVERIFY(std::abs(dialog->property("y").toReal() + dialog->property("height").toReal() / 2 -
                         w.window->height() / 2.0) <= 1);
        // The same dialog asks for the next link.
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
        QTRY_VERIFY(!w.isOpen("linkConfirmation"));
        QVERIFY(QMetaObject::invokeMethod(links, "activate", Q_RETURN_ARG(bool, handled),
                                          Q_ARG(QString, "zoom:call/42")));
        QTRY_VERIFY(w.isOpen("linkConfirmation"));
        // The same object is used again, so the address check that follows also shows that the
        // first link's text has been replaced.
        QCOMPARE(w.dialog("linkConfirmation"), dialog);
        QCOMPARE(shownAddress(dialog), QStringLiteral("zoom:call/42"));
    }

    // A web link with no browser to open it (none on the search path, none named by the environment)
    // is said in the window, its address shown as it would have opened; the notice copies it.
    void aWebLinkWithNoBrowserSaysSoAndCopiesItsAddress() {
        QTemporaryDir emptyPath;
        // Environment variables belong to the whole process, so the values are kept here and put
        // back for the tests that run later.
        const QByteArray path = qgetenv("PATH");
        const QByteArray browser = qgetenv("BROWSER");
        qputenv("PATH", emptyPath.path().toUtf8());
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        // A failed check returns from the test at once. The guard restores the search path on that
        // way out too, which plain lines at the end would not.
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            // A variable that was empty or not set is left unset, and not put back as an empty
            // one.
            if (!browser.isEmpty())
                qputenv("BROWSER", browser);
        });
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        auto* links = w.engine.singletonInstance<QObject*>(qmlTypeId("Kestrune.Shared", 1, 0, "Links"));
        QVERIFY(links);
        const QString address = QStringLiteral("https://example.com/docs?page=2");
        // Starts as true so that the false expected below has to come from the call itself.
        bool opened = true;
        QVERIFY(QMetaObject::invokeMethod(links, "activate", Q_RETURN_ARG(bool, opened),
                                          Q_ARG(QString, address)));
        // False here, unlike for the links that ask first: the address was not opened, and the
        // notice takes over.
        QVERIFY(!opened);
        QTRY_VERIFY(w.isOpen("browserMissingNotice"));
        QObject* notice = w.dialog("browserMissingNotice");
        QVERIFY(notice);
        QCOMPARE(notice->property("question").toString(), QStringLiteral("No browser could be started"));
        QCOMPARE(shownAddress(notice), address);
        // Emptied first, so an address left by something earlier cannot pass for the copied one.
        QGuiApplication::clipboard()->clear();
        QVERIFY(QMetaObject::invokeMethod(notice, "accept"));
        QTRY_VERIFY(!w.isOpen("browserMissingNotice"));
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
    }

    // An answer's whole text that no application opens (none on the search path, no desktop named)
    // is said in the window, the file's path shown; the notice copies the path or shows its folder.
    void aWholeAnswerNoApplicationOpensSaysSoAndOffersItsPath() {
        QTemporaryDir emptyPath;
        const QByteArray path = qgetenv("PATH");
        const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
        qputenv("PATH", emptyPath.path().toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
        // Set up before the window is made, so it is destroyed after it: the views are gone by the
        // time the environment changes back.
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            if (!desktop.isEmpty())
                qputenv("XDG_CURRENT_DESKTOP", desktop);
        });
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        // The harness's manual queues are handed to the views' services, so the work of writing
        // the file runs when this test pumps them and not on a thread of its own.
        ViewServices::attach(w.engine, {w.app.manualMain, w.app.manualWorkers},
                             std::make_shared<VirtualClock>(), w.app.core->paths());
        QQmlComponent component(&w.engine);
        component.setData(R"(
            import QtQuick
            import Kestrune.Session
            WholeTextNote {
                entry: CardEntry {
                    entryId: "answer-1"
                    row: QtObject {
                        property string body: "The start"
                        property string wholeBody: "The start, and the rest of the answer."
                    }
                }
            })",
                          QUrl(QStringLiteral("qrc:/test/WholeTextNote.qml")));
        // Declared after the window, so the note is deleted before the engine that made it.
        std::unique_ptr<QObject> note(component.create(w.engine.rootContext()));
        QVERIFY2(note, qPrintable(component.errorString()));
        // Gives the note a place in the window's scene; the pointer above remains its owner.
        qobject_cast<QQuickItem*>(note.get())->setParentItem(w.window->contentItem());
        auto* entry = note->property("entry").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(entry, "openWholeBody"));
        // The workers' queue runs before the main one, so a result posted back to the main queue
        // is taken in the same round. QTRY_VERIFY repeats the round until the entry knows its
        // file.
        const auto written = [&] {
            w.app.manualWorkers->runPending();
            w.app.manualMain->runPending();
            return !entry->property("wholeBodyFile").toString().isEmpty();
        };
        QTRY_VERIFY(written());
        const QString file = entry->property("wholeBodyFile").toString();
        // The path must lead to a file that is really there, since the notice offers it to the
        // user.
        QVERIFY(QFileInfo(file).isFile());
        QObject* notice = w.dialog("applicationMissingNotice");
        QVERIFY(notice);
        QTRY_VERIFY(w.isOpen("applicationMissingNotice"));
        QCOMPARE(notice->property("question").toString(),
                 QStringLiteral("No application could open the file"));
        QCOMPARE(shownAddress(notice), file);
        // This notice has a second button besides the one that copies; it must be found in the
        // content and be visible.
        QVERIFY(findItem(notice->property("contentItem").value<QQuickItem*>(),
                         QStringLiteral("alternativeButton"))
                    ->isVisible());
        QGuiApplication::clipboard()->clear();
        QVERIFY(QMetaObject::invokeMethod(notice, "accept"));
        QTRY_VERIFY(!w.isOpen("applicationMissingNotice"));
        QCOMPARE(QGuiApplication::clipboard()->text(), file);
    }

    // The confirmation's keys (real ones under an X server, key events offscreen): Escape, and
    // Return on "Cancel" after a Tab, leave the link unopened; Return alone opens it.
    void theLinkConfirmationAnswersByItsKeys() {
        // Declared before the window, so the scheme stays registered for as long as the window
        // could open a link.
        SchemeRecorder desktop(QStringLiteral("zoommtg"));
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
            // The keys that xdotool sends go to the window with the X focus, so it is set first,
            // and --sync waits until it has arrived.
            QProcess::execute("xdotool", {"windowfocus", "--sync", QString::number(w.window->winId())});
        }
        QVERIFY(QTest::qWaitForWindowActive(w.window));
        // Takes the same key twice, as xdotool's name and as Qt's code, and the two have to agree.
        // A failed check inside a lambda leaves only the lambda, though the test is still marked
        // as failed.
        const auto press = [&](const char* name, Qt::Key key) {
            if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
                QCOMPARE(QProcess::execute("xdotool", {"key", "--clearmodifiers", name}), 0);
            } else {
                QTest::keyClick(w.window, key);
            }
        };
        auto* links = w.engine.singletonInstance<QObject*>(qmlTypeId("Kestrune.Shared", 1, 0, "Links"));
        QVERIFY(links);
        const QString link = QStringLiteral("zoommtg://example.zoom.us/join?confno=84265139715");
        // Each round starts from a closed dialog: it activates the link and returns once the
        // dialog is ready for keys.
        const auto ask = [&] {
            bool handled = false;
            QVERIFY(QMetaObject::invokeMethod(links, "activate", Q_RETURN_ARG(bool, handled),
                                              Q_ARG(QString, link)));
            QTRY_VERIFY(w.isOpen("linkConfirmation"));
            // `visible` is already true while the dialog is appearing; `opened` turns true when
            // that has ended, so the next key is not sent too early.
            QTRY_VERIFY(w.dialog("linkConfirmation")->property("opened").toBool());
        };

        ask();
        press("Escape", Qt::Key_Escape);
        QTRY_VERIFY(!w.isOpen("linkConfirmation"));

        ask();
        press("Tab", Qt::Key_Tab);
        // Return acts on the button with the focus, so the test makes sure that Tab has reached
        // "Cancel" before pressing it.
        QTRY_COMPARE(w.window->activeFocusItem()->objectName(), QStringLiteral("cancelButton"));
        press("Return", Qt::Key_Return);
        QTRY_VERIFY(!w.isOpen("linkConfirmation"));
        // Opening could come shortly after the dialog has closed. The pause gives it time to show
        // up before the log is required to be empty.
        QTest::qWait(100);
        QVERIFY(desktop.opened.isEmpty());

        ask();
        press("Return", Qt::Key_Return);
        // The log covers all three rounds, so one entry means that the first two opened nothing
        // and the last opened the link once.
        QTRY_COMPARE(desktop.opened, QList<QUrl>{QUrl(link)});
        QTRY_VERIFY(!w.isOpen("linkConfirmation"));
    }

    // The link is named as it will be opened: what acts in it drawn as its code point, never applied,
    // and a long one whole in its box, which says it scrolls once it is taller than the box.
    void theLinkConfirmationShowsTheLinkAsItWillBeOpened() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        auto* links = w.engine.singletonInstance<QObject*>(qmlTypeId("Kestrune.Shared", 1, 0, "Links"));
        QVERIFY(links);
        // 1500 letters without a break make a single line that has to wrap far beyond the height
        // of the box.
        const QString longLink = QStringLiteral("zoommtg://example.zoom.us/join?pwd=") + QString(1500, u'x');
        // U+202E turns the direction of the text after it and U+200B takes no room, so either
        // could make a link read as another one. Both must appear as written-out code points,
        // while the long link is shown unchanged.
        const struct {
            QString link;
            QString shown;
            bool scrolls;
        } cases[] = {
            {QStringLiteral("mailto:billing@example.com?subject=\u202Egpj.exe"),
             QStringLiteral("mailto:billing@example.com?subject=⟨U+202E⟩gpj.exe"), false},
            {QStringLiteral("mailto:pay\u200Bpal@example.com"),
             QStringLiteral("mailto:pay⟨U+200B⟩pal@example.com"), false},
            {longLink, longLink, true},
        };
        for (const auto& link : cases) {
            bool handled = false;
            QVERIFY(QMetaObject::invokeMethod(links, "activate", Q_RETURN_ARG(bool, handled),
                                              Q_ARG(QString, link.link)));
            QVERIFY(handled);
            QTRY_VERIFY(w.isOpen("linkConfirmation"));
            QObject* dialog = w.dialog("linkConfirmation");
            // The dialog is used again for every case, so the text is waited for: it may still be
            // the previous link's.
            QTRY_COMPARE(shownAddress(dialog), link.shown);
            auto* note = findItem(dialog->property("contentItem").value<QQuickItem*>(),
                                  QStringLiteral("lineCountNote"));
            // The note must be missing for the short links as well as present for the long one.
            QCOMPARE(note != nullptr, link.scrolls);
            if (note) {
                // It counts lines of the text, not rows on the screen: the wrapped link has no
                // line break and is one line.
                QCOMPARE(note->property("text").toString(),
                         QStringLiteral("1 line \u2014 scroll to read all of it"));
            }
            // Closes the dialog unanswered, so the next link finds it closed and isOpen() cannot
            // be true from this one.
            QTest::keyClick(w.window, Qt::Key_Escape);
            QTRY_VERIFY(!w.isOpen("linkConfirmation"));
        }
    }

    void theMenuCommandTogglesTheInspectorOnlyWithASession() {
        Window w;
        // Emits the model's signal in place of the menu command. With no session there is no
        // inspector to toggle, so the log has to stay empty.
        emit w.app.model->contextInspectorToggleRequested();
        QVERIFY(w.fake.calls.empty());
        w.fake.select("s1");
        emit w.app.model->contextInspectorToggleRequested();
        // The inspector is shown along with a session, so the first toggle switches it off.
        QCOMPARE(w.fake.calls, std::vector<std::string>{"inspector off"});
    }

    // Offscreen a Shift+Tab arrives as Backtab with Shift; a real one as Tab with Shift (the X11
    // test below).
    void shiftTabCyclesTheModeOverTheComposer_data() {
        // Shift alone or with Alt cycles the mode when a session is selected. Ctrl or Meta added,
        // or no session, leaves the key to others, with a count of 0.
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("cycles");
        // The modifiers travel through the table as an int and are turned back into Qt's flags
        // when the key is sent.
        QTest::newRow("shift") << "s1" << int(Qt::ShiftModifier) << 1;
        QTest::newRow("alt shift") << "s1" << int(Qt::ShiftModifier | Qt::AltModifier) << 1;
        QTest::newRow("ctrl shift passes") << "s1" << int(Qt::ShiftModifier | Qt::ControlModifier) << 0;
        QTest::newRow("meta shift passes") << "s1" << int(Qt::ShiftModifier | Qt::MetaModifier) << 0;
        QTest::newRow("no session passes") << "" << int(Qt::ShiftModifier) << 0;
    }
    void shiftTabCyclesTheModeOverTheComposer() {
        QFETCH(QString, selected);
        QFETCH(int, modifiers);
        QFETCH(int, cycles);
        Window w;
        w.window->requestActivate();
        // An item gets active focus only in an active window, so this comes before the composer is
        // focused.
        QVERIFY(QTest::qWaitForWindowActive(w.window));
        w.fake.select(selected);
        auto* composer = w.find("composer");
        composer->forceActiveFocus();
        QVERIFY(composer->hasActiveFocus());
        QTest::keyClick(w.window, Qt::Key_Backtab, Qt::KeyboardModifiers(modifiers));
        // Counts the one entry of interest, so other calls in the log would not disturb the
        // result.
        QCOMPARE(std::count(w.fake.calls.begin(), w.fake.calls.end(), "cycle"), cycles);
        // The composer must keep its text whether or not the mode cycles: no tab character may be
        // typed into it.
        QCOMPARE(composer->property("text").toString(), QStringLiteral("draft"));
        // Checked only when the mode took the key. A key that was passed on may move the focus as
        // usual, so nothing is required then.
        if (cycles > 0) {
            QVERIFY(composer->hasActiveFocus());
        }
    }

    void shiftTabLeavesTheModeWhileSomethingIsOverTheWindow_data() {
        QTest::addColumn<QString>("over");
        QTest::newRow("sheet") << "sheet";
        QTest::newRow("popup") << "popup";
        QTest::newRow("menu") << "menu";
        QTest::newRow("other window") << "window";
    }
    void shiftTabLeavesTheModeWhileSomethingIsOverTheWindow() {
        QFETCH(QString, over);
        Window w;
        w.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w.window));
        // With a session selected the key would normally cycle the mode, so a count of 0 is owed
        // to what lies over the window.
        w.fake.select("s1");
        // The window that gets the key; it stays the main one except in the last case.
        QQuickWindow* target = w.window;
        QQuickItem* expectedFocus = nullptr;
        if (over == "sheet") {
            w.fake.setPending(SheetKind::permission, "P1");
            QTRY_VERIFY(w.isOpen("permissionSheetDialog"));
            // Two fields in the sheet, the second focused.
            auto* sheet = qobject_cast<QQuickItem*>(sheetItem(w, Sheet::Permission));
            QQmlComponent fields(&w.engine);
            fields.setData("import QtQuick.Controls\nTextField { width: 200 }", QUrl("qrc:/test/Field.qml"));
            auto* first = qobject_cast<QQuickItem*>(fields.create());
            auto* second = qobject_cast<QQuickItem*>(fields.create());
            // Tab order follows the order of the children, so the first field has to be added
            // before the second for Shift+Tab to lead back to it.
            first->setParentItem(sheet);
            second->setParentItem(sheet);
            second->setY(40);
            second->forceActiveFocus();
            QVERIFY(second->hasActiveFocus());
            expectedFocus = first;
            // A prompt hears keys once it has been in view for a moment.
            QTRY_VERIFY(w.dialog("permissionSheetDialog")->property("takesKeys").toBool());
        } else if (over == "popup") {
            // dialog() serves here for any object by name; a popup is no item, so find() with its
            // default type would give null.
            QVERIFY(QMetaObject::invokeMethod(w.dialog("popup"), "open"));
            QTRY_VERIFY(w.isOpen("popup"));
            w.find("popupSecond")->forceActiveFocus();
            expectedFocus = w.find("popupFirst");
        } else if (over == "menu") {
            // No focus is expected afterwards for the menu: the test asks only that the mode stays
            // as it is.
            QVERIFY(QMetaObject::invokeMethod(w.dialog("menu"), "open"));
            QTRY_VERIFY(w.isOpen("menu"));
        } else {
            // A window declared inside another is its child object, so the same search finds it.
            // It is made active so that the key goes to a window really in use.
            target = w.window->findChild<QQuickWindow*>("otherWindow");
            target->show();
            target->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(target));
        }
        QTest::keyClick(target, Qt::Key_Backtab, Qt::ShiftModifier);
        // Checked for all four cases, while the focus is checked only for the two that set an
        // expected field.
        QCOMPARE(std::count(w.fake.calls.begin(), w.fake.calls.end(), "cycle"), 0);
        if (expectedFocus) {
            // The popup's own focus chain took the key: focus went back one field.
            QVERIFY(expectedFocus->hasActiveFocus());
        }
    }
};

KESTRUNE_APP_TEST_MAIN(tst_rootview, RootViewTest)
#include "tst_rootview.moc"
