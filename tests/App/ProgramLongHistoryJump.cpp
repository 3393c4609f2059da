// The real program under an X server with stored sessions of 100, 5,000 and 10,000 turns (a tool call
// and its thought between each prompt and its answer), each opened at its end: the first Ctrl+Home
// shows the first prompt at the top of the view and it stays there; Ctrl+End goes to the newest turn
// and stays there; Home goes to the top of the cards the list holds and stays there while older
// cards come in above. It prints how long Ctrl+Home from the end takes to show the first prompt at
// the top, with the GUI thread's CPU time until then.
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb kestrune-program-long-history-jump
#include "App/AsTheProgram.hpp"
#include "App/LongHistoryView.hpp"

#include "App/AppProgram.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"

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

// The prompt that is first in the scrollback's view, and where its text stands in the view.
QPair<QString, qreal> topPrompt(QQuickWindow& window) {
    const auto shown = promptsInView(window);
    return shown.isEmpty() ? QPair<QString, qreal>() : shown.first();
}

// Whether `prompt` is the first prompt in view, in the view's first lines: a list that stands at the
// top of its rows shows the first prompt's text just below the top margin.
bool standsOnTop(QQuickWindow& window, const QString& prompt) {
    const auto top = topPrompt(window);
    return top.first == prompt && top.second < 100;
}

// The first prompt among the rows the shown session's list holds.
QString firstPromptHeld(QQuickWindow& window) {
    auto* screenItem = window.findChild<QQuickItem*>(QStringLiteral("sessionScreen"));
    auto* screen = screenItem ? screenItem->property("screen").value<SessionScreenModel*>() : nullptr;
    if (!screen)
        return {};
    for (const ScrollbackDisplayItem& item : screen->folded()->items()) {
        if (const ScrollbackEntry* entry = item.entry(); entry && entry->kind == ScrollbackEntryKind::user)
            return QString::fromStdString(entry->body);
    }
    return {};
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

    void theEndsAreOneKeyAwayAndStay_data() {
        QTest::addColumn<int>("turns");
        QTest::newRow("100 turns") << 100;
        QTest::newRow("5,000 turns") << 5000;
        QTest::newRow("10,000 turns") << 10000;
    }

    void theEndsAreOneKeyAwayAndStay() {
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

        // The first Ctrl+Home from the end shows the first prompt at the top, and it stays there: how
        // long until it shows, and the GUI thread's CPU until then.
        const QString first = numberedPrompt(0);
        const double cpuBefore = guiCpuMs();
        QElapsedTimer jump;
        jump.start();
        pressKey("ctrl+Home");
        QTRY_VERIFY_WITH_TIMEOUT(standsOnTop(main, first), stepGuardMs);
        const qint64 shownAfter = jump.elapsed();
        const double cpuShown = guiCpuMs() - cpuBefore;
        const qreal firstAt = topPrompt(main).second;
        QVERIFY2(
            holdsOn([&] { return standsOnTop(main, first) && qAbs(topPrompt(main).second - firstAt) < 2; }),
            qPrintable(
                QStringLiteral("the first prompt went from the top; the top prompt is now \"%1\" at %2")
                    .arg(topPrompt(main).first)
                    .arg(topPrompt(main).second)));
        std::printf(
            "Ctrl+Home at %d turns showed the first prompt after %lld ms, %.0f ms of the GUI thread's CPU\n",
            turns, shownAfter, cpuShown);
        shootWhenAsked(main, "KESTRUNE_LONG_HISTORY_SHOTS", QStringLiteral("ctrl-home-%1").arg(turns));

        // Ctrl+End goes to the newest turn and stays.
        pressKey("ctrl+End");
        QTRY_VERIFY_WITH_TIMEOUT(showsPrompt(main, numberedPrompt(turns - 1)), stepGuardMs);
        QVERIFY(holdsOn([&] { return showsPrompt(main, numberedPrompt(turns - 1)); }));
        shootWhenAsked(main, "KESTRUNE_LONG_HISTORY_SHOTS", QStringLiteral("ctrl-end-%1").arg(turns));

        // Home goes to the top of the cards the list holds, and the first prompt there stays where it
        // stands while the cards before it come in above.
        const QString firstHeld = firstPromptHeld(main);
        QVERIFY(!firstHeld.isEmpty());
        pressKey("Home");
        QTRY_VERIFY_WITH_TIMEOUT(topPrompt(main).first == firstHeld, stepGuardMs);
        const qreal heldAt = topPrompt(main).second;
        QVERIFY2(holdsOn([&] {
                     const auto top = topPrompt(main);
                     return top.first == firstHeld && qAbs(top.second - heldAt) < 2;
                 }),
                 qPrintable(QStringLiteral("\"%1\" went from the top; the top prompt is now \"%2\" at %3")
                                .arg(firstHeld)
                                .arg(topPrompt(main).first)
                                .arg(topPrompt(main).second)));
    }
};

} // namespace

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramLongHistoryJump>(argc, argv);
}

#include "ProgramLongHistoryJump.moc"
