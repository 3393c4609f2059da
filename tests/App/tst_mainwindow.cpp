#include "App/KestruneApp.hpp"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheMainWindowAtItsDefaultSize() {
        QQmlApplicationEngine engine;
        kestrune::loadMainWindow(engine);
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("main"));
        QCOMPARE(window->title(), QStringLiteral("Kestrune"));
        QCOMPARE(window->size(), QSize(1280, 840));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QImage shot = window->grabWindow();
        QCOMPARE(shot.size(), QSize(1280, 840));
        if (qEnvironmentVariableIsSet("KESTRUNE_SCREENSHOT"))
            shot.save(qEnvironmentVariable("KESTRUNE_SCREENSHOT"));
    }

    // Views in one module reach another's types by its URI, so each module must be found that way.
    void resolvesTheViewModulesByTheirUri() {
        QQmlEngine engine;
        kestrune::addViewModules(engine);
        QQmlComponent component(&engine);
        component.setData("import Kestrune.Shell\nRootView {}", QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> view(component.create());
        QVERIFY(qobject_cast<QQuickItem*>(view.get()));
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
