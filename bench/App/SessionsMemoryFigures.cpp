// Resident memory of the real application, for bench/app-sessions-memory. One figure per run:
//   SessionsMemoryFigures seed <agent home> <sessions> [KiB] : stored sessions of about 40 cards each
//       (prompts, tool rounds, thinking, answers with tables and code; with KiB, answers of markdown
//       making each session about that long) and one short session.
//   SessionsMemoryFigures open   : the program on the home the environment names shows the short
//       session, then every stored session one after another, then the short one again; prints the
//       resident memory on the short session first, after each tenth session, after all of them,
//       back on the short session, and that last figure again once malloc has handed its free
//       pages back (what is kept against what is fragmented); and its threads on the short session
//       first and back on it.
//   SessionsMemoryFigures idle   : the program with its rows shown and nothing opened; also its
//       threads, the shared libraries it maps and how much of its own file is resident.
//   SessionsMemoryFigures blank  : a blank Qt Quick window of the same size, the anchor.
//   SessionsMemoryFigures controls : a window of the same size made of Fusion controls, no view of
//       the program's own: what of the program's figure the QML engine and the controls take.
// Every window is 1280x840; figures are in KiB.
#include "App/AppProgram.hpp"
#include "Figures.hpp"
#include "MarkdownAnswer.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "ProgramApplication.hpp"
#include "Storage/SessionStore.hpp"
#include "UI/Session/Screen/FoldedScrollbackModel.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"
#include "support/StoredSession.hpp"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <string>

using namespace kestrune;

namespace {

const QSize windowSize(1280, 840);

const char* richAnswer = R"(## Results

| Step | Time (ms) | Result |
|---|---:|---|
| parse | 12.5 | ok |
| `render` | 3.25 | **fast** |
| layout | 7.75 | ok |

```cpp
int main() {
    for (int i = 0; i < 10; ++i) {
        std::printf("%d\n", i);
    }
    return 0;
}
```

The figures above come from the last three runs; **render** stays fast once the cache is warm, and
the parse is the step to look at next. See `src/Parse.cpp` for where the time goes.
)";

void seedSession(SessionStore& store, const std::filesystem::path& home, const std::string& title, int turns,
                 const std::string& answer = richAnswer) {
    testkit::writeStoredSession(store, (home / "projects" / title).string(), title, turns, answer);
}

