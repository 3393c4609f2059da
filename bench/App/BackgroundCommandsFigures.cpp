// F10 while the model starts 100 background commands at once, in a fresh start of the real program
// under X (its services, model and main window, built as the program builds them), its model served by
// a loopback server, for bench/app-background-commands. The session runs in always-approve, so the
// commands start unasked; each sleeps a while, then prints. From the prompt sent, F10 is pressed
// through the X server every 250 ms for 8 s, each press then closed by Escape: for each, the time from
// the press to the first frame that shows the File menu open. Prints the longest (f10_max_ms), the
// median (f10_median_ms), how many presses were made (presses) and how many showed no menu within
// 10 s (unanswered); and how many commands the processes list held at the end (processes).
// The home is the environment's (the script makes a throw-away one).
#include "App/AsTheProgram.hpp"
#include "Figures.hpp"
#include "ProgramApplication.hpp"
#include "Support/Json.hpp"
#include "support/ChatStreamReplies.hpp"
#include "support/FakeHttpServer.hpp"

#include "App/ProcessListModel.hpp"

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testkit;
using figures::Stopwatch;

namespace {

constexpr int commands = 100;
constexpr int settleMs = 3000;
constexpr auto pressEvery = std::chrono::milliseconds(250);
constexpr auto pressingFor = std::chrono::seconds(8);

// One reply that starts `commands` background commands at once, then ends for its tools.
FakeReply backgroundCalls() {
    std::vector<std::pair<std::string, Json>> calls;
    for (int i = 0; i < commands; ++i) {
        calls.emplace_back(
            "call-" + std::to_string(i),
            Json{{"command", "sleep 20; echo done " + std::to_string(i)}, {"background", true}});
    }
    return toolCalls("run_terminal_command", calls);
}

bool fileMenuOpen(QQuickWindow& window) {
    QObject* menu = window.findChild<QObject*>(QStringLiteral("fileMenu"));
    return menu && menu->property("opened").toBool();
}

} // namespace

int main(int argc, char* argv[]) {
    figures::ProgramApplication app(argc, argv);

    FakeHttpServer server;
    serveModelsFrom(server.baseUrl(), "background-commands-figures");
    // A workspace of the user's own, outside the agent home, whose writes are asked about every time.
    const std::filesystem::path workspace =
        std::filesystem::path(qgetenv("HOME").toStdString()) / "Background";
    std::filesystem::create_directories(workspace);
    SessionStore store([] { return std::string("zori-4.6"); }, ZoriPaths::fromEnvironment());
    const QString session =
        QString::fromStdString(writeStoredSession(store, workspace.string(), "Many commands", 1, "Stored."));
    std::unique_ptr<AppProgram> program;
    QQuickWindow* window = nullptr;
    if (!startShowingSession(program, window, QSize(1280, 840), session))
        return 1;
    AppModel& model = program->model();
    model.setShellToolsEnabled(true);
    model.setPermissionMode(QStringLiteral("alwaysApprove"));
    QTest::qWait(settleMs);

    server.enqueue("/v1/chat/completions", backgroundCalls());
    server.enqueue("/v1/chat/completions", answerReply("Started them all."));
    std::atomic<bool> menuDrawn{false};
    std::atomic<Stopwatch::rep> drawnAt{0};
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            if (menuDrawn && !drawnAt.load())
                drawnAt = Stopwatch::now().time_since_epoch().count();
        },
        Qt::DirectConnection);

    if (!model.send(session, QStringLiteral("Start the commands")))
        return 1;
    const Stopwatch::time_point sent = Stopwatch::now();
    std::vector<double> waits;
    int unanswered = 0;
    while (Stopwatch::now() - sent < pressingFor) {
        menuDrawn = false;
        drawnAt = 0;
        // Pressed from another process, as a person's key comes: the GUI thread reads it when it can.
        QProcess press;
        const Stopwatch::time_point pressed = Stopwatch::now();
        press.start(QStringLiteral("xdotool"), {"key", "F10"});
        const bool shown = QTest::qWaitFor(
            [&] {
                if (!menuDrawn && fileMenuOpen(*window)) {
                    menuDrawn = true;
                    window->update();
                }
                return drawnAt.load() != 0;
            },
            10'000);
        press.waitForFinished();
        if (shown) {
            waits.push_back(
                figures::milliseconds(Stopwatch::time_point(Stopwatch::duration(drawnAt.load())) - pressed));
        } else {
            ++unanswered;
        }
        QProcess::execute(QStringLiteral("xdotool"), {"key", "Escape"});
        (void)QTest::qWaitFor([&] { return !fileMenuOpen(*window); }, 10'000);
        QTest::qWait(int(pressEvery.count()));
    }
    (void)QTest::qWaitFor([&] { return model.processItems()->rowCount() >= commands; }, 30'000);
    std::sort(waits.begin(), waits.end());
    std::printf("f10_max_ms %.0f\nf10_median_ms %.0f\npresses %zu\nunanswered %d\nprocesses %d\n",
                waits.empty() ? -1.0 : waits.back(), waits.empty() ? -1.0 : waits[waits.size() / 2],
                waits.size() + std::size_t(unanswered), unanswered, model.processItems()->rowCount());
    std::fflush(stdout);
    std::_Exit(unanswered == 0 && !waits.empty() ? 0 : 1);
}
