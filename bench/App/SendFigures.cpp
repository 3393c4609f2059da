// Sending a prompt from the session screen, in a temporary home with the real worker pool and a GUI
// thread this program drives: `AppModel::send` to the prompt's "You" card in the shown scrollback
// (median, p99), against `SessionActor::submit` alone on a session of its own.
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "HarnessFigures.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace kestrune;
using namespace kestrune::figures;
using namespace kestrune::testkit;

namespace {

// Sends 100 prompts along two paths and prints the median and p99 of each. The first loop goes
// through the app model and stops the clock once the prompt's text is found in the shown
// scrollback; the second calls submit on the actor of another session and times that call by
// itself. Both queue a scripted answer before the clock starts and pump the turn to its end after
// it stops, so turns don't overlap within a sample. Work posted to the main executor is driven
// through pumpUntil.
constexpr int prompts = 100;

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    auto main = std::make_shared<ManualExecutor>();
    AppHarness app(drivenSetup(main));
    bootstrapApp(app, *main);
    const std::string workspace = (app.home.root() / "ws").string();
    const std::string shownId = app.core->sessions().createSession(workspace, "zori-4").info.id;
    const std::string anchorId = app.core->sessions().createSession(workspace, "zori-4").info.id;
    app.model->bootstrap();
    pumpUntil(*main, [&] { return app.model->rows()->count() == 2; });
    auto backend = std::make_shared<ScriptedBackend>();
    app.core->router().configure(backend, nullptr);
    app.model->selectSession(QString::fromStdString(shownId));
    // The binding has to be there before the scrollback is taken from the active session below.
    if (!pumpUntil(*main,
                   [&] { return app.model->boundSession() && app.model->boundSession()->id() == shownId; })) {
        std::fprintf(stderr, "the session never bound\n");
        return 1;
    }

    // Held by reference through the whole first loop, during which the selection stays on this
    // session.
    ScrollbackModel& scrollback = *app.model->activeSession()->scrollback();
    const auto lastBody = [&] {
        const int rows = scrollback.rowCount();
        return rows == 0 ? QString() : scrollback.index(rows - 1).data(ScrollbackModel::BodyRole).toString();
    };
    // The turn may already have added its answer card behind the prompt's.
    const auto showsPrompt = [&](const QString& prompt) {
        const int rows = scrollback.rowCount();
        // Looks at the last three rows at most: with 10 rows it reads 7, 8 and 9; with 2 rows the
        // start would be -1, so max lifts it to 0.
        for (int row = std::max(0, rows - 3); row < rows; ++row) {
            if (scrollback.index(row).data(ScrollbackModel::BodyRole).toString() == prompt) {
                return true;
            }
        }
        return false;
    };
    std::vector<Stopwatch::duration> sends;
    for (int i = 0; i < prompts; ++i) {
        // The number makes each text unique, so the exact comparison in showsPrompt can't be met
        // by an earlier prompt's card.
        const QString prompt = QStringLiteral("prompt %1").arg(i);
        backend->reply({SampleEvent::textDelta("answer " + std::to_string(i))});
        const auto start = Stopwatch::now();
        app.model->send(QString::fromStdString(shownId), prompt);
        if (!pumpUntil(*main, [&] { return showsPrompt(prompt); })) {
            std::fprintf(stderr, "the \"You\" card of %s never showed\n", qPrintable(prompt));
            return 1;
        }
        sends.push_back(Stopwatch::now() - start);
        // The turn ends on screen before the next prompt.
        pumpUntil(*main, [&] {
            const auto& shown = app.model->activeSessionSnapshot();
            return shown && !shown->isRunning && lastBody() == QStringLiteral("answer %1").arg(i);
        });
    }

    auto anchor = app.manager->openSession(anchorId);
    std::vector<Stopwatch::duration> submits;
    for (int i = 0; i < prompts; ++i) {
        backend->reply({SampleEvent::textDelta("answer " + std::to_string(i))});
        const auto start = Stopwatch::now();
        // The sample ends when submit returns; the rest of the turn runs in the pump below,
        // outside the figure.
        anchor->submit("prompt " + std::to_string(i), {}, SubmitMode::auto_);
        submits.push_back(Stopwatch::now() - start);
        pumpUntil(*main, [&] { return !anchor->snapshot()->isRunning; });
    }

    std::printf("send to the \"You\" card on screen (%d prompts): median %.0f us, p99 %.0f us; "
                "SessionActor::submit alone: median %.0f us, p99 %.0f us\n",
                prompts, percentileMicroseconds(sends, 0.5), percentileMicroseconds(sends, 0.99),
                percentileMicroseconds(submits, 0.5), percentileMicroseconds(submits, 0.99));
    return 0;
}
