// The real program under an X server reopening a stored session whose answer is 30 MB of short
// lines: once with nothing of it cached, then after a restart with its cached scrollback on disk.
// The view is sampled every 0.1 s from the selection on: the first rows shown are the session's end,
// and nothing moves after, while the rest of the session arrives.
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb kestrune-program-reopen-long-answer
#include "App/AsTheProgram.hpp"
#include "App/ShownScrollback.hpp"

#include "App/AppProgram.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"
#include "support/StoredSession.hpp"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace kestrune;

namespace {

// Selects `sessionId` and samples the view every 0.1 s until it has shown the same rows for 3 s;
// fails when the first rows shown are not the session's end or the view moves after them.
void reopenShowsTheEndAndStays(AppModel& model, QQuickWindow& window, const QString& sessionId) {
    QElapsedTimer clock;
    clock.start();
    model.selectSession(sessionId);
    std::optional<testkit::ShownRange> first;
    testkit::ShownRange last;
    int moves = 0;
    qint64 firstAt = -1;
    qint64 steadySince = -1;
    while (clock.elapsed() < 60000) {
        QTest::qWait(100);
        const testkit::ShownRange now = testkit::shownRange(window);
        if (now.empty())
            continue;
        if (!first) {
            first = now;
            last = now;
            firstAt = clock.elapsed();
            steadySince = firstAt;
            std::printf("first shown after %lld ms: %s … %s%s\n", firstAt, qPrintable(now.first),
                        qPrintable(now.last), now.noteInView ? " + note" : "");
            continue;
        }
        if (!(now == last)) {
            std::printf("moved after %lld ms: %s … %s%s\n", clock.elapsed(), qPrintable(now.first),
                        qPrintable(now.last), now.noteInView ? " + note" : "");
            ++moves;
            last = now;
            steadySince = clock.elapsed();
        }
        if (clock.elapsed() - steadySince >= 3000) {
            QVERIFY2(first->noteInView, "the first rows shown are not the session's end");
            QCOMPARE(moves, 0);
            return;
        }
    }
    QVERIFY2(first, "nothing of the session was shown");
    QVERIFY2(first->noteInView, "the first rows shown are not the session's end");
}

class ProgramReopenLongAnswer : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server");
        const ZoriPaths paths = ZoriPaths::fromEnvironment();
        SessionStore store([] { return std::string("zori-4.6"); }, paths);
        const std::string cwd = (paths.home() / "project").string();
        long_ = QString::fromStdString(testkit::writeStoredSession(store, cwd, "Thirty megabytes", 1,
                                                                   testkit::answerOfLines(30'000'000)));
        short_ = QString::fromStdString(testkit::writeStoredSession(store, cwd, "Short", 1, "Done."));
    }

    // Nothing of it cached yet: the first open reads its history.
    void aFirstOpenShowsTheEndAndStays() { openInFreshProgram(); }

    // Its scrollback was cached as the first program left it: the open starts from the cache.
    void aReopenAfterARestartShowsTheEndAndStays() { openInFreshProgram(); }

  private:
    void openInFreshProgram() {
        std::unique_ptr<AppProgram> program;
        QQuickWindow* window = nullptr;
        QVERIFY(testkit::startShown(program, window));
        AppModel& model = program->model();
        QTRY_VERIFY_WITH_TIMEOUT(model.isReady() && model.rows()->rowCount() == 2, 30000);
        if (model.selectedSessionId() == long_) {
            model.selectSession(short_);
            QTRY_COMPARE_WITH_TIMEOUT(model.activeSession()->sessionId(), short_, 30000);
        }
        reopenShowsTheEndAndStays(model, *window, long_);
        model.selectSession(short_);
        QTRY_COMPARE_WITH_TIMEOUT(model.activeSession()->sessionId(), short_, 30000);
        program.reset();
    }

    QString long_;
    QString short_;
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramReopenLongAnswer>(argc, argv);
}

#include "ProgramReopenLongAnswer.moc"
