// The real program under an X server, with stored sessions whose answers are too long to lay out
// whole: 30 MB of short lines, and 2 MB in one line without a break. Each session opens at its end:
// the last of what the window lays out of its answer and the note under it. A real Ctrl+Q, pressed
// as the first session opens again, ends the program. It prints, for each session, the time from
// its selection to its end shown and the GUI thread's longest time without turning its event loop, then the
// time the Ctrl+Q took to end the program: the figures of bench/'s LongAnswerProgramFigures, whose aims are
// shown within 2 s and answered within a second.
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb kestrune-program-long-answers
#include "App/AsTheProgram.hpp"
#include "App/GuiStallWatch.hpp"
#include "App/ShownScrollback.hpp"

#include "App/AppProgram.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"
#include "support/StoredSession.hpp"

#include <QElapsedTimer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace kestrune;

namespace {

class ProgramLongAnswers : public QObject {
    Q_OBJECT

  private slots:
    void longAnswersOpenAtOnceAndTheWindowAnswersCtrlQ() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server for the real Ctrl+Q");
        const ZoriPaths paths = ZoriPaths::fromEnvironment();
        SessionStore store([] { return std::string("zori-4.6"); }, paths);
        const std::string cwd = (paths.home() / "project").string();
        const std::string lines = testkit::answerOfLines(30'000'000);
        const std::string line = testkit::unbrokenLine(2'000'000);
        const std::vector<std::pair<std::string, QString>> sessions{
            {testkit::writeStoredSession(store, cwd, "Thirty megabytes", 1, lines),
             QStringLiteral("Thirty megabytes")},
            {testkit::writeStoredSession(store, cwd, "One long line", 1, line),
             QStringLiteral("One long line")}};

        auto program = AppProgram::start(qApp);
        QVERIFY(program);
        auto* main = testkit::shownMainWindow(*program);
        QVERIFY(main);
        AppModel& model = program->model();
        QTRY_VERIFY_WITH_TIMEOUT(model.isReady() && model.rows()->rowCount() == 2, 30000);
        QVERIFY(QTest::qWaitForWindowExposed(main));

        testkit::GuiStallWatch watch;
        for (const auto& [id, title] : sessions) {
            QElapsedTimer shown;
            shown.start();
            model.selectSession(QString::fromStdString(id));
            QTRY_VERIFY_WITH_TIMEOUT(testkit::shownRange(*main).noteInView, 30000);
            std::printf("%-16s end shown after %6lld ms; the GUI thread's longest stall so far %6lld ms\n",
                        qPrintable(title), shown.elapsed(), qint64(watch.longest().count()));
        }

        // Back to the first session, and Ctrl+Q as it opens.
        QElapsedTimer quit;
        qint64 quitAfter = -1;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, main, [&] { quitAfter = quit.elapsed(); });
        model.selectSession(QString::fromStdString(sessions.front().first));
        QTimer::singleShot(0, main, [&] {
            quit.start();
            QProcess::startDetached(QStringLiteral("xdotool"),
                                    {QStringLiteral("key"), QStringLiteral("--window"),
                                     QString::number(main->winId()), QStringLiteral("ctrl+q")});
        });
        // Ended by the key; a program that never answers it fails here rather than hanging.
        QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(quitAfter >= 0);
        std::printf("Ctrl+Q as a session opens: the program quits after %lld ms\n", quitAfter);
        program.reset();
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramLongAnswers>(argc, argv);
}

#include "ProgramLongAnswers.moc"
