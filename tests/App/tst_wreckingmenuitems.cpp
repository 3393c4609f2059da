// Named to sort last, so that it compiles alone in the last batch (tests/App/CMakeLists.txt).
// The menu items that destroy something ("Delete…" in a session row's menu, "Remove" in an
// attachment's) drawn in the destructive colour under the program's own style, Fusion, which draws
// an item's label in the palette's text colour.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "SidebarFake.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QtTest>

#include <memory>

using namespace kestrune;
using testkit::AppHarness;
using testkit::SidebarFake;

namespace {

// The colour each item of a menu draws its label in, by its text.
QMap<QString, QColor> labelColours(QObject* menu) {
    // Searches the menu's descendants at any depth and passes over those that are not menu items,
    // separators among them. The map is keyed by the label's text, so of two items with the same
    // text the later one wins, and looking up an absent text gives an invalid QColor instead of an
    // error.
    QMap<QString, QColor> colours;
    for (QQuickItem* item : menu->findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickMenuItem")) {
            auto* label = item->property("contentItem").value<QQuickItem*>();
            // The colour comes from the content item, which paints the text, not from the menu
            // item around it.
            colours.insert(item->property("text").toString(), label->property("color").value<QColor>());
        }
    }
    return colours;
}

// Resolves the theme's red by compiling a one-property object in the caller's engine, which must
// already be able to import Kestrune.Shared. If the object can't be created the result is an
// invalid QColor, which equals no valid label colour.
QColor themeRed(QQmlEngine& engine) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kestrune.Shared\nQtObject { property color red: Theme.red }",
                      QUrl(QStringLiteral("qrc:/test/Red.qml")));
    std::unique_ptr<QObject> object(component.create());
    return object ? object->property("red").value<QColor>() : QColor();
}

} // namespace

class DestructiveColoursTest : public QObject {
    Q_OBJECT

  private slots:
    // The style has to be set before any QML that imports Qt Quick Controls is loaded; Qt Test
    // runs this function ahead of the tests.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Fusion")); }

    void aSessionRowsDeleteIsRed() {
        AppHarness app;
        // Declared before the view, so it outlives the QML that is given a pointer to it.
        SidebarFake fake;
        fake.rows.apply(
            {DashboardRow{.id = "a", .title = "Session a", .cwd = "/w/app", .updatedAt = currentDate()}});
        QQuickView view;
        addViewModules(*view.engine());
        QQmlComponent component(view.engine());
        component.setData(
            "import QtQuick\nimport Kestrune.Shell\nDashboardSidebar { width: 340; height: 700 }",
            QUrl(QStringLiteral("qrc:/test/Sidebar.qml")));
        // `app` is passed as an initial property so that bindings find it set when they are first
        // evaluated.
        QObject* root =
            component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(&fake)}});
        QVERIFY2(root, qPrintable(component.errorString()));
        view.setContent(QUrl(), &component, root);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem* row = nullptr;
        // The row may not exist yet when the window is exposed, so the search repeats until it
        // finds one; the assignment inside the condition keeps the item.
        QTRY_VERIFY((row = testkit::findItem(qobject_cast<QQuickItem*>(root), "sessionRow")));
        // Invoked by name at position 10, 10, so no mouse input is needed.
        QVERIFY(QMetaObject::invokeMethod(row, "menuRequested", Q_ARG(qreal, 10), Q_ARG(qreal, 10)));
        auto* menu = root->findChild<QObject*>(QStringLiteral("rowMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        const QMap<QString, QColor> colours = labelColours(menu);
        // Checked before the comparison because an absent item and a failed themeRed would both
        // give an invalid colour and compare equal.
        QVERIFY2(colours.contains(QStringLiteral("Delete…")), qPrintable(colours.keys().join(", ")));
        QCOMPARE(colours.value(QStringLiteral("Delete…")), themeRed(*view.engine()));
        // An ordinary item has to differ, or a menu drawn red throughout would pass.
        QVERIFY(colours.value(QStringLiteral("Open")) != themeRed(*view.engine()));
    }

    void anAttachmentsRemoveIsRed() {
        AppHarness app;
        QQmlEngine engine;
        addViewModules(engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Kestrune.Session
            AttachmentChip {
                attachments: null
                attachmentId: "a"
                displayName: "notes.txt"
                isPreparing: false
                pictureSource: ""
                symbolName: "doc"
                tooltip: ""
                menuItems: ["Preview", "-", "Remove"]
            }
        )",
                          QUrl(QStringLiteral("qrc:/test/Chip.qml")));
        // Declared after the engine and the component, so the chip is destroyed before them.
        std::unique_ptr<QObject> chip(component.create());
        QVERIFY2(chip, qPrintable(component.errorString()));
        auto* menu = chip->findChild<QObject*>(QStringLiteral("menu"));
        QVERIFY(menu);
        // The menu is not opened here: its labels are read as they stand once the chip is created.
        const QMap<QString, QColor> colours = labelColours(menu);
        QCOMPARE(colours.value(QStringLiteral("Remove")), themeRed(engine));
        QVERIFY(colours.value(QStringLiteral("Preview")) != themeRed(engine));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_wreckingmenuitems, DestructiveColoursTest)
#include "tst_wreckingmenuitems.moc"
