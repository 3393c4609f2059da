// The real program on a throw-away home with stored sessions: it reads their rows as it starts,
// before any window exists, and the main window's first frame shows them in the sidebar.
#include "AsTheProgram.hpp"
#include "VisibleItems.hpp"

#include "App/AppProgram.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace kestrune;

namespace {

void storeSessions(const ZoriPaths& paths, int count) {
    SessionStore store([] { return std::string("zori-4.6"); }, paths);
    const std::string cwd = (paths.home() / "project").string();
    std::filesystem::create_directories(cwd);
    for (int i = 0; i < count; ++i) {
        SessionSummary summary = store.createSession(cwd, "zori-4.6");
        summary.generatedTitle = "Stored session " + std::to_string(i);
        store.saveSummary(summary);
    }
}

class ProgramStart : public QObject {
    Q_OBJECT

  private slots:
    void theFirstFrameShowsTheStoredRows() {
        storeSessions(ZoriPaths::fromEnvironment(), 3);
        auto program = AppProgram::start(qApp);
        QVERIFY(program);
        // No window yet: the start-up runs all the same.
        QTRY_COMPARE_WITH_TIMEOUT(program->model().rows()->rowCount(), 3, 30000);

        auto* main = testkit::shownMainWindow(*program);
        QVERIFY(main);
        int rowsAtFirstFrame = -1;
        QObject::connect(main, &QQuickWindow::frameSwapped, main, [&] {
            if (rowsAtFirstFrame < 0) {
                rowsAtFirstFrame = testkit::findItems(main->contentItem(), "sessionRow").size();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(rowsAtFirstFrame >= 0, 30000);
        QCOMPARE(rowsAtFirstFrame, 3);
    }

    // With more rows than the list shows, the first frame builds the rows it shows and no more: a
    // row out of sight built before it only delays it (the list may build those after).
    void theFirstFrameBuildsOnlyTheRowsInSight() {
        storeSessions(ZoriPaths::fromEnvironment(), 40);
        auto program = AppProgram::start(qApp);
        QVERIFY(program);
        QTRY_VERIFY_WITH_TIMEOUT(program->model().rows()->rowCount() >= 40, 30000);

        auto* main = testkit::shownMainWindow(*program);
        QVERIFY(main);
        auto* list = main->findChild<QQuickItem*>(QStringLiteral("sessionList"));
        QVERIFY(list);
        QList<QRectF> rowsAtFirstFrame;
        bool framed = false;
        QObject::connect(main, &QQuickWindow::frameSwapped, main, [&] {
            if (!framed) {
                framed = true;
                for (QQuickItem* row : testkit::findItems(main->contentItem(), "sessionRow")) {
                    rowsAtFirstFrame << row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
                }
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(framed, 30000);
        const QRectF inSight(0, 0, list->width(), list->height());
        QVERIFY(!rowsAtFirstFrame.isEmpty());
        // Enough rows to fill the list, each of them at least partly in sight.
        QVERIFY(rowsAtFirstFrame.size() < 40);
        QVERIFY(rowsAtFirstFrame.last().bottom() >= inSight.bottom());
        for (const QRectF& row : rowsAtFirstFrame) {
            QVERIFY2(
                row.intersects(inSight),
                qPrintable(
                    QStringLiteral("a row at %1 of a list %2 tall").arg(row.top()).arg(inSight.height())));
        }
    }
    // The window draws everything under one clip, its own: the scrollback's clip sets a scissor for
    // most of the scene, and what is drawn without one needs a pipeline of its own of every kind.
    void theWindowDrawsEverythingUnderOneClip() {
        auto program = AppProgram::start(qApp);
        QVERIFY(program);
        auto* main = testkit::shownMainWindow(*program);
        QVERIFY(main);
        QVERIFY(main->contentItem()->clip());
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramStart>(argc, argv);
}

#include "ProgramStart.moc"
