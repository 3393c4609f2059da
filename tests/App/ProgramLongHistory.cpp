// The real program under an X server opening a stored session of 5,000 turns, far more than the
// engine keeps in memory, and scrolled by real keys from its end to its first prompt: Home reaches
// the top of the cards the list holds, where the count of earlier turns shows and older cards come in
// above without moving the rows in view; Home again and again walks back through the history; Ctrl+Home
// shows the first prompt and End the newest again. It prints the GUI thread's CPU time, the time and
// the resident memory of the walk from the end to the start.
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb kestrune-program-long-history
#include "App/AsTheProgram.hpp"
#include "App/LongHistoryView.hpp"

#include "App/AppProgram.hpp"
#include "Support/ProcessMemory.hpp"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

constexpr int turns = 5000;
// Hang guards only: each step takes a fraction of a second.
constexpr int stepGuardMs = 60000;

long residentMiB() {
    return long(residentBytes() / (1024 * 1024));
}

QString prompt(int round) {
    return numberedPrompt(round);
}

class ProgramLongHistory : public QObject {
    Q_OBJECT

  private slots:
    void aLongSessionIsScrolledByKeysToItsFirstPrompt() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server for the real keys");
        const QString id = testkit::storedSessionIn("project", "Long history", turns, "Done.");

        std::unique_ptr<AppProgram> program;
        QQuickWindow* main = nullptr;
        QVERIFY(testkit::startShown(program, main));
        AppModel& model = program->model();
        QTRY_VERIFY_WITH_TIMEOUT(model.rows()->rowCount() == 1, 30000);
        focusWindow(*main);
        QTRY_VERIFY(main->isActive());
        model.selectSession(id);
        // The session opens at its end.
        QTRY_VERIFY_WITH_TIMEOUT(showsPrompt(*main, prompt(turns - 1)), stepGuardMs);
        // With no account the sign-in sheet stands over the window: Escape continues offline.
        if (model.showAuthSheet()) {
            pressKey("Escape");
            QTRY_VERIFY(!model.showAuthSheet());
        }
        QQuickItem* list = scrollback(*main);
        clickInto(*main, *list);
        QTRY_VERIFY(list->hasActiveFocus());

        const long memoryBefore = residentMiB();
        long memoryMost = memoryBefore;
        const double cpuBefore = guiCpuMs();
        QElapsedTimer walk;
        walk.start();

        // Home: the top of what the list holds says how many turns lie before it, and older cards come
        // in above while the prompts in view stay where they are.
        pressKey("Home");
        QTRY_VERIFY_WITH_TIMEOUT(earlierTurnsSaid(*main) > 0, stepGuardMs);
        const int saidFirst = earlierTurnsSaid(*main);
        QVERIFY2(saidFirst > turns - 100, qPrintable(QString::number(saidFirst)));
        QTRY_VERIFY_WITH_TIMEOUT(!promptsInView(*main).isEmpty(), stepGuardMs);
        const auto topBefore = promptsInView(*main).first();
        QTRY_VERIFY_WITH_TIMEOUT(earlierTurnsSaid(*main) < saidFirst, stepGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(showsPrompt(*main, topBefore.first), stepGuardMs);
        for (const auto& each : promptsInView(*main)) {
            if (each.first == topBefore.first)
                QVERIFY2(
                    qAbs(each.second - topBefore.second) < 2,
                    qPrintable(QStringLiteral("moved from %1 to %2").arg(topBefore.second).arg(each.second)));
        }

        // Page Up, pressed until the top nears, brings older turns in too.
        const std::size_t earlierBeforePageUp = earlierTurnsHeld(model);
        for (int press = 0; earlierTurnsHeld(model) == earlierBeforePageUp; ++press) {
            QVERIFY2(press < 500, "Page Up brought no older turns");
            const qreal before = list->property("contentY").toReal();
            pressKey("Prior");
            QTRY_VERIFY_WITH_TIMEOUT(list->property("contentY").toReal() != before ||
                                         earlierTurnsHeld(model) != earlierBeforePageUp,
                                     stepGuardMs);
        }

        // Home again and again walks back through the whole history to its first prompt.
        // A press that lands while the list is still placing the cards that came may bring nothing;
        // the user presses again, but never more than a few times in a row.
        int presses = 0;
        for (int idle = 0; !showsPrompt(*main, prompt(0));) {
            QVERIFY2(presses < 2000, "Home stopped short of the first prompt");
            QVERIFY2(idle < 4, "Home pressed again and again brought no earlier turns");
            const int said = earlierTurnsSaid(*main);
            pressKey("Home");
            ++presses;
            QTest::qWaitFor([&] { return showsPrompt(*main, prompt(0)) || earlierTurnsSaid(*main) != said; },
                            stepGuardMs / 4);
            idle = earlierTurnsSaid(*main) == said && !showsPrompt(*main, prompt(0)) ? idle + 1 : 0;
            memoryMost = std::max(memoryMost, residentMiB());
        }
        const qint64 walked = walk.elapsed();
        const double cpu = guiCpuMs() - cpuBefore;
        QCOMPARE(earlierTurnsSaid(*main), -1);
        std::printf("%d turns walked from the end to the first prompt by %d Home presses in %lld ms, %.0f ms "
                    "of the GUI thread's CPU; resident %ld MiB at most (%ld MiB before)\n",
                    turns, presses, walked, cpu, memoryMost, memoryBefore);

        // End shows the newest turn again, and Ctrl+Home the first at once.
        pressKey("End");
        QTRY_VERIFY_WITH_TIMEOUT(showsPrompt(*main, prompt(turns - 1)), stepGuardMs);
        QElapsedTimer jump;
        jump.start();
        pressKey("ctrl+Home");
        QTRY_VERIFY_WITH_TIMEOUT(showsPrompt(*main, prompt(0)), stepGuardMs);
        std::printf("Ctrl+Home showed the first prompt after %lld ms; resident %ld MiB\n", jump.elapsed(),
                    residentMiB());
        program.reset();
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramLongHistory>(argc, argv);
}

#include "ProgramLongHistory.moc"
