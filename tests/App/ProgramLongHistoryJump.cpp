// The real program under an X server with stored sessions of 100, 5,000 and 10,000 turns (a tool call
// and its thought between each prompt and its answer), each opened at its end: after Ctrl+Home,
// Ctrl+End goes to the newest turn and stays there. It prints how long Ctrl+Home from the end takes
// to show the first prompt, with the GUI thread's CPU time.
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb kestrune-program-long-history-jump
#include "App/AsTheProgram.hpp"
#include "App/LongHistoryView.hpp"

#include "App/AppProgram.hpp"

#include <QElapsedTimer>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Hang guards only: each step takes a fraction of a second.
constexpr int stepGuardMs = 60000;

// Whether `what` holds on after it first held: a list drawn back elsewhere goes within this.
bool holdsOn(const std::function<bool()>& what) {
    return !QTest::qWaitFor([&] { return !what(); }, 2000);
}

class ProgramLongHistoryJump : public QObject {
    Q_OBJECT

    std::unique_ptr<AppProgram> program_;
    QQuickWindow* main_ = nullptr;
    QHash<int, QString> sessions_;

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server for the real keys");
        for (const int turns : {100, 5000, 10000})
            sessions_[turns] = storedSessionIn("project-" + std::to_string(turns),
                                               "History of " + std::to_string(turns), turns, "Done.");
        QVERIFY(startShown(program_, main_));
        QTRY_VERIFY_WITH_TIMEOUT(program_->model().rows()->rowCount() == 3, 30000);
        focusWindow(*main_);
        QTRY_VERIFY(main_->isActive());
    }

    void cleanupTestCase() { program_.reset(); }

    void ctrlEndFromTheStartGoesToTheNewestTurnAndStays_data() {
        QTest::addColumn<int>("turns");
        QTest::newRow("100 turns") << 100;
        QTest::newRow("5,000 turns") << 5000;
        QTest::newRow("10,000 turns") << 10000;
    }

    void ctrlEndFromTheStartGoesToTheNewestTurnAndStays() {
        QFETCH(int, turns);
        AppModel& model = program_->model();
        QQuickWindow& main = *main_;
        model.selectSession(sessions_.value(turns));
        QTRY_VERIFY_WITH_TIMEOUT(showsPrompt(main, numberedPrompt(turns - 1)), stepGuardMs);
        // With no account the sign-in sheet stands over the window: Escape continues offline.
        if (model.showAuthSheet()) {
            pressKey("Escape");
            QTRY_VERIFY(!model.showAuthSheet());
        }
        QQuickItem* list = scrollback(main);
        clickInto(main, *list);
        QTRY_VERIFY(list->hasActiveFocus());

        // Ctrl+Home from the end: how long until the first prompt shows, and the GUI thread's CPU.
        const double cpuBefore = guiCpuMs();
        QElapsedTimer jump;
        jump.start();
        pressKey("ctrl+Home");
        QTRY_VERIFY_WITH_TIMEOUT(showsPrompt(main, numberedPrompt(0)), stepGuardMs);
        std::printf(
            "Ctrl+Home at %d turns showed the first prompt after %lld ms, %.0f ms of the GUI thread's CPU\n",
            turns, jump.elapsed(), guiCpuMs() - cpuBefore);

        // Ctrl+End goes to the newest turn and stays.
        pressKey("ctrl+End");
        QTRY_VERIFY_WITH_TIMEOUT(showsPrompt(main, numberedPrompt(turns - 1)), stepGuardMs);
        QVERIFY(holdsOn([&] { return showsPrompt(main, numberedPrompt(turns - 1)); }));
        shootWhenAsked(main, "KESTRUNE_LONG_HISTORY_SHOTS", QStringLiteral("ctrl-end-%1").arg(turns));
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramLongHistoryJump>(argc, argv);
}

#include "ProgramLongHistoryJump.moc"
