// The real main window over an app model on a temporary home.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"

#include "App/KestruneApp.hpp"
#include "App/MainWindowFrame.hpp"
#include "App/SchemePalette.hpp"

#include <QMetaEnum>

#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void showsStartingUntilReadyThenTheRows() {
        AppHarness app;
        app.manager->bootstrap();
        for (int i = 0; i < 3; ++i) {
            app.manager->createSession((app.home.root() / ("project-" + std::to_string(i))).string());
        }
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("main"));
        QCOMPARE(window->title(), QStringLiteral("Kestrune"));
        QCOMPARE(window->size(), QSize(1280, 840));
        QVERIFY(QTest::qWaitForWindowExposed(window));

        auto* rows = window->findChild<QQuickItem*>("sessionList");
        QVERIFY(rows);
        // "Starting Kestrune…" over the list while bootstrap waits on the workers; the list is there
        // beneath it from the first frame.
        auto* card = window->findChild<QQuickItem*>("startupCard");
        QVERIFY(card && card->isVisible());
        QVERIFY(rows->isVisible());
        app.pump();
        QVERIFY(app.model->isReady());
        QTRY_VERIFY(!card->isVisible());
        QTRY_COMPARE(app.model->rows()->count(), 3);
        // Their section's header and the three rows.
        QTRY_COMPARE(rows->property("count").toInt(), 4);
        auto* status = window->findChild<QQuickItem*>("statusLine");
        QVERIFY(status);
        QVERIFY(!app.model->statusMessage().isEmpty());
        QCOMPARE(status->property("text").toString(), app.model->statusMessage());
    }

    void clickingARowShowsThatSession() {
        AppHarness app;
        app.manager->bootstrap();
        auto session = app.manager->createSession((app.home.root() / "project").string());
        session->rename("Fix the flaky upload test");
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        app.pump();
        auto* rows = window->findChild<QQuickItem*>("sessionList");
        QTRY_COMPARE(rows->property("count").toInt(), 2);
        // Delegates are items of the list's content item, not its QObject children.
        const auto findRow = [&]() -> QQuickItem* {
            for (QQuickItem* item : rows->property("contentItem").value<QQuickItem*>()->childItems()) {
                if (item->objectName() == QLatin1String("sessionRow")) {
                    return item;
                }
            }
            return nullptr;
        };
        QTRY_VERIFY(findRow() != nullptr);
        QQuickItem* row = findRow();
        QVERIFY(QMetaObject::invokeMethod(row, "clicked"));
        QCOMPARE(app.model->selectedSessionId(), QString::fromStdString(session->id()));
        app.pump();
        auto* title = window->findChild<QQuickItem*>("shownTitle");
        QVERIFY(title);
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("Fix the flaky upload test"));
    }

    // Each scheme in turn, over the other's colours: the window and the window it owns end with every
    // colour of the scheme's palette in every group, the disabled texts' own included.
    void aSchemeGivesTheWindowsEveryColourInEveryGroup() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nApplicationWindow {"
                          " Window { objectName: \"owned\" } Button { text: \"Go\" } }",
                          QUrl(QStringLiteral("qrc:/test/SchemeWindow.qml")));
        std::unique_ptr<QObject> root(component.create());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto* owned = window->findChild<QQuickWindow*>("owned");
        QVERIFY(owned);
        const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
        for (const auto scheme :
             {Enums::ColorScheme::Dark, Enums::ColorScheme::Light, Enums::ColorScheme::Dark}) {
            applyScheme(*window, scheme);
            const QPalette expected = schemePalette(scheme);
            for (QQuickWindow* target : {window, owned}) {
                auto* palette = target->property("palette").value<QObject*>();
                QVERIFY(palette);
                for (auto [group, groupName] : {std::pair{QPalette::Active, "active"},
                                                {QPalette::Inactive, "inactive"},
                                                {QPalette::Disabled, "disabled"}}) {
                    auto* colours = palette->property(groupName).value<QObject*>();
                    QVERIFY(colours);
                    for (int i = 0; i < roles.keyCount(); ++i) {
                        const auto role = static_cast<QPalette::ColorRole>(roles.value(i));
                        if (role >= QPalette::NColorRoles) {
                            continue;
                        }
                        QByteArray name = roles.key(i);
                        name[0] = static_cast<char>(QChar::toLower(static_cast<char16_t>(name[0])));
                        QCOMPARE(colours->property(name).value<QColor>().rgba(),
                                 expected.color(group, role).rgba());
                    }
                }
            }
        }
    }

    // The modules are imported before the window's types load: every one of them is found, and the
    // window then loads from the types its start-up began to load.
    void theWindowLoadsAfterItsModulesWereImportedUpFront() {
        AppHarness app;
        QQmlApplicationEngine engine;
        addViewModules(engine);
        QVERIFY(importWindowModules(engine));
        std::vector<std::unique_ptr<QQmlComponent>> loads = preloadMainWindow(engine);
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(window->findChild<QQuickItem*>("sessionList"));
        app.pump();
    }

    // Start-up keeps the engine's file selectors to Qt's dialogs only: the folder picker still
    // draws its Fusion variant.
    void qtsDialogsKeepTheirFusionVariant() {
        AppHarness app;
        QQmlApplicationEngine engine;
        std::vector<std::unique_ptr<QQmlComponent>> loads = preloadMainWindow(engine);
        const QString folder = QStringLiteral("/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/");
        const QUrl dialog(QStringLiteral("qrc:") + folder + QStringLiteral("FolderDialog.qml"));
        QCOMPARE(engine.interceptUrl(dialog, QQmlAbstractUrlInterceptor::QmlFile).path(),
                 folder + QStringLiteral("+Fusion/FolderDialog.qml"));
        // Loading the window narrows them again, which keeps them as they are.
        narrowFileSelectors(engine);
        QCOMPARE(engine.urlInterceptors().size(), 1);
        QCOMPARE(engine.interceptUrl(dialog, QQmlAbstractUrlInterceptor::QmlFile).path(),
                 folder + QStringLiteral("+Fusion/FolderDialog.qml"));
        app.pump();
    }

    // The scheme is set on the window before its content is built, so it is not passed down every
    // item of it; the content built after draws with it all the same.
    void theSchemeIsSetBeforeTheContentIsBuilt() {
        AppHarness app;
        QQmlApplicationEngine engine;
        int calls = 0;
        kestrune::loadMainWindow(engine, [&calls](QQuickWindow& window) {
            ++calls;
            QCOMPARE(window.findChild<QQuickItem*>("rootView"), nullptr);
            applyScheme(window, Enums::ColorScheme::Dark);
        });
        QCOMPARE(calls, 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        auto* root = window->findChild<QQuickItem*>("rootView");
        QVERIFY(root);
        const QPalette dark = schemePalette(Enums::ColorScheme::Dark);
        auto* palette = root->property("palette").value<QObject*>();
        QVERIFY(palette);
        for (auto [role, name] : {std::pair{QPalette::Window, "window"},
                                  {QPalette::Text, "text"},
                                  {QPalette::Highlight, "highlight"},
                                  {QPalette::Base, "base"}}) {
            QCOMPARE(palette->property(name).value<QColor>().rgba(), dark.color(role).rgba());
        }
        app.pump();
    }

    // The window's content is loaded apart from the window; its menu bar still follows the sheet
    // the content shows, from the first one on.
    void theMenuBarFollowsTheSheetOfTheContent() {
        AppHarness app;
        app.pump();
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* main = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        auto* menus = main->property("menuBar").value<QObject*>()->property("model").value<QObject*>();
        QVERIFY(menus);
        QVERIFY(!menus->property("sheetShown").toBool());
        for (int round = 0; round < 2; ++round) {
            app.model->setShowExtensionsSheet(true);
            QTRY_VERIFY(menus->property("sheetShown").toBool());
            app.model->setShowExtensionsSheet(false);
            QTRY_VERIFY(!menus->property("sheetShown").toBool());
        }
    }

    // The program gives the window the frame it keeps across runs before it shows.
    void theWindowOpensAtTheFrameItIsGiven() {
        AppHarness app;
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine, {},
                                 MainWindowFrame::windowProperties({QRect(12, 24, 760, 560), false}));
        auto* main = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(main);
        QCOMPARE(main->geometry(), QRect(12, 24, 760, 560));
    }

    // The window opens within its screen, its window manager's frame included, however little room
    // that has (a 1366x768 laptop at scale factor 2 leaves 683x384, at 1.5 911x512), and the shown
    // session's composer lies inside the window; the inspector shows only whole, beside a session
    // column at its least width or wider. Run with KESTRUNE_TEST_WINDOW_MANAGER set, it asks for the
    // frame a window manager draws.
    void theWindowAndItsComposerFitTheScreen() {
        AppHarness app;
        app.manager->bootstrap();
        auto session = app.manager->createSession((app.home.root() / "project").string());
        app.model->setShowContextInspector(true);
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(
            engine, [&](QQuickWindow& window) { new MainWindowFrame(window, *app.defaults); },
            MainWindowFrame::windowProperties(MainWindowFrame::opening(*app.defaults)));
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        app.pump();
        app.model->selectSession(QString::fromStdString(session->id()));
        auto* composer = window->findChild<QQuickItem*>("shownComposer");
        QVERIFY(composer);
        QTRY_VERIFY((app.pump(), composer->isVisible()));

        const QRect screen = window->screen()->availableGeometry();
        const QString sizes = QStringLiteral("screen %1x%2, least %3x%4, window %5x%6")
                                  .arg(screen.width())
                                  .arg(screen.height())
                                  .arg(window->minimumWidth())
                                  .arg(window->minimumHeight())
                                  .arg(window->width())
                                  .arg(window->height());
        QVERIFY2(window->minimumWidth() <= screen.width() && window->minimumHeight() <= screen.height(),
                 qPrintable(sizes));
        QTRY_VERIFY2(window->width() <= screen.width() && window->height() <= screen.height(),
                     qPrintable(sizes));
        QTRY_VERIFY2(composer->mapToScene(QPointF(0, composer->height())).y() <= window->height(),
                     qPrintable(sizes));
        if (qEnvironmentVariableIsSet("KESTRUNE_TEST_WINDOW_MANAGER"))
            QTRY_VERIFY2(!window->frameMargins().isNull(), "no window manager framed the window");
        // The least size leaves room for the frame, which a window manager may not shrink past.
        const QMargins margins = window->frameMargins();
        QTRY_VERIFY2(window->minimumWidth() + margins.left() + margins.right() <= screen.width() &&
                         window->minimumHeight() + margins.top() + margins.bottom() <= screen.height(),
                     qPrintable(QStringLiteral("%1, frame %2 above %3 below")
                                    .arg(sizes)
                                    .arg(margins.top())
                                    .arg(margins.bottom())));
        const auto frame = [&] {
            const QRect framed = window->frameGeometry();
            return QStringLiteral("%1, frame %2,%3 %4x%5")
                .arg(sizes)
                .arg(framed.x())
                .arg(framed.y())
                .arg(framed.width())
                .arg(framed.height());
        };
        QTRY_VERIFY2(screen.contains(window->frameGeometry()), qPrintable(frame()));
        auto* inspector = window->findChild<QQuickItem*>("inspectorPane");
        auto* detail = window->findChild<QQuickItem*>("detailColumn");
        QVERIFY(inspector && detail);
        if (inspector->isVisible()) {
            QVERIFY2(inspector->mapToScene(QPointF(inspector->width(), 0)).x() <= window->width(),
                     qPrintable(frame()));
            QVERIFY2(detail->width() >= 400, qPrintable(frame()));
        }
    }

    // "Session deleted" comes with its undo in the sidebar's footer; the button brings the row back.
    void aDeleteOffersItsUndoInTheFooter() {
        AppHarness app;
        app.manager->bootstrap();
        auto session = app.manager->createSession((app.home.root() / "project").string());
        session->rename("Fix the flaky upload test");
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        app.pump();
        QTRY_COMPARE(app.model->rows()->count(), 1);
        auto* undo = window->findChild<QQuickItem*>("undoDeleteButton");
        QVERIFY(undo);
        QVERIFY(!undo->isVisible());

        app.model->deleteSessions({QString::fromStdString(session->id())});
        QTRY_VERIFY((app.pump(), app.model->statusMessage() == QStringLiteral("Session deleted")));
        QTRY_VERIFY(undo->isVisible());
        auto* status = window->findChild<QQuickItem*>("statusLine");
        QVERIFY(status && status->isVisible());
        QCOMPARE(status->property("text").toString(), QStringLiteral("Session deleted"));
        QVERIFY(QMetaObject::invokeMethod(undo, "clicked"));
        QTRY_VERIFY((app.pump(), app.model->rows()->count() == 1));
        QTRY_VERIFY(!undo->isVisible());
    }

    void theSettingsWindowOpensOnRequest() {
        AppHarness app;
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        auto* main = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        // Not built with the main window: its first frame does not wait for it.
        QVERIFY(!main->findChild<QQuickWindow*>("settings"));
        app.model->openSettingsWindow();
        auto* settings = main->findChild<QQuickWindow*>("settings");
        QVERIFY(settings);
        QVERIFY(settings->isVisible());
        QCOMPARE(settings->title(), QStringLiteral("Settings"));
        QCOMPARE(settings->minimumSize(), QSize(520, 420));
        // Taller than the 600-pixel screen it opens on: shrunk to it, over the main window.
        const QRect screen = settings->screen()->availableGeometry();
        QVERIFY2(screen.contains(settings->geometry()), qPrintable(QStringLiteral("%1 %2 %3x%4")
                                                                       .arg(settings->x())
                                                                       .arg(settings->y())
                                                                       .arg(settings->width())
                                                                       .arg(settings->height())));
        QCOMPARE(settings->width(), 640);
        // Closed and asked for again, the same window shows once more.
        settings->close();
        QVERIFY(!settings->isVisible());
        app.model->openSettingsWindow();
        QCOMPARE(main->findChild<QQuickWindow*>("settings"), settings);
        QVERIFY(settings->isVisible());
    }
};

KESTRUNE_APP_TEST_MAIN(tst_mainwindow, MainWindowTest)
#include "tst_mainwindow.moc"
