/*
 * Loads the real QML sidebar in a window over a recording fake, sends it keys, mouse events and
 * item signals, and checks what is drawn and what was asked. Input goes from a QML item through
 * SidebarModel to the fake, which notes requests as strings such as "delete a". init() builds a
 * new window for each test and cleanup() takes it down, while the one fake lives on and has its
 * calls, shown session and rows set anew. List rows, menus and several smaller parts are made
 * late, so tests wait for them with the QTRY macros before using them.
 */
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "SidebarFake.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "UI/Shell/SidebarModel.hpp"
#include "UI/Shell/SidebarWorkspaceMenus.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <map>

using namespace kestrune;
using testkit::AppHarness;
using testkit::findItem;
using testkit::findItems;
using testkit::SidebarFake;

namespace {

// A row in the folder /w/app, so rows made here fall under one header when grouped by workspace.
// With the default arguments it shows neither a pin nor a meter.
DashboardRow pinnableRow(std::string id, bool pinned = false, std::int64_t tokens = 0) {
    // The id is copied, not moved: the title on the next line is built from it, and designated
    // initialisers are evaluated in order.
    return DashboardRow{.id = id,
                        .title = "Session " + id,
                        .cwd = "/w/app",
                        .modelId = "zori-4.6",
                        .pinned = pinned,
                        .updatedAt = currentDate(),
                        .contextTokensUsed = tokens};
}

// The delegate of session `id`.
QQuickItem* rowItem(QQuickItem* list, const QString& id) {
    // The delegates are children of the list's content item, not of the list itself, and other
    // items such as section headers lie among them, so the object name is checked before the id.
    for (QQuickItem* item : list->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (item->objectName() == QLatin1String("sessionRow") &&
            item->property("sessionId").toString() == id) {
            return item;
        }
    }
    // Also the result for a session that is in the model but scrolled far out of view, since a
    // ListView makes delegates only near its visible part.
    return nullptr;
}

// The labels of an open menu, in order.
QStringList menuTexts(QObject* menu) {
    // Each label keeps the index of its menu item, so a position found in this list can be passed
    // back to itemAt. An item without a text property gives an empty string and still holds its
    // place.
    QStringList labels;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem* item = nullptr;
        // The menu is a QML object known here only as a QObject, so its method is called by name.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        labels << item->property("text").toString();
    }
    return labels;
}

// An attached accessibility property of `item` ("name", "description", "selected").
QVariant accessible(QQuickItem* item, const char* property) {
    // Accessible is an attached property: its name is resolved through the imports of the item's
    // QML context, which is why the context is passed along.
    return QQmlProperty::read(item, QStringLiteral("Accessible.") + QLatin1String(property),
                              qmlContext(item));
}

// Records the folders it is asked to show.
struct RecordingViewOpener : LinkOpener {
    std::vector<std::string> revealed;
    // Reports success without opening anything, so a test never starts another program.
    bool open(const URL&) override { return true; }
    void reveal(const std::filesystem::path& path) override { revealed.push_back(path.string()); }
    void openAfterConfirmation(const URL&) override {}
};

} // namespace

class SidebarViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppHarness> app;
    // Qt Test runs the test functions on one object of this class, so the fake and what it
    // recorded carry over from test to test until init() clears them. Declared before the view, it
    // also outlives the QML that points at it.
    SidebarFake fake;
    // Owns the window, its QML engine and the loaded sidebar.
    std::unique_ptr<QQuickView> view;
    // This pointer and the two below it are borrowed from the loaded sidebar. They hold from
    // init() until cleanup() resets the view, and must not be used between tests.
    QQuickItem* sidebar = nullptr;
    SidebarModel* model = nullptr;
    QQuickItem* list = nullptr;

  private slots:
    // Qt Test calls this before each test function and each data row. If a check in here fails,
    // the test it was preparing is not run.
    void init() {
        app = std::make_unique<AppHarness>();
        fake.calls.clear();
        fake.shown.clear();
        // Only b is pinned and has used tokens, so tests can set its pin and meter against the
        // plain rows a and c.
        fake.rows.apply({pinnableRow("a"), pinnableRow("b", true, 250'000), pinnableRow("c")});
        view = std::make_unique<QQuickView>();
        // Has to come before setData, which compiles the QML and needs to resolve the import of
        // Kestrune.Shell.
        addViewModules(*view->engine());
        QQmlComponent component(view->engine());
        // The size is fixed because tests depend on it: the swipe distances and the page scrolling
        // are chosen for a sidebar of 340 by 700.
        component.setData(R"(
            import QtQuick
            import Kestrune.Shell
            DashboardSidebar { width: 340; height: 700 }
        )",
                          QUrl(QStringLiteral("qrc:/test/Sidebar.qml")));
        // As an initial property, the fake is in place before the sidebar's bindings are first
        // evaluated, so none of them runs without an app.
        QObject* root =
            component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(&fake)}});
        // Creation gives null when the QML does not compile or load. The component's own error
        // text is then the failure message.
        QVERIFY2(root, qPrintable(component.errorString()));
        view->setContent(QUrl(), &component, root);
        view->show();
        // Key and mouse events, focus and layout need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        sidebar = qobject_cast<QQuickItem*>(root);
        model = sidebar->property("model").value<SidebarModel*>();
        list = findItem(sidebar, "sessionList");
        QVERIFY(list);
        // Delegates come with the list's first layout. Tests call rowItem() at once and often use
        // the result without a null check, so init() waits until a row is there.
        QTRY_VERIFY(rowItem(list, "c"));
    }

    // The window goes first, so no QML is still alive while the harness is taken down.
    void cleanup() {
        view.reset();
        app.reset();
    }

    // Selecting a row is itself recorded as a call, so only the newest entry is compared. Focus is
    // given to the list each time because keys go to the item that has it.
    void deleteAndBackspaceDeleteTheSelectionWhileTheListHasFocus() {
        model->selection()->click("a", SidebarSelection::Replace);
        list->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_Delete);
        QCOMPARE(fake.calls.back(), std::string("delete a"));
        model->selection()->click("c", SidebarSelection::Replace);
        list->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        QCOMPARE(fake.calls.back(), std::string("delete c"));
    }

    // Rows out of view keep the bar in sight; Page Down, End, Page Up and Home scroll the focused list
    // and leave the selection, and so the shown session, as it is.
    void pageKeysScrollTheListAndItsBarStaysInSight() {
        // Far more rows than fit into 700 pixels, so that there is something to scroll.
        std::vector<DashboardRow> rows;
        for (int i = 0; i < 200; ++i) {
            rows.push_back(pinnableRow("r" + std::to_string(i)));
        }
        fake.rows.apply(rows);
        QTRY_VERIFY(list->property("contentHeight").toReal() > list->height());
        QQuickItem* bar = findItem(sidebar, "sessionListScrollBar");
        QVERIFY(bar);
        // The bar may fade in, so the test waits for its handle to become more than half opaque.
        QTRY_VERIFY(bar->property("contentItem").value<QQuickItem*>()->opacity() > 0.5);

        model->selection()->click("r0", SidebarSelection::Replace);
        list->forceActiveFocus();
        const auto atTop = [&] { return list->property("atYBeginning").toBool(); };
        const auto atBottom = [&] { return list->property("atYEnd").toBool(); };
        QVERIFY(atTop());
        // The top is read rather than taken as zero, since a ListView's content need not begin at
        // zero.
        const qreal top = list->property("contentY").toReal();
        QTest::keyClick(view.get(), Qt::Key_PageDown);
        const qreal paged = list->property("contentY").toReal() - top;
        // A page has to move by more than half the list but less than all of it, so that some of
        // the old page stays in sight. In a list 600 high, a step of 540 passes, while 300 and 600
        // fail.
        QVERIFY2(paged > list->height() / 2 && paged < list->height(), qPrintable(QString::number(paged)));
        QTest::keyClick(view.get(), Qt::Key_End);
        QTRY_VERIFY(atBottom());
        QTest::keyClick(view.get(), Qt::Key_PageUp);
        // Neither end may be reached: one page up from the bottom of 200 rows is still far from
        // the top.
        QTRY_VERIFY(!atBottom() && !atTop());
        QTest::keyClick(view.get(), Qt::Key_Home);
        QTRY_VERIFY(atTop());
        // r0 was selected before any scrolling. A key that moved the selection would also change
        // the shown session, so both are compared.
        QCOMPARE(model->selection()->ids(), std::set<std::string>{"r0"});
        QCOMPARE(fake.shown, QStringLiteral("r0"));
    }

    void inTheRenameFieldBothKeysEditTheText() {
        // A row carries no field until it is renamed.
        QVERIFY(!rowItem(list, "a")->findChild<QObject*>("renameField"));
        model->selection()->click("a", SidebarSelection::Replace);
        model->beginRename("a");
        QQuickItem* field = nullptr;
        // The field is looked up again at each retry, because its row makes it only once renaming
        // has begun. The && keeps the focus check away from a null pointer.
        QTRY_VERIFY((field = findItem(rowItem(list, "a"), "renameField")) && field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), QStringLiteral("Session a"));
        // Taken after the click, which records a call of its own. Comparing the whole list later
        // shows that no key in the field reached the list as a delete.
        const auto callsBefore = fake.calls;
        // Backspace at the end turns "Session a" into "Session ", and Delete at the start turns
        // that into "ession ". The draft in the model has to follow the field.
        QTest::keyClick(view.get(), Qt::Key_End);
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        QTest::keyClick(view.get(), Qt::Key_Home);
        QTest::keyClick(view.get(), Qt::Key_Delete);
        QCOMPARE(field->property("text").toString(), QStringLiteral("ession "));
        QCOMPARE(model->renameDraft(), QStringLiteral("ession "));
        QCOMPARE(fake.calls, callsBefore);
        QTest::keyClick(view.get(), Qt::Key_Return);
        // Return commits the draft without its trailing space: "ession " is sent as "ession".
        QCOMPARE(fake.calls.back(), std::string("rename a ession"));
        // The list has the focus again: Delete deletes the selection.
        QTRY_VERIFY(list->hasActiveFocus());
        // Sent only once the focus is back on the list. While the field had it, the same key
        // edited the text.
        QTest::keyClick(view.get(), Qt::Key_Delete);
        QCOMPARE(fake.calls.back(), std::string("delete a"));
    }

    void escapeCancelsTheRename() {
        model->beginRename("b");
        QQuickItem* field = nullptr;
        QTRY_VERIFY((field = findItem(rowItem(list, "b"), "renameField")) && field->hasActiveFocus());
        // Changes the draft first, so that Escape has an edit to throw away.
        QTest::keyClick(view.get(), Qt::Key_X);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QCOMPARE(model->renamingSessionId(), QString());
        // Nothing at all was recorded, so neither starting the rename nor leaving it with Escape
        // asked the app for anything.
        QVERIFY(fake.calls.empty());
        // The title shows again, with its pin and its meter.
        QTRY_VERIFY(findItem(rowItem(list, "b"), "rowTitle"));
        // The pin and the meter are looked up on b and then on a: a has neither, which shows that
        // they follow the row's data and are not simply part of each row.
        QVERIFY(findItem(rowItem(list, "b"), "pinGlyph"));
        QVERIFY(findItem(rowItem(list, "b"), "rowMeter"));
        QVERIFY(!findItem(rowItem(list, "a"), "pinGlyph"));
        QVERIFY(!findItem(rowItem(list, "a"), "rowMeter"));
    }

    // A session made again from its history says so in its row however long its title: the title is
    // elided, the mark is not.
    void aRepairedMarkStaysWholeBesideALongTitle() {
        DashboardRow repaired = pinnableRow("r");
        // The title ends in the mark. The row has to split it, drawing "(repaired)" in an item of
        // its own so that eliding the rest cannot cut it off.
        repaired.title = "Find out why the nightly upload of the build artefacts stalls halfway (repaired)";
        fake.rows.apply({pinnableRow("a"), repaired});
        QQuickItem* row = nullptr;
        QTRY_VERIFY((row = rowItem(list, "r")));
        QQuickItem* title = findItem(row, "rowTitle");
        QQuickItem* mark = findItem(row, "rowTitleMark");
        QVERIFY(title && mark);
        // Proves that the title really is too long for the row. Otherwise the checks on the mark
        // would say nothing about a tight fit.
        QTRY_VERIFY(title->property("truncated").toBool());
        QVERIFY(mark->isVisible());
        QCOMPARE(mark->property("text").toString(), QStringLiteral("(repaired)"));
        QVERIFY(!mark->property("truncated").toBool());
        // The mark's right edge, in the row's coordinates, has to lie within the row. A mark
        // starting at 250 and 60 wide ends at 310, which fits a row of 330.
        QVERIFY(mark->mapToItem(row, QPointF(mark->width(), 0)).x() <= row->width());
        QQuickItem* plain = rowItem(list, "a");
        QVERIFY(plain);
        QQuickItem* plainMark = findItem(plain, "rowTitleMark");
        // An ordinary row may lack the mark item or keep it hidden; both count as no mark.
        QVERIFY(!plainMark || !plainMark->isVisible());
    }

    // A screen reader reads how full the context is, not just that there is a meter.
    void theRowMeterReadsItsValue() {
        QQuickItem* meter = findItem(rowItem(list, "b"), "rowMeter");
        QVERIFY(meter);
        QCOMPARE(accessible(meter, "name").toString(), QStringLiteral("Context used"));
        // b has used 250,000 tokens, which the meter reads as 50 percent. The tooltip has to end
        // with the same figure.
        QCOMPARE(accessible(meter, "description").toString(), QStringLiteral("50 percent"));
        QVERIFY(rowItem(list, "b")->property("meterTooltip").toString().endsWith(QStringLiteral("(50%)")));
    }

    // A row makes its hover tips when the pointer first comes over it, not as the list builds it;
    // each tip lies over its part and reads that part's text, and the one under the pointer shows.
    void aRowMakesItsTipsOnTheFirstHover() {
        // Collects the tips below a row, keyed by the part each lies over. It searches QObject
        // children at any depth, so tips nested in the row's inner items are found too.
        const auto tipsOf = [](QQuickItem* row) {
            std::map<QString, QString> tips; // the part a tip lies over, and its text
            for (QObject* object : row->findChildren<QObject*>()) {
                auto* tip = qobject_cast<QQuickItem*>(object);
                // The class name of a QML type carries a generated suffix, so only its beginning
                // can be compared.
                if (tip && QByteArray(tip->metaObject()->className()).startsWith("HoverTip")) {
                    tips[tip->parentItem()->objectName()] = tip->property("text").toString();
                }
            }
            return tips;
        };
        QQuickItem* row = rowItem(list, "b");
        QVERIFY(row);
        QVERIFY(tipsOf(row).empty());
        QQuickItem* age = findItem(row, "rowAge");
        QVERIFY(age);
        // Mouse events for a window take its own coordinates, so the middle of the age label is
        // mapped to the scene first.
        const QPoint overAge = age->mapToScene(QPointF(age->width() / 2, age->height() / 2)).toPoint();
        QTest::mouseMove(view.get(), overAge);
        // Hovering one part makes the tips of the whole row, four of them, and not just the one
        // under the pointer.
        QTRY_COMPARE(tipsOf(row).size(), std::size_t(4));
        const std::map<QString, QString> expected{
            {"rowWorkspace", row->property("workspaceHelp").toString()},
            {"rowAge", row->property("ageHelp").toString()},
            {"rowMeter", row->property("meterTooltip").toString()},
            {"rowDelete", "Delete session"},
        };
        QCOMPARE(tipsOf(row), expected);
        // The expected texts are read from the row itself, so two empty strings would have
        // compared equal above. These checks rule that out.
        QVERIFY(!expected.at("rowAge").isEmpty());
        QVERIFY(!expected.at("rowMeter").isEmpty());
        // The tips were made in answer to the first move. A second one, a pixel aside, brings the
        // pointer over a tip that already exists.
        QTest::mouseMove(view.get(), overAge + QPoint(1, 0));
        QObject* popup = nullptr;
        QTRY_VERIFY((popup = row->findChild<QObject*>("hoverTipPopup")) &&
                    popup->property("visible").toBool());
        QCOMPARE(popup->property("text").toString(), expected.at("rowAge"));
        // The rows the pointer never came over have none.
        QVERIFY(tipsOf(rowItem(list, "a")).empty());
        QVERIFY(tipsOf(rowItem(list, "c")).empty());
    }

    void theRowsDeleteControlDeletesThatRowOnce() {
        // The control's signal is raised by name, so the test needs no pointer over the row. The
        // comparison covers all recorded calls, so a second delete, or a selection of the row,
        // would fail it.
        QQuickItem* control = findItem(rowItem(list, "c"), "rowDelete");
        QVERIFY(control);
        QVERIFY(QMetaObject::invokeMethod(control, "clicked"));
        QCOMPARE(fake.calls, (std::vector<std::string>{"delete c"}));
    }

    // A row swiped past half its width to the left deletes its session; swiped to the right it
    // shows Rename and Archive, which act on that row.
    void swipingARowActsOnIt_data() {
        QTest::addColumn<int>("from");     // where the drag begins, in the row
        QTest::addColumn<int>("to");       // and where it ends
        QTest::addColumn<int>("tapAt");    // then a tap there, if not negative
        QTest::addColumn<QString>("call"); // what the sidebar was asked, if anything
        QTest::addColumn<QString>("renaming");
        // 230 pixels to the left is more than half of a row in a sidebar 340 wide, and this swipe
        // needs no tap afterwards.
        QTest::newRow("left past half deletes") << 250 << 20 << -1 << "delete b"
                                                << "";
        // The swipe to the right only uncovers the two buttons. A tap at 110 falls on Archive, and
        // one at 30, in the next case, on Rename.
        QTest::newRow("right, Archive") << 20 << 320 << 110 << "archive b"
                                        << "";
        QTest::newRow("right, Rename") << 20 << 320 << 30 << ""
                                       << "b";
    }
    void swipingARowActsOnIt() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, tapAt);
        QFETCH(QString, call);
        QFETCH(QString, renaming);
        QQuickItem* row = rowItem(list, "b");
        QVERIFY(row);
        // Turns an x within the row into a window position at half the row's height, so the drag
        // stays level.
        const auto at = [&](int x) { return row->mapToScene(QPointF(x, row->height() / 2)).toPoint(); };
        QTest::mousePress(view.get(), Qt::LeftButton, {}, at(from));
        // The pointer moves in steps of 10 pixels, as a hand would, so the drag is recognised and
        // followed. From 250 to 20 that makes 23 moves, the first at 240 and the last at 20.
        const int step = to > from ? 10 : -10;
        for (int x = from + step; step > 0 ? x <= to : x >= to; x += step) {
            QTest::mouseMove(view.get(), at(x));
        }
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at(to));
        QObject* swipe = row->property("swipe").value<QObject*>();
        // The position is negative for a swipe to the left and positive for one to the right, so
        // its absolute value covers both. The wait lets the row finish sliding after the release.
        QTRY_COMPARE(std::abs(swipe->property("position").toDouble()), 1.0);
        if (tapAt >= 0) {
            QTest::mouseClick(view.get(), Qt::LeftButton, {}, at(tapAt));
            // The action closes the swipe.
            QTRY_COMPARE(swipe->property("position").toDouble(), 0.0);
        }
        // Rename asks the app for nothing yet. It only opens the field, which the last check sees
        // in the model.
        if (call.isEmpty()) {
            QVERIFY(fake.calls.empty());
        } else {
            QTRY_COMPARE(fake.calls, (std::vector<std::string>{call.toStdString()}));
        }
        QTRY_COMPARE(model->renamingSessionId(), renaming);
    }

    void statusHeadersAreDisabledWhileSearching() {
        QQuickItem* toggle = nullptr;
        QTRY_VERIFY((toggle = findItem(sidebar, "sectionToggle")));
        QVERIFY(toggle->isEnabled());
        // A single space is enough to count as a search, and only an empty filter ends it.
        model->setFilter(" ");
        QTRY_VERIFY(!toggle->isEnabled());
        model->setFilter("");
        QTRY_VERIFY(toggle->isEnabled());
    }

    // A right click on a workspace header opens its menu; an item chosen there acts on that folder.
    void aWorkspaceHeaderOpensItsMenuOnARightClick() {
        model->setGroupByWorkspace(true);
        QQuickItem* header = nullptr;
        // Finds the header anew at each retry. Its kind is checked besides its name, so that a
        // header left from the grouping by status is not taken for a workspace's.
        const auto workspaceHeader = [&]() -> QQuickItem* {
            for (QQuickItem* item : list->property("contentItem").value<QQuickItem*>()->childItems()) {
                if (item->objectName() == QLatin1String("sectionHeader") && item->isVisible() &&
                    item->property("kind").toString() == QLatin1String("workspace")) {
                    return item;
                }
            }
            return nullptr;
        };
        QTRY_VERIFY((header = workspaceHeader()));
        // The menu is built as it first opens.
        QVERIFY(!sidebar->findChild<QObject*>("workspaceMenu"));
        const QPointF centre = header->mapToScene(QPointF(header->width() / 2, header->height() / 2));
        QTest::mouseClick(view.get(), Qt::RightButton, {}, centre.toPoint());
        QObject* menu = nullptr;
        // An open menu is a popup and not an item inside the sidebar, so it is looked up among the
        // QObject children.
        QTRY_VERIFY((menu = sidebar->findChild<QObject*>("workspaceMenu")));
        QTRY_VERIFY(menu->property("opened").toBool());
        QStringList labels;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QVERIFY(
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i)));
            labels << item->property("text").toString();
        }
        QCOMPARE(labels, (QStringList{"New session here", "Open Workspace", "Copy Path",
                                      "Show in File Manager", "Collapse"}));
        QQuickItem* newHere = nullptr;
        // Item 0 is "New session here", as the comparison of the labels has just shown. Raising
        // its signal stands for choosing it.
        QVERIFY(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, newHere), Q_ARG(int, 0)));
        QVERIFY(QMetaObject::invokeMethod(newHere, "triggered"));
        // The folder comes from the header that was clicked; no row has been selected in this
        // test.
        QCOMPARE(fake.calls.back(), std::string("new /w/app"));
    }

    // A right click on a row of a selection of two or three keeps that selection, and the menu's
    // choice acts on all the rows it names, not on the clicked row alone.
    void aRightClickOnASelectedRowActsOnTheWholeSelection() {
        const struct {
            QStringList selected;
            QString clicked;
            QString archive;
            std::string call;
        } cases[] = {
            {{"a", "c"}, "c", "Archive 2 Sessions", "archive a,c"},
            {{"a", "b", "c"}, "a", "Archive 3 Sessions", "archive a,b,c"},
        };
        for (const auto& c : cases) {
            // Replace drops what the case before had selected, and Toggle then adds the other rows
            // one by one.
            model->selection()->click(c.selected.first(), SidebarSelection::Replace);
            for (const QString& id : c.selected.mid(1))
                model->selection()->click(id, SidebarSelection::Toggle);
            // Cleared after the rows are selected, since those clicks are recorded too. What
            // follows is then due to the menu alone.
            fake.calls.clear();
            QQuickItem* row = rowItem(list, c.clicked);
            QVERIFY(row);
            const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
            QTest::mouseClick(view.get(), Qt::RightButton, {}, centre.toPoint());
            QObject* menu = nullptr;
            QTRY_VERIFY((menu = sidebar->findChild<QObject*>("rowMenu")));
            QTRY_VERIFY(menu->property("opened").toBool());
            QVERIFY(menuTexts(menu).contains(c.archive));
            // A right click that selected its row anew would leave a count of 1 here. The ids are
            // checked as well, so a different selection of the same size fails too.
            QCOMPARE(model->selection()->count(), c.selected.size());
            for (const QString& id : c.selected)
                QVERIFY2(model->selection()->contains(id), qPrintable(id));
            // Opening the menu alone must not ask the app for anything.
            QCOMPARE(fake.calls, std::vector<std::string>{});
            QQuickItem* archive = nullptr;
            // The item is found by its label, so the test does not depend on where Archive stands
            // in the menu.
            QVERIFY(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, archive),
                                              Q_ARG(int, int(menuTexts(menu).indexOf(c.archive)))));
            QVERIFY(QMetaObject::invokeMethod(archive, "triggered"));
            QCOMPARE(fake.calls, std::vector<std::string>{c.call});
            // The menu has to be gone before the next case. Otherwise the next right click would
            // meet the open popup, and the wait for "opened" would pass on the old menu.
            QMetaObject::invokeMethod(menu, "close");
            QTRY_VERIFY(!menu->property("visible").toBool());
        }
    }

    // A search that matches no session says so, and the words go once a row matches again.
    void aSearchThatMatchesNothingSaysSo() {
        QQuickItem* field = findItem(sidebar, "searchField");
        QVERIFY(field);
        QVERIFY(!findItem(sidebar, "noMatches"));
        field->forceActiveFocus();
        // No title and no folder name of the three rows contains a z. Their model id does, so the
        // test also holds the search to leaving that out.
        QTest::keyClick(view.get(), Qt::Key_Z);
        QQuickItem* note = nullptr;
        QTRY_VERIFY((note = findItem(sidebar, "noMatches")));
        QVERIFY(!note->property("text").toString().isEmpty());
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        QTRY_VERIFY(rowItem(list, "c"));
        // Read without a wait: by the time the row is back, the note must have gone.
        QVERIFY(!findItem(sidebar, "noMatches"));
    }

    // Each key typed in the search field filters the list at once; the magnifying glass keeps its
    // secondary colour whether or not there is text.
    void searchFiltersAtEveryKey() {
        // The first two titles differ only in their last word, so they stay together until the b
        // of "build" is typed. The third never matches.
        fake.rows.apply({DashboardRow{.id = "a", .title = "Fix the upload", .cwd = "/w/app"},
                         DashboardRow{.id = "b", .title = "Fix the build", .cwd = "/w/app"},
                         DashboardRow{.id = "c", .title = "Write notes", .cwd = "/w/app"}});
        QQuickItem* field = findItem(sidebar, "searchField");
        QQuickItem* symbol = findItem(sidebar, "searchSymbol");
        QVERIFY(field && symbol);
        // The address the glyph is loaded from is kept and compared after each key, so a change to
        // another variant would show.
        const QUrl glass = symbol->property("source").toUrl();
        field->forceActiveFocus();
        const struct {
            Qt::Key key;
            QString filter;
            QStringList shown;
        } keys[] = {
            {Qt::Key_F, "F", {"a", "b"}},       {Qt::Key_I, "Fi", {"a", "b"}},
            {Qt::Key_X, "Fix", {"a", "b"}},     {Qt::Key_Space, "Fix ", {"a", "b"}},
            {Qt::Key_T, "Fix t", {"a", "b"}},   {Qt::Key_H, "Fix th", {"a", "b"}},
            {Qt::Key_E, "Fix the", {"a", "b"}}, {Qt::Key_Space, "Fix the ", {"a", "b"}},
            {Qt::Key_B, "Fix the b", {"b"}},    {Qt::Key_Backspace, "Fix the ", {"a", "b"}},
        };
        for (const auto& k : keys) {
            QTest::keyClick(view.get(), k.key);
            // keyClick sends the letters without Shift, so the field may hold "fix" where the
            // table says "Fix". Case is left out of the comparison.
            QCOMPARE(model->filter().toLower(), k.filter.toLower());
            QStringList shown;
            // Asked in a fixed order, so the result does not depend on how the list sorts its
            // rows.
            for (const char* id : {"a", "b", "c"}) {
                if (model->rowOf(id) >= 0) {
                    shown << id;
                }
            }
            // Compared at once and not with a retry: a filter that waited for a pause in the
            // typing would fail here.
            QCOMPARE(shown, k.shown);
            QCOMPARE(symbol->property("source").toUrl(), glass);
        }
        QVERIFY(glass.toString().contains("magnifyingglass"));
    }

    // The footer's buttons for a selection of several rows, with their texts. The rows stay where
    // they were as the buttons appear: a third Ctrl-click lands on the row it was aimed at.
    void theFooterOffersTheSelectionsActionsAndTheRowsStayPut() {
        // Where the list starts once the sidebar is laid out again, as it is for the next frame.
        const auto listTop = [&] {
            // The spy is set up before the frame is asked for, so its signal cannot be missed. If
            // no frame comes in time the result is -1, which the check for a positive top turns
            // into a failure.
            QSignalSpy drawn(view.get(), &QQuickWindow::frameSwapped);
            view->update();
            return drawn.wait() ? list->mapToItem(sidebar, QPointF(0, 0)).y() : -1;
        };
        QVERIFY(findItems(sidebar, "selectionAction").isEmpty());
        model->selection()->click("a", SidebarSelection::Replace);
        // One selected row brings no buttons; they are for a selection of several.
        QVERIFY(findItems(sidebar, "selectionAction").isEmpty());
        const qreal topWithOneSelected = listTop();
        QVERIFY(topWithOneSelected > 0);
        model->selection()->click("c", SidebarSelection::Toggle);
        QStringList names;
        QTRY_COMPARE(findItems(sidebar, "selectionAction").size(), 3);
        // Has to be equal to the pixel. Buttons placed above the list would push it down, and the
        // next click would land on another row.
        QCOMPARE(listTop(), topWithOneSelected);
        QVERIFY(
            findItem(sidebar, "sidebarFooter")->isAncestorOf(findItems(sidebar, "selectionAction").first()));
        for (QQuickItem* button : findItems(sidebar, "selectionAction")) {
            names << button->property("systemName").toString();
        }
        QCOMPARE(names, (QStringList{"pause.circle", "archivebox", "trash"}));
        fake.calls.clear();
        // The last button is the trash, by the order of the names just compared. It deletes both
        // selected rows in one request.
        QVERIFY(QMetaObject::invokeMethod(findItems(sidebar, "selectionAction").last(), "clicked"));
        QTRY_COMPARE(fake.calls, (std::vector<std::string>{"delete a,c"}));
    }

    // The plus opens the workspace sheet, its right click the new-session menu; the gear the settings.
    void theHeaderButtons() {
        fake.calls.clear();
        QQuickItem* plus = findItem(sidebar, "openWorkspaceButton");
        // The signal raised by name stands for a left click. The right click below is a real mouse
        // event, since its position in the window matters.
        QVERIFY(QMetaObject::invokeMethod(plus, "clicked"));
        QVERIFY(QMetaObject::invokeMethod(findItem(sidebar, "settingsButton"), "clicked"));
        QCOMPARE(fake.calls, (std::vector<std::string>{"workspace sheet", "settings"}));
        const QPointF centre = plus->mapToScene(QPointF(plus->width() / 2, plus->height() / 2));
        QTest::mouseClick(view.get(), Qt::RightButton, {}, centre.toPoint());
        QObject* menu = nullptr;
        QTRY_VERIFY((menu = sidebar->findChild<QObject*>("newSessionMenu")));
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(menuTexts(menu),
                 (QStringList{"New session in current workspace", "Open workspace…", "Choose folder…"}));
        // As wide as its widest item, whose label is whole, and within the window.
        const auto* menuItem = qobject_cast<QQuickItem*>(menu->property("contentItem").value<QObject*>());
        QVERIFY(menuItem);
        QTRY_VERIFY(menuItem->width() > 0);
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            QVERIFY(item);
            // An item narrower than its implicit width would have to cut its label short. The
            // message names the item and both widths.
            QVERIFY2(item->width() >= item->implicitWidth(),
                     qPrintable(item->property("text").toString() +
                                QStringLiteral(" %1 < %2").arg(item->width()).arg(item->implicitWidth())));
        }
        QVERIFY(menu->property("width").toReal() <= view->width());
    }

    // The strip names the open session's folder, shows it in the file manager and starts a session
    // there; as one accessible element it reads its name and "~" path.
    void theStripNamesTheCurrentWorkspace() {
        // init() has cleared the shown session, so there is no current folder and no strip yet.
        QVERIFY(!findItem(sidebar, "currentWorkspaceStrip"));
        RecordingViewOpener opener;
        // Set before any button is pressed, so the request to show the folder ends in the list of
        // this opener and not in a file manager.
        model->workspaceMenus()->setOpener(&opener);
        fake.show("a");
        QQuickItem* strip = nullptr;
        QTRY_VERIFY((strip = findItem(sidebar, "currentWorkspaceStrip")));
        QCOMPARE(accessible(strip, "name").toString(), QStringLiteral("Current workspace app, /w/app"));
        QCOMPARE(findItem(strip, "currentWorkspaceName")->property("text").toString(), QStringLiteral("app"));
        QCOMPARE(findItem(strip, "currentWorkspaceLabel")->property("text").toString(),
                 QStringLiteral("/w/app"));
        fake.calls.clear();
        QVERIFY(QMetaObject::invokeMethod(findItem(strip, "revealWorkspaceButton"), "clicked"));
        QVERIFY(QMetaObject::invokeMethod(findItem(strip, "newSessionInWorkspaceButton"), "clicked"));
        // The two buttons end in different places: showing the folder goes to the opener, while
        // starting a session goes to the app.
        QCOMPARE(opener.revealed, (std::vector<std::string>{"/w/app"}));
        QCOMPARE(fake.calls, (std::vector<std::string>{"new /w/app"}));

        // The click position below is worked out from the strip's width, so the layout has to be
        // done first.
        QTRY_VERIFY(strip->width() > 100);
        // Four pixels in from the right edge: a right click far from the name has to open the menu
        // as well.
        const QPointF corner = strip->mapToScene(QPointF(strip->width() - 4, strip->height() / 2));
        QTest::mouseClick(view.get(), Qt::RightButton, {}, corner.toPoint());
        QObject* menu = nullptr;
        QTRY_VERIFY((menu = sidebar->findChild<QObject*>("workspaceMenu")));
        QTRY_VERIFY(menu->property("opened").toBool());
        // Shorter than the menu of a workspace header: the strip already stands for the open
        // workspace and has nothing to collapse.
        QCOMPARE(menuTexts(menu), (QStringList{"New session here", "Open in File Manager", "Copy Path"}));
    }

    // A workspace header: "Current" on the open session's folder, and what it tells accessibility.
    void theCurrentWorkspaceHeader() {
        // Two sessions in two folders give two headers once grouped, of which only the first
        // belongs to the shown session.
        fake.rows.apply({pinnableRow("a"), DashboardRow{.id = "z", .title = "Other", .cwd = "/w/zeta"}});
        fake.show("a");
        model->setGroupByWorkspace(true);
        QList<QQuickItem*> headers;
        // The list of headers is read again at each retry, as the regrouped rows may take a moment
        // to appear.
        QTRY_COMPARE((headers = findItems(list, "sectionHeader")).size(), 2);
        QCOMPARE(headers[0]->property("title").toString(), QStringLiteral("app"));
        QVERIFY(findItem(headers[0], "currentBadge"));
        QVERIFY(!findItem(headers[1], "currentBadge"));
        QCOMPARE(accessible(headers[0], "name").toString(),
                 QStringLiteral("Workspace app, 1 session, /w/app"));
        QCOMPARE(accessible(headers[0], "description").toString(), QStringLiteral("Current workspace"));
        QVERIFY(accessible(headers[0], "selected").toBool());
        QCOMPARE(accessible(headers[1], "description").toString(),
                 QStringLiteral("Activate to switch workspace"));
        QVERIFY(!accessible(headers[1], "selected").toBool());
    }

    // The credit chip's menu builds its items when it first opens, not with the sidebar.
    void theCreditMenuIsBuiltWhenItFirstOpens() {
        auto* menu = sidebar->findChild<QObject*>(QStringLiteral("creditMenu"));
        QVERIFY(menu);
        // The menu object is there from the start, but it holds no items until it is opened.
        QCOMPARE(menu->property("count").toInt(), 0);
        QVERIFY(QMetaObject::invokeMethod(menu, "open"));
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(menuTexts(menu),
                 (QStringList{QStringLiteral("Show usage…"), QStringLiteral("Open billing…")}));
    }

    // The footer's refreshing chip is made when a refresh first shows, and kept for the next one.
    void theFooterMakesItsRefreshingChipWhenARefreshFirstShows() {
        auto* footer = sidebar->property("footer").value<QObject*>();
        QVERIFY(footer);
        QVERIFY(!sidebar->findChild<QQuickItem*>("tokenRefreshChip"));
        // The flag is set straight on the footer, so no real token refresh is needed.
        footer->setProperty("refreshingToken", true);
        QQuickItem* chip = nullptr;
        QTRY_VERIFY((chip = findItem(sidebar, "tokenRefreshChip")));
        QCOMPARE(accessible(chip, "name").toString(), QStringLiteral("Refreshing session"));
        QVERIFY(chip->width() > 0 && chip->height() > 0);
        footer->setProperty("refreshingToken", false);
        QTRY_VERIFY(!findItem(sidebar, "tokenRefreshChip"));
        // The two lookups differ on purpose: findItem no longer gives the hidden chip, while
        // findChild still does. The equal pointer shows that it was kept and not made anew.
        QCOMPARE(sidebar->findChild<QQuickItem*>("tokenRefreshChip"), chip);
        footer->setProperty("refreshingToken", true);
        QTRY_COMPARE(findItem(sidebar, "tokenRefreshChip"), chip);
    }

    void theFooterCountsASelectionOfSeveralRows() {
        model->selection()->click("a", SidebarSelection::Replace);
        model->selection()->click("c", SidebarSelection::Toggle);
        QQuickItem* count = nullptr;
        QTRY_VERIFY((count = findItem(sidebar, "selectionCountText")));
        QCOMPARE(count->property("text").toString(), QStringLiteral("2 selected"));
    }

    // The rows announced at start arrive at once: the app's list and the sidebar each take them as
    // one insertion, and the list shows every one of them, in order, under its header.
    void theFirstAnnouncedRowsArriveAsOneInsertion() {
        // The list starts out empty, so that the 200 rows below arrive as an insertion and not as
        // a change to the rows from init().
        fake.rows.apply({});
        QTRY_COMPARE(list->property("count").toInt(), 0);
        std::vector<DashboardRow> announced;
        for (int i = 0; i < 200; ++i) {
            // Ids run from "000" to "199", and each row is a minute older than the one before.
            // Sorted newest first, they keep the order in which they are announced.
            DashboardRow r = pinnableRow(QString::number(i).rightJustified(3, '0').toStdString());
            r.updatedAt = currentDate() - std::chrono::minutes(i);
            announced.push_back(r);
        }
        QSignalSpy appInserts(&fake.rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy sidebarInserts(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy sidebarResets(model, &QAbstractItemModel::modelReset);
        fake.rows.apply(announced);

        QCOMPARE(appInserts.count(), 1);
        // The signal carries the parent, the first row and the last. The last is included, so 0 to
        // 199 covers all 200 rows.
        QCOMPARE(appInserts.first().at(1).toInt(), 0);
        QCOMPARE(appInserts.first().at(2).toInt(), 199);
        // The sidebar may take the rows as one insertion or as one reset, but not as both, and not
        // piece by piece.
        QCOMPARE(sidebarInserts.count() + sidebarResets.count(), 1);
        QStringList shownIds;
        for (int i = 0; i < model->rowCount(); ++i) {
            // Lines of other kinds, such as headers, are left out, so only sessions are compared
            // with the announced ids.
            if (model->data(model->index(i), SidebarModel::KindRole).toString() == "row") {
                shownIds << model->data(model->index(i), SidebarModel::SessionIdRole).toString();
            }
        }
        QStringList announcedIds;
        for (const auto& r : announced) {
            announcedIds << QString::fromStdString(r.id);
        }
        QCOMPARE(shownIds, announcedIds);
        // The view counts the same lines as the model, headers included.
        QCOMPARE(list->property("count").toInt(), model->rowCount());

        // Scrolled from top to bottom, the list draws each row in turn.
        QStringList drawn;
        for (int line = 0; line < model->rowCount(); ++line) {
            // Each line is brought to the top of the view in turn, because the delegate of a row
            // far out of view does not exist. Mode 0 is ListView.Beginning.
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, line), Q_ARG(int, 0));
            const QString id = model->data(model->index(line), SidebarModel::SessionIdRole).toString();
            // A header has no session id, so there is no row to wait for on its line.
            if (!id.isEmpty()) {
                QTRY_VERIFY2(rowItem(list, id), qPrintable(id));
                if (drawn.isEmpty() || drawn.last() != id) {
                    drawn << id;
                }
            }
        }
        QCOMPARE(drawn, announcedIds);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_sidebarview, SidebarViewTest)
#include "tst_sidebarview.moc"