void settle(int ms) {
    QTest::qWait(ms);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

QStringList sessionIds(AppModel& model) {
    QStringList ids;
    QAbstractItemModel* rows = model.rows();
    const int idRole = rows->roleNames().key("id", -1);
    for (int row = 0; row < rows->rowCount(); ++row) {
        ids.append(rows->index(row, 0).data(idRole).toString());
    }
    return ids;
}

SessionScreenModel* screenOf(QQuickWindow& window) {
    auto* item = window.findChild<QQuickItem*>(QStringLiteral("sessionScreen"));
    return item ? item->property("screen").value<SessionScreenModel*>() : nullptr;
}

// Selects `id` and waits until the screen shows its cards and has drawn them.
bool show(AppModel& model, QQuickWindow& window, const QString& id) {
    model.selectSession(id);
    const bool shown = waitFor(
        [&] {
            SessionScreenModel* screen = screenOf(window);
            return model.selectedSessionId() == id && screen && screen->folded()->rowCount() > 0 &&
                   model.sessionDetailLoadingId().isEmpty();
        },
        30000);
    settle(300);
    return shown;
}

int runProgram(QGuiApplication& app, bool openEach) {
    auto program = AppProgram::start(&app);
    QQuickWindow* window = program ? figures::shownMainWindow(*program, windowSize) : nullptr;
    if (!window) {
        return 1;
    }
    AppModel& model = program->model();
    if (!waitFor([&] { return model.isReady() && model.rows()->rowCount() > 0; }, 60000)) {
        std::fprintf(stderr, "no rows\n");
        return 1;
    }
    settle(1500);
    if (!openEach) {
        std::printf(
            "rss_idle_kib %ld\nrows %d\nthreads_idle %ld\nlibraries_idle %ld\nown_file_idle_kib %ld\n",
            figures::residentKiB(), model.rows()->rowCount(), figures::threadCount(),
            figures::mappedLibraries(), figures::ownFileResidentKiB());
        return 0;
    }
    const QStringList ids = sessionIds(model);
    // The short session is the newest: it heads the list.
    const QString shortSession = ids.first();
    if (!show(model, *window, shortSession)) {
        return 1;
    }
    settle(1500);
    std::printf("rss_first_short_kib %ld\nthreads_first_short %ld\n", figures::residentKiB(),
                figures::threadCount());
    int opened = 0;
    for (const QString& id : ids.mid(1)) {
        if (!show(model, *window, id)) {
            std::fprintf(stderr, "session %s not shown\n", qPrintable(id));
            return 1;
        }
        if (++opened % 10 == 0) {
            std::printf("rss_after_%d_kib %ld\n", opened, figures::residentKiB());
        }
    }
    std::printf("rss_after_all_kib %ld\nopened %d\nrows_of_the_last %d\n", figures::residentKiB(), opened,
                screenOf(*window)->folded()->rowCount());
    if (!show(model, *window, shortSession)) {
        return 1;
    }
    settle(1500);
    std::printf("rss_back_kib %ld\nthreads_back %ld\n", figures::residentKiB(), figures::threadCount());
    malloc_trim(0);
    std::printf("rss_back_trimmed_kib %ld\n", figures::residentKiB());
    return 0;
}

int runBlank() {
    QQuickWindow window;
    window.resize(windowSize);
    window.setColor(Qt::white);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    settle(1500);
    std::printf("rss_blank_kib %ld\n", figures::residentKiB());
    return 0;
}

// The same window as an ApplicationWindow of the Fusion controls the program is made of (a menu
// bar, a field, buttons, a list of labels): what the QML engine and the controls cost before any
// view of the program's own.
int runControls() {
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
ApplicationWindow {
    width: 1280
    height: 840
    visible: true
    menuBar: MenuBar {
        Menu { title: "File"; MenuItem { text: "Open" } }
        Menu { title: "Edit"; MenuItem { text: "Copy" } }
    }
    RowLayout {
        anchors.fill: parent
        ColumnLayout {
            Layout.preferredWidth: 320
            Layout.fillHeight: true
            TextField { placeholderText: "Search"; Layout.fillWidth: true }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                model: 200
                delegate: ItemDelegate { required property int index; text: "Row " + index; width: 320 }
                ScrollBar.vertical: ScrollBar {}
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Label { text: "Title"; font.pixelSize: 20 }
            TextArea { text: "Text"; Layout.fillWidth: true; Layout.fillHeight: true }
            Button { text: "Send" }
        }
    }
}
)");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        return 1;
    }
    settle(1500);
    std::printf("rss_controls_kib %ld\n", figures::residentKiB());
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "seed" && (argc == 4 || argc == 5)) {
        const std::filesystem::path home = argv[2];
        SessionStore store([] { return std::string("zori-4.6"); }, ZoriPaths(home, home / "support-unused"));
        const int count = std::stoi(argv[3]);
        constexpr int turns = 10;
        const std::string answer =
            argc == 5 ? figures::answer(std::size_t(std::stol(argv[4])) * 1024 / turns) : richAnswer;
        for (int i = 0; i < count; ++i) {
            seedSession(store, home, "stored-" + std::to_string(i), turns, answer);
        }
        // Last, so the newest.
        seedSession(store, home, "short", 1);
        return 0;
    }
    if (mode != "open" && mode != "idle" && mode != "blank" && mode != "controls") {
        std::fprintf(stderr, "usage: SessionsMemoryFigures seed <agent home> <sessions> [KiB] | open | idle "
                             "| blank | controls\n");
        return 2;
    }
    using figures::StartAs;
    figures::ProgramApplication app(argc, argv,
                                    mode == "open" || mode == "idle" ? StartAs::program : StartAs::anchor);
    if (mode == "controls") {
        return runControls();
    }
    return mode == "blank" ? runBlank() : runProgram(app, mode == "open");
}
