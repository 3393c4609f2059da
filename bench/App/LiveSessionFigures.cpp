// Figures of a live session in a fresh start of the real program (its services, model and main
// window with the inspector shown, built as the program builds them), its model served by a loopback
// server, for bench/app-live-session:
//   LiveSessionFigures todos <count>  the model writes <count> todos in one call, then answers: the GUI
//                                     thread's CPU time from the prompt until the window settled with
//                                     the todos listed (gui_cpu_ms), and the resident memory that added
//                                     once settled, the allocator's free pages given back as the window
//                                     gives them back when still (rss_added_kib);
//   LiveSessionFigures turn           a turn whose answer stopped growing but has not ended: the frames
//                                     the window swapped in 5 s (frames_5s);
//   LiveSessionFigures image          an answer's picture from the loopback server, clicked to load, that
//                                     the server never sends: the frames in 5 s while it loads;
//   LiveSessionFigures idle           the same session with no turn: the frames in 5 s.
// The home is the environment's (the script makes a throw-away one).
#include "App/AsTheProgram.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Figures.hpp"
#include "ProgramApplication.hpp"
#include "Support/Json.hpp"
#include "UI/Shared/MediaPreview/MediaImageLoader.hpp"
#include "support/ChatStreamReplies.hpp"
#include "support/FakeHttpServer.hpp"

#include <QQuickItem>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

constexpr int settleMs = 3000;
constexpr int countedMs = 5000;

// One reply that writes `count` todos in one todo_write call, then ends for its tool.
FakeReply todoCall(int count) {
    Json todos = Json::array();
    for (int i = 0; i < count; ++i)
        todos.push_back({{"id", "t" + std::to_string(i)},
                         {"content", "Check step " + std::to_string(i) + " of the migration"},
                         {"status", i % 3 == 0 ? "completed" : "pending"}});
    return toolCalls("todo_write", {{"call-todos", Json{{"merge", false}, {"todos", todos}}}});
}

bool running(AppModel& model) {
    const auto& shown = model.activeSessionSnapshot();
    return shown && shown->isRunning;
}

int todoRows(QQuickWindow& window) {
    auto* rows = window.findChild<QQuickItem*>(QStringLiteral("todoRows"));
    return rows ? rows->property("count").toInt() : -1;
}

// The picture loaders of the items drawn under `item`: a list's delegates hang from its view, not
// from the objects that made them.
void collectLoaders(QQuickItem* item, QList<MediaImageLoader*>& loaders) {
    loaders += item->findChildren<MediaImageLoader*>(Qt::FindDirectChildrenOnly);
    for (QQuickItem* child : item->childItems())
        collectLoaders(child, loaders);
}

QList<MediaImageLoader*> loadersIn(QQuickWindow& window) {
    QList<MediaImageLoader*> loaders;
    collectLoaders(window.contentItem(), loaders);
    return loaders;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int count = argc > 2 ? std::atoi(argv[2]) : 0;
    if (!(mode == "todos" && count > 0) && mode != "turn" && mode != "image" && mode != "idle") {
        std::fprintf(stderr, "usage: %s todos <count> | turn | image | idle\n", argv[0]);
        return 2;
    }
    figures::ProgramApplication app(argc, argv);

    FakeHttpServer server;
    serveModelsFrom(server.baseUrl(), "live-session-figures");
    const QString session = storedSessionIn("Live", "A live session", 1, "Stored.");
    std::unique_ptr<AppProgram> program;
    QQuickWindow* window = nullptr;
    if (!startShown(program, window, QSize(1280, 840)))
        return 1;
    AppModel& model = program->model();
    model.setShowContextInspector(true);
    model.selectSession(session);
    if (!QTest::qWaitFor(
            [&] { return model.boundSession() && model.activeSessionSnapshot() && !running(model); }, 60000))
        return 1;
    std::atomic<int> frames{0};
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { ++frames; }, Qt::DirectConnection);
    QTest::qWait(settleMs);

    if (mode == "todos") {
        server.enqueue("/v1/chat/completions", todoCall(count));
        server.enqueue("/v1/chat/completions", answerReply("The todos are written."));
        returnAllocatorFreePages();
        const long rssBefore = figures::residentKiB();
        const double cpuBefore = figures::threadCpuMs();
        if (!model.send(session, QStringLiteral("Plan the migration")))
            return 1;
        if (!QTest::qWaitFor([&] { return !running(model) && todoRows(*window) == count; }, 300000)) {
            std::fprintf(stderr, "the todos never showed (%d rows)\n", todoRows(*window));
            return 1;
        }
        QTest::qWait(settleMs);
        const double cpu = figures::threadCpuMs() - cpuBefore;
        returnAllocatorFreePages();
        std::printf("gui_cpu_ms %.0f\nrss_added_kib %ld\ntodo_rows %d\n", cpu,
                    figures::residentKiB() - rssBefore, todoRows(*window));
    } else {
        if (mode == "turn") {
            server.enqueue("/v1/chat/completions", openAnswerStream({"Working on it.", " Still working."},
                                                                    std::chrono::milliseconds(50)));
            if (!model.send(session, QStringLiteral("Work on it")))
                return 1;
            if (!QTest::qWaitFor(
                    [&] {
                        const auto& shown = model.activeSessionSnapshot();
                        return running(model) && !shown->scrollback.empty() &&
                               std::string_view(shown->scrollback.back()->body).ends_with("Still working.");
                    },
                    60000))
                return 1;
            // The card has stopped growing; what draws now is what shows the turn running.
            QTest::qWait(1000);
        } else if (mode == "image") {
            FakeReply never = FakeReply::withBody(200, "", {{"Content-Type", "image/png"}});
            never.hold = std::make_shared<FakeGate>();
            server.enqueue("/chart.png", never);
            server.enqueue("/v1/chat/completions",
                           answerReply("The chart:\n\n![chart](" + server.baseUrl() + "/chart.png)\n"));
            if (!model.send(session, QStringLiteral("Draw the chart"))) {
                std::fprintf(stderr, "the prompt was not sent\n");
                return 1;
            }
            MediaImageLoader* loader = nullptr;
            if (!QTest::qWaitFor(
                    [&] {
                        loader = nullptr;
                        for (MediaImageLoader* each : loadersIn(*window))
                            if (each->status() == MediaImageLoader::Status::AwaitingClick)
                                loader = each;
                        return !running(model) && loader;
                    },
                    60000)) {
                std::fprintf(stderr, "no picture waits for its click\n");
                return 1;
            }
            loader->load();
            const auto asked = [&] {
                const auto requests = server.requests();
                return std::ranges::any_of(requests,
                                           [](const auto& request) { return request.path == "/chart.png"; });
            };
            if (!QTest::qWaitFor(asked, 60000)) {
                std::fprintf(stderr, "the picture was never asked for\n");
                return 1;
            }
            QTest::qWait(1000);
            if (loader->status() != MediaImageLoader::Status::Loading) {
                std::fprintf(stderr, "the picture is not loading\n");
                return 1;
            }
        }
        frames = 0;
        const double cpuBefore = figures::threadCpuMs();
        QTest::qWait(countedMs);
        std::printf("frames_5s %d\ngui_cpu_ms_5s %.0f\n", frames.load(), figures::threadCpuMs() - cpuBefore);
    }
    std::fflush(stdout);
    // A turn left running holds its stream open: the figures are out, so nothing is taken down.
    std::_Exit(0);
}
