// Figures of the rewind sheet (not part of the product), over a session of 2,000 prompts read from its
// chat history: the sheet opened in an offscreen window until its list is drawn (the sheet made, the
// points listed on the workers and taken on the GUI thread, the newest selected, one frame), as wall
// time and as GUI-thread time, against the session's `listRewindPoints` alone. 20 openings each.
//   QT_QPA_PLATFORM=offscreen RewindSheetFigures
#include "App/KestruneApp.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "HarnessFigures.hpp"
#include "UI/Sheets/RewindSheetModel.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

// Each prompt gets one answer, so the history holds 4,000 messages.
constexpr int prompts = 2000;
constexpr int openings = 20;

// Builds the history as strict pairs, a user message followed by its assistant answer, in prompt
// order. The index goes into both texts, so no two prompts read the same.
std::vector<ConversationMessage> conversation() {
    std::vector<ConversationMessage> messages;
    for (int i = 0; i < prompts; ++i) {
        ConversationMessage prompt;
        prompt.role = MessageRole::user;
        prompt.content = "Prompt " + std::to_string(i) +
                         ": look at the session list and tell me why rows "
                         "flicker when a turn ends, then fix it.";
        ConversationMessage answer;
        answer.role = MessageRole::assistant;
        answer.content = "Done with step " + std::to_string(i) + ".";
        messages.push_back(std::move(prompt));
        messages.push_back(std::move(answer));
    }
    return messages;
}

void report(const char* what, std::vector<Stopwatch::duration> samples) {
    std::printf("%-46s p50 %8.2f ms   p99 %8.2f ms\n", what, percentileMilliseconds(samples, 0.5),
                percentileMilliseconds(samples, 0.99));
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    // Work posted to this executor runs only when main calls runPending or pumpUntil, which lets
    // the loop below time it as GUI-thread work.
    auto main = std::make_shared<ManualExecutor>();
    testkit::AppHarness app(drivenSetup(main));
    bootstrapApp(app, *main);
    const std::string folder = (app.home.root() / "ws").string();
    std::filesystem::create_directories(folder);
    const SessionSummary summary = app.core->sessions().createSession(folder, "zori-4");
    // The history goes to disk under the id and folder that createSession was given, before the
    // model bootstraps and selects the session, so the session is bound with all its prompts in
    // place.
    app.core->sessions().rewriteHistory(conversation(), summary.info.id, folder);
    app.model->bootstrap();
    // Bootstrapping finishes through queued work, so the executor is pumped until the one session
    // has its row; only then is it selected by id.
    pumpUntil(*main, [&] { return app.model->rows()->rows().size() == 1; });
    app.model->selectSession(QString::fromStdString(summary.info.id));
    // Binding is queued too: boundSession stays null until the pump has run it, and the pointer
    // taken next relies on that.
    pumpUntil(*main, [&] { return app.model->boundSession() != nullptr; });
    const std::shared_ptr<SessionActor> session = app.model->boundSession();

    std::vector<Stopwatch::duration> alone;
    std::size_t points = 0;
    // The anchor calls the session directly on this thread, with no sheet, model or queue in
    // between. The count of the last call is kept for the printout.
    for (int i = 0; i < openings; ++i) {
        const auto start = Stopwatch::now();
        points = session->listRewindPoints().size();
        alone.push_back(Stopwatch::now() - start);
    }

    QQmlEngine engine;
    addViewModules(engine);
    QQmlComponent component(&engine);
    // The source is set once, ahead of the openings, so a sample covers making the objects and not
    // reading this text again.
    component.setData("import QtQuick\nimport Kestrune.Sheets\n"
                      "Window { width: 700; height: 660; visible: true\n"
                      "  RewindSheet { anchors.fill: parent } }",
                      QUrl(QStringLiteral("qrc:/figures/Rewind.qml")));
    std::vector<Stopwatch::duration> wall;
    std::vector<Stopwatch::duration> gui;
    std::vector<Stopwatch::duration> made;
    std::vector<Stopwatch::duration> listed;
    std::vector<Stopwatch::duration> drawn;
    int selected = -1;
    for (int i = 0; i < openings; ++i) {
        // Grows only while work passed to timed runs, and starts from zero for each opening. The
        // waiting between passes therefore reaches the wall time but not the GUI time.
        Stopwatch::duration busy{};
        const auto timed = [&busy](const std::function<void()>& work) {
            const auto start = Stopwatch::now();
            work();
            busy += Stopwatch::now() - start;
        };
        const auto start = Stopwatch::now();
        // Owns the window for one opening; it is destroyed at the end of the pass, so the next
        // opening makes its sheet anew.
        std::unique_ptr<QQuickWindow> window;
        timed([&] { window.reset(qobject_cast<QQuickWindow*>(component.create())); });
        made.push_back(busy);
        auto* sheet = window->findChild<RewindSheetModel*>(QStringLiteral("rewindSheetModel"));
        // The sheet stays loading until the workers' result has been taken on this thread. Both
        // queues have to run for that: the executor for the app's posted work and processEvents
        // for Qt's own events. The yield sits outside timed, leaving the processor to the workers.
        while (sheet->isLoading()) {
            timed([&] {
                main->runPending();
                QCoreApplication::processEvents();
            });
            std::this_thread::yield();
        }
        // busy is cumulative, so each stage is what remains after the earlier ones: with busy at 5
        // ms once made, 8 ms once listed and 14 ms once drawn, the stages are 5, 3 and 6 ms.
        listed.push_back(busy - made.back());
        // Grabbing renders the scene as it stands, so the frame is drawn here, inside the timing.
        timed([&] { window->grabWindow(); });
        drawn.push_back(busy - made.back() - listed.back());
        wall.push_back(Stopwatch::now() - start);
        gui.push_back(busy);
        // A zero-based index, printed one higher; the starting -1 would print as #0.
        selected = sheet->selectedIndex();
    }
    std::printf("%d prompts, %d points listed (cards kept), newest selected: #%d\n", prompts,
                static_cast<int>(points), selected + 1);
    report("listRewindPoints alone (anchor)", alone);
    report("sheet open to first frame, wall", wall);
    report("sheet open to first frame, GUI thread", gui);
    report("  of which the sheet made", made);
    report("  of which the points taken and selected", listed);
    report("  of which the first frame", drawn);
    return 0;
}
