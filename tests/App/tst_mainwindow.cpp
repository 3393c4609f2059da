#include "App/KestruneApp.hpp"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtTest>

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheMainWindowAtItsDefaultSize() {
        QQmlApplicationEngine engine;
        engine.load(kestrune::mainWindowUrl());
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
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
