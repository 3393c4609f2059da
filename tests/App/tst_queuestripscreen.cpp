// The prompt queue strip in the real main window over a real engine (a scripted model): it shows
// while the open session has queued prompts, and its buttons reach the app model with their
// prompt's id: the bolt sends that prompt at once, the xmark drops it, "Clear" empties the queue.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"
#include "ShownMainWindow.hpp"
#include "VisibleItems.hpp"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

std::vector<std::string> shownQueue(AppModel& model) {
    std::vector<std::string> previews;
    for (const QueuedPrompt& prompt : model.activeSessionSnapshot()->queuedPrompts) {
        previews.push_back(prompt.preview);
    }
    return previews;
}

// The last user text the model was sent.
std::string lastPromptSent(const ScriptedBackend& backend) {
    const auto requests = backend.requests();
    for (auto message = requests.back().messages.rbegin(); message != requests.back().messages.rend();
         ++message) {
        if (message->role == MessageRole::user) {
            return message->content;
        }
    }
    return {};
}

// After the next frame, which lays out what changed since the last one.
void click(QQuickWindow* window, QQuickItem* item) {
    QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
    window->update();
    drawn.wait(1000);
    QTest::mouseClick(window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

} // namespace

class QueueStripScreenTest : public QObject {
    Q_OBJECT

  private slots:
    void theStripActsOnTheOpenSessionsQueue() {
        ScriptedSessions app(1);
        AppModel& model = *app.app.model;
        app.app.model->setShowAuthSheet(false);
        QQmlApplicationEngine engine;
        QQuickWindow* window = testkit::showMainWindow(engine);
        QVERIFY(window);
        QVERIFY(app.show(0));
        QVERIFY(app.pumpUntil([&] { return !namedItems(window->contentItem(), "queueStrip").isEmpty(); }));
        QQuickItem* host = namedItems(window->contentItem(), "queueStrip").first();
        QVERIFY(!host->isVisible());

        auto running = app.backend->liveReply();
        model.send(app.id(0), QStringLiteral("running"));
        QVERIFY(app.pumpUntil([&] { return app.backend->requests().size() == 1; }));
        for (const char* text : {"a", "b", "c"}) {
            model.send(app.id(0), QString::fromUtf8(text));
        }
        QVERIFY(app.pumpUntil([&] {
            return namedItems(window->contentItem(), "queuedSendNow").size() == 3 && host->isVisible();
        }));
        QVERIFY(namedItems(window->contentItem(), "afterTurn").first()->isVisible());

        auto sent = app.backend->liveReply();
        click(window, namedItems(window->contentItem(), "queuedSendNow").at(2));
        QVERIFY(app.pumpUntil([&] { return lastPromptSent(*app.backend) == "c"; }));
        QVERIFY(app.pumpUntil([&] { return shownQueue(model) == std::vector<std::string>{"a", "b"}; }));

        QVERIFY(app.pumpUntil([&] { return namedItems(window->contentItem(), "queuedRemove").size() == 2; }));
        click(window, namedItems(window->contentItem(), "queuedRemove").at(0));
        QVERIFY(app.pumpUntil([&] { return shownQueue(model) == std::vector<std::string>{"b"}; }));

        model.send(app.id(0), QStringLiteral("d"));
        QVERIFY(app.pumpUntil([&] {
            const QList<QQuickItem*> clear = namedItems(window->contentItem(), "stripClear");
            return !clear.isEmpty() && clear.first()->isVisible();
        }));
        click(window, namedItems(window->contentItem(), "stripClear").first());
        QVERIFY(app.pumpUntil([&] { return shownQueue(model).empty() && !host->isVisible(); }));
        model.cancelTurn();
        QVERIFY(app.pumpUntil([&] { return !model.activeSessionSnapshot()->isRunning; }));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_queuestripscreen, QueueStripScreenTest)
#include "tst_queuestripscreen.moc"
