#include "AppHarness.hpp"
#include "SidebarFake.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "UI/Shell/SidebarModel.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace kestrune;
using testkit::AppHarness;
using testkit::findItem;
using testkit::SidebarFake;

namespace {

DashboardRow row(std::string id, bool pinned = false, std::int64_t tokens = 0) {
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
    for (QQuickItem* item : list->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (item->objectName() == QLatin1String("sessionRow") &&
            item->property("sessionId").toString() == id) {
            return item;
        }
    }
    return nullptr;
}

} // namespace

class SidebarViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppHarness> app;
    SidebarFake fake;
    std::unique_ptr<QQuickView> view;
    QQuickItem* sidebar = nullptr;
    SidebarModel* model = nullptr;
    QQuickItem* list = nullptr;

  private slots:
    void init() {
        app = std::make_unique<AppHarness>();
        fake.calls.clear();
        fake.shown.clear();
        fake.rows.apply({row("a"), row("b", true, 250'000), row("c")});
        view = std::make_unique<QQuickView>();
        addViewModules(*view->engine());
        QQmlComponent component(view->engine());
        component.setData(R"(
            import QtQuick
            import Kestrune.Shell
            DashboardSidebar { width: 340; height: 700 }
        )",
                          QUrl(QStringLiteral("qrc:/test/Sidebar.qml")));
        QObject* root =
            component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(&fake)}});
        QVERIFY2(root, qPrintable(component.errorString()));
        view->setContent(QUrl(), &component, root);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        sidebar = qobject_cast<QQuickItem*>(root);
        model = sidebar->property("model").value<SidebarModel*>();
        list = findItem(sidebar, "sessionList");
        QVERIFY(list);
        QTRY_VERIFY(rowItem(list, "c"));
    }

    void cleanup() {
        view.reset();
        app.reset();
    }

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

    void inTheRenameFieldBothKeysEditTheText() {
        model->selection()->click("a", SidebarSelection::Replace);
        model->beginRename("a");
        QQuickItem* field = nullptr;
        QTRY_VERIFY((field = findItem(rowItem(list, "a"), "renameField")) && field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), QStringLiteral("Session a"));
        const auto callsBefore = fake.calls;
        QTest::keyClick(view.get(), Qt::Key_End);
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        QTest::keyClick(view.get(), Qt::Key_Home);
        QTest::keyClick(view.get(), Qt::Key_Delete);
        QCOMPARE(field->property("text").toString(), QStringLiteral("ession "));
        QCOMPARE(model->renameDraft(), QStringLiteral("ession "));
        QCOMPARE(fake.calls, callsBefore);
        QTest::keyClick(view.get(), Qt::Key_Return);
        QCOMPARE(fake.calls.back(), std::string("rename a ession"));
        // The list has the focus again: Delete deletes the selection.
        QTRY_VERIFY(list->hasActiveFocus());
        QTest::keyClick(view.get(), Qt::Key_Delete);
        QCOMPARE(fake.calls.back(), std::string("delete a"));
    }

    void escapeCancelsTheRename() {
        model->beginRename("b");
        QQuickItem* field = nullptr;
        QTRY_VERIFY((field = findItem(rowItem(list, "b"), "renameField")) && field->hasActiveFocus());
        QTest::keyClick(view.get(), Qt::Key_X);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QCOMPARE(model->renamingSessionId(), QString());
        QVERIFY(fake.calls.empty());
        // The title shows again, with its pin and its meter.
        QTRY_VERIFY(findItem(rowItem(list, "b"), "rowTitle"));
        QVERIFY(findItem(rowItem(list, "b"), "pinGlyph"));
        QVERIFY(findItem(rowItem(list, "b"), "rowMeter"));
        QVERIFY(!findItem(rowItem(list, "a"), "pinGlyph"));
        QVERIFY(!findItem(rowItem(list, "a"), "rowMeter"));
    }

    void theRowsDeleteControlDeletesThatRowOnce() {
        QQuickItem* control = findItem(rowItem(list, "c"), "rowDelete");
        QVERIFY(control);
        QVERIFY(QMetaObject::invokeMethod(control, "clicked"));
        QCOMPARE(fake.calls, (std::vector<std::string>{"delete c"}));
    }

    void statusHeadersAreDisabledWhileSearching() {
        QQuickItem* toggle = nullptr;
        QTRY_VERIFY((toggle = findItem(sidebar, "sectionToggle")));
        QVERIFY(toggle->isEnabled());
        model->setFilter(" ");
        QTRY_VERIFY(!toggle->isEnabled());
        model->setFilter("");
        QTRY_VERIFY(toggle->isEnabled());
    }

    // A right click on a workspace header opens its menu; an item chosen there acts on that folder.
    void aWorkspaceHeaderOpensItsMenuOnARightClick() {
        model->setGroupByWorkspace(true);
        QQuickItem* header = nullptr;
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
        auto* menu = sidebar->findChild<QObject*>("workspaceMenu");
        QVERIFY(menu);
        const QPointF centre = header->mapToScene(QPointF(header->width() / 2, header->height() / 2));
        QTest::mouseClick(view.get(), Qt::RightButton, {}, centre.toPoint());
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
        QVERIFY(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, newHere), Q_ARG(int, 0)));
        QVERIFY(QMetaObject::invokeMethod(newHere, "triggered"));
        QCOMPARE(fake.calls.back(), std::string("new /w/app"));
    }

    void theFooterCountsASelectionOfSeveralRows() {
        model->selection()->click("a", SidebarSelection::Replace);
        model->selection()->click("c", SidebarSelection::Toggle);
        QQuickItem* count = nullptr;
        QTRY_VERIFY((count = findItem(sidebar, "selectionCountText")));
        QCOMPARE(count->property("text").toString(), QStringLiteral("2 selected"));
    }
};

QTEST_MAIN(SidebarViewTest)
#include "tst_sidebarview.moc"
