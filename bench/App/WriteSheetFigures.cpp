// The permission sheet of a file write in a fresh start of the real program under X (its services,
// model and main window, built as the program builds them), its model served by a loopback server,
// for bench/app-write-sheets:
//   WriteSheetFigures lines <count>   the model creates a file of <count> lines;
//   WriteSheetFigures bytes <count>   the model creates a file of <count> bytes (lines of 80).
// Prints, from the prompt sent: the swap of the first frame that shows the sheet with its text
// (sheet_ms), the GUI thread's CPU time until then (gui_cpu_ms); and, for a key probe that presses
// Shift through the X server every 200 ms meanwhile, the longest a key waited before the GUI thread
// read it (key_max_ms) and how many were pressed (keys). With KESTRUNE_WRITE_SHEET_SHOTS naming a
// folder, pictures of the sheet are saved there, in both schemes, at 1280x840 and 800x600.
// The home is the environment's (the script makes a throw-away one).
#include "App/AsTheProgram.hpp"
#include "App/VisibleItems.hpp"
#include "Figures.hpp"
#include "ProgramApplication.hpp"
#include "Support/Json.hpp"
#include "support/ChatStreamReplies.hpp"
#include "support/FakeHttpServer.hpp"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QProcess>
#include <QQuickItem>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kestrune;
using namespace kestrune::testkit;
using figures::Stopwatch;

namespace {

constexpr int settleMs = 3000;
constexpr auto probeEvery = std::chrono::milliseconds(200);

std::string fileOfLines(int lines) {
    std::string content;
    char line[96];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line,
                      "line %06d: the quick brown fox jumps over the lazy dog, once again.\n", i);
        content += line;
    }
    return content;
}

std::string fileOfBytes(std::size_t bytes) {
    std::string content;
    for (int i = 0; content.size() < bytes; ++i)
        content += fileOfLines(1).replace(5, 6, std::to_string(1'000'000 + i).substr(1));
    content.resize(bytes);
    return content;
}

// One reply that creates big.txt with `content`, then ends for its tool.
FakeReply writeCall(const std::string& content) {
    return toolCalls(
        "search_replace",
        {{"call-write", Json{{"file_path", "big.txt"}, {"old_string", ""}, {"new_string", content}}}});
}

// When the GUI thread reads each key press the X server sent it.
class KeyArrivals : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "xcb_generic_event_t" &&
            (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_KEY_PRESS) {
            const std::lock_guard lock(mutex);
            read.push_back(Stopwatch::now());
        }
        return false;
    }
    std::mutex mutex;
    std::vector<Stopwatch::time_point> read;
};

QQuickItem* shownSheetText(QQuickWindow& window) {
    auto* dialog = window.findChild<QObject*>(QStringLiteral("permissionSheetDialog"));
    if (!dialog || !dialog->property("opened").toBool())
        return nullptr;
    auto* popup = dialog->property("contentItem").value<QQuickItem*>();
    QQuickItem* detail = popup ? findItem(popup, QStringLiteral("detail")) : nullptr;
    return detail ? findItem(detail, QStringLiteral("boxText")) : nullptr;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 2 ? argv[1] : "";
    const long count = argc > 2 ? std::atol(argv[2]) : 0;
    if ((mode != "lines" && mode != "bytes") || count <= 0) {
        std::fprintf(stderr, "usage: %s lines <count> | bytes <count>\n", argv[0]);
        return 2;
    }
    figures::ProgramApplication app(argc, argv);

    FakeHttpServer server;
    serveModelsFrom(server.baseUrl(), "write-sheet-figures");
    const QString session = storedSessionIn("Write", "A write", 1, "Stored.");
    std::unique_ptr<AppProgram> program;
    QQuickWindow* window = nullptr;
    if (!startShowingSession(program, window, QSize(1280, 840), session))
        return 1;
    AppModel& model = program->model();
    QTest::qWait(settleMs);

    server.enqueue("/v1/chat/completions",
                   writeCall(mode == "lines" ? fileOfLines(int(count)) : fileOfBytes(std::size_t(count))));
    server.enqueue("/v1/chat/completions", answerReply("Written."));
    KeyArrivals arrivals;
    QAbstractEventDispatcher::instance()->installNativeEventFilter(&arrivals);
    std::atomic<bool> probing{true};
    std::vector<Stopwatch::time_point> pressed;
    std::thread probe([&] {
        while (probing) {
            pressed.push_back(Stopwatch::now());
            std::system("xdotool key shift");
            std::this_thread::sleep_for(probeEvery);
        }
    });

    std::atomic<Stopwatch::rep> shownAt{0};
    bool drawn = false;
    const double cpuBefore = figures::threadCpuMs();
    const Stopwatch::time_point sent = Stopwatch::now();
    double cpu = -1;
    if (!model.send(session, QStringLiteral("Write the file")))
        return 1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            if (drawn && !shownAt.load())
                shownAt = (Stopwatch::now() - sent).count();
        },
        Qt::DirectConnection);
    const bool shown = QTest::qWaitFor(
        [&] {
            if (!drawn && shownSheetText(*window)) {
                cpu = figures::threadCpuMs() - cpuBefore;
                drawn = true;
                window->update();
            }
            return shownAt.load() != 0;
        },
        300'000);
    probing = false;
    probe.join();
    // The keys pressed into a busy window are read once it is free again.
    (void)QTest::qWaitFor(
        [&] {
            const std::lock_guard lock(arrivals.mutex);
            return arrivals.read.size() >= pressed.size();
        },
        10'000);
    double keyMax = 0;
    {
        const std::lock_guard lock(arrivals.mutex);
        for (std::size_t i = 0; i < pressed.size(); ++i)
            keyMax = std::max(keyMax, i < arrivals.read.size()
                                          ? figures::milliseconds(arrivals.read[i] - pressed[i])
                                          : figures::milliseconds(Stopwatch::now() - pressed[i]));
    }
    std::printf("sheet_ms %.0f\ngui_cpu_ms %.0f\nkey_max_ms %.0f\nkeys %zu\n",
                shown ? figures::milliseconds(Stopwatch::duration(shownAt.load())) : -1.0, cpu, keyMax,
                pressed.size());
    std::fflush(stdout);
    // For the eye: the sheet in both schemes, at this size and at the least one.
    if (const QString folder = qEnvironmentVariable("KESTRUNE_WRITE_SHEET_SHOTS");
        shown && !folder.isEmpty()) {
        const QString name =
            folder + QStringLiteral("/write-%1-%2").arg(QString::fromStdString(mode)).arg(count);
        for (const QSize size : {QSize(1280, 840), QSize(800, 600)}) {
            window->resize(size);
            for (const auto appearance : {Enums::Appearance::Light, Enums::Appearance::Dark}) {
                model.setAppearance(appearance);
                QTest::qWait(1000);
                window->grabWindow().save(name +
                                          QStringLiteral("-%1x%2-%3.png")
                                              .arg(size.width())
                                              .arg(size.height())
                                              .arg(appearance == Enums::Appearance::Dark ? "dark" : "light"));
            }
        }
    }
    std::_Exit(shown ? 0 : 1);
}
