// The side question's panel: what it shows while the answer is awaited, once it came and when it
// failed; and in the real main window over a real engine (a scripted model), a question dismissed
// while its answer is awaited still leaves its card in the session and the panel gone.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"
#include "ShownMainWindow.hpp"
#include "SteppedAnimations.hpp"
#include "VisibleItems.hpp"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

void click(QQuickWindow* window, QQuickItem* item) {
    QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
    window->update();
    drawn.wait(1000);
    QTest::mouseClick(window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

bool shows(QQuickItem* root, const char* name) {
    const QList<QQuickItem*> items = namedItems(root, name);
    return !items.isEmpty() && items.first()->isVisible();
}

} // namespace

class BtwPanelTest : public QObject {
    Q_OBJECT

  private slots:
    // "Thinking…" only while nothing came and the answer is awaited; an ended request with no text
    // shows the empty answer; a failure's text stands in the answer's place.
    void panelStates_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<bool>("thinking");
        QTest::addColumn<bool>("answerShown");
        QTest::newRow("thinking") << "" << true << true << false;
        QTest::newRow("answered") << "Because the cache is warm." << false << false << true;
        QTest::newRow("failed") << "the service is down" << false << false << true;
        QTest::newRow("ended empty") << "" << false << false << true;
    }
    void panelStates() {
        QFETCH(QString, answer);
        QFETCH(bool, streaming);
        QFETCH(bool, thinking);
        QFETCH(bool, answerShown);
        QQmlEngine engine;
        addViewModules(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kestrune.Sheets\n"
                          "Window { width: 520; height: 260; visible: true\n"
                          "  BtwPanel { objectName: \"panel\"; width: 480 } }",
                          QUrl(QStringLiteral("qrc:/tests/BtwPanelWindow.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        auto* panel = window->findChild<QQuickItem*>(QStringLiteral("panel"));
        panel->setProperty("question", QStringLiteral("Why is the second open faster?"));
        panel->setProperty("answer", answer);
        panel->setProperty("isStreaming", streaming);
        QCOMPARE(shows(panel, "btwThinking"), thinking);
        QCOMPARE(shows(panel, "btwProgress"), streaming);
        QCOMPARE(shows(panel, "btwAnswer"), answerShown);
        QCOMPARE(namedItems(panel, "btwAnswer").first()->property("text").toString(), answer);
        QSignalSpy dismissed(panel, SIGNAL(dismissed()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        click(window.get(), namedItems(panel, "btwDismiss").first());
        QCOMPARE(dismissed.count(), 1);
        // By keys alone: Tab reaches the button, Space presses it.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        for (int i = 0; i < 3 && window->activeFocusItem() != namedItems(panel, "btwDismiss").first(); ++i) {
            QTest::keyClick(window.get(), Qt::Key_Tab);
        }
        QTest::keyClick(window.get(), Qt::Key_Space);
        QCOMPARE(dismissed.count(), 2);
    }

    // The panel rises from the bottom edge and fades in, its room growing with it so the scrollback
    // always ends where it begins; dismissed, it leaves the same way still showing its question,
    // and takes no room once gone.
    void thePanelRisesAndFadesInAndOut() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        model.setShowAuthSheet(false);
        SteppedAnimations animations;
        QQmlApplicationEngine engine;
        QQuickWindow* window = testkit::showMainWindow(engine);
        QVERIFY(window);
        QVERIFY(app.show(0));
        QVERIFY(app.pumpUntil([&] { return !namedItems(window->contentItem(), "btwPanel").isEmpty(); }));
        QQuickItem* slot = namedItems(window->contentItem(), "btwPanel").first();
        QQuickItem* panel = namedItems(slot, "btwPanelCard").first();
        QQuickItem* region = namedItems(window->contentItem(), "centreRegion").first();
        const auto regionBottom = [&] { return region->mapToScene(QPointF(0, region->height())).y(); };
        const auto slotTop = [&] { return slot->mapToScene(QPointF(0, 0)).y(); };
        QCOMPARE(slot->height(), 0.0);

        app.backend->reply({SampleEvent::textDelta("it is warm now")});
        model.send(app.id(0), QStringLiteral("/btw why so slow?"));
        QVERIFY(app.pumpUntil([&] { return slot->property("open").toBool() && !model.btwStreaming(); }));
        animations.step(110);
        const qreal full = panel->height() + 8;
        QVERIFY2(slot->height() > 1 && slot->height() < full - 1,
                 qPrintable(QString::number(slot->height())));
        QVERIFY(panel->opacity() > 0.05 && panel->opacity() < 0.95);
        QVERIFY(panel->y() > 6);
        QCOMPARE(regionBottom(), slotTop());
        animations.step(400);
        QCOMPARE(slot->height(), full);
        QCOMPARE(panel->opacity(), 1.0);
        QCOMPARE(panel->y(), 6.0);
        QCOMPARE(regionBottom(), slotTop());

        QVERIFY(QMetaObject::invokeMethod(panel, "dismissed"));
        QVERIFY(app.pumpUntil([&] { return !slot->property("open").toBool(); }));
        animations.step(110);
        QVERIFY(slot->height() > 1 && slot->height() < full - 1);
        QVERIFY(panel->opacity() > 0.05 && panel->opacity() < 0.95);
        QCOMPARE(namedItems(panel, "btwQuestion").first()->property("text").toString(),
                 QStringLiteral("why so slow?"));
        QCOMPARE(regionBottom(), slotTop());
        animations.step(400);
        QVERIFY(!slot->isVisible());
        QCOMPARE(slot->height(), 0.0);
        QCOMPARE(regionBottom(), slotTop());
    }

    void aDismissedQuestionStillAddsItsCard() {
        // The answer is awaited on a worker of its own while the test drives the window.
        AppHarness::Setup setup;
        setup.workers = std::make_shared<ThreadPoolExecutor>(4);
        ScriptedSessions app(1, setup);
        AppModel& model = *app.app.model;
        model.setShowAuthSheet(false);
        QQmlApplicationEngine engine;
        QQuickWindow* window = testkit::showMainWindow(engine);
        QVERIFY(window);
        QVERIFY(app.show(0));
        QVERIFY(app.pumpUntil([&] { return !namedItems(window->contentItem(), "btwPanel").isEmpty(); }));
        QQuickItem* host = namedItems(window->contentItem(), "btwPanel").first();
        QVERIFY(!host->isVisible());

        auto reply = app.backend->liveReply();
        model.send(app.id(0), QStringLiteral("/btw why so slow?"));
        // Clicked once it has risen all the way.
        QVERIFY(app.pumpUntil(
            [&] { return host->property("reveal").toDouble() == 1 && app.backend->requests().size() == 1; }));
        QVERIFY(shows(host, "btwThinking"));
        QCOMPARE(namedItems(host, "btwQuestion").first()->property("text").toString(),
                 QStringLiteral("why so slow?"));
        click(window, namedItems(host, "btwDismiss").first());
        QVERIFY(app.pumpUntil([&] { return !host->isVisible(); }));

        reply->yield(SampleEvent::textDelta("the index is cold"));
        reply->finish();
        QVERIFY(app.pumpUntil([&] { return model.statusMessage() == QStringLiteral("BTW answered"); }));
        QVERIFY(!host->isVisible());
        QCOMPARE(std::ranges::count(app.cardTitles(app.ids[0]), std::string("BTW")), 1);

        // Answered and left up: the answer replaces "Thinking…" and can be selected.
        app.backend->reply({SampleEvent::textDelta("it is warm now")});
        model.send(app.id(0), QStringLiteral("/btw and now?"));
        QVERIFY(app.pumpUntil([&] { return host->isVisible() && !model.btwStreaming(); }));
        QVERIFY(!shows(host, "btwThinking"));
        QQuickItem* answer = namedItems(host, "btwAnswer").first();
        QCOMPARE(answer->property("text").toString(), QStringLiteral("it is warm now"));
        QMetaObject::invokeMethod(answer, "selectAll");
        QCOMPARE(answer->property("selectedText").toString(), QStringLiteral("it is warm now"));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_btwpanel, BtwPanelTest)
#include "tst_btwpanel.moc"
