// Figures of the composer bar: GUI-thread time per keystroke while the slash palette shows (the
// field, the screen's draft, the bar's state, the palette's rows and their delegates), against the
// command table's `matches` alone for the same queries.
#include "App/AppHarness.hpp"
#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "Engine/Commands/SlashCommandRegistry.hpp"
#include "Figures.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <vector>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

// The bar takes its state from screenModel, so a key typed into its field runs through the
// screen's draft as well as the palette, and the timing covers that whole path.
const char* page = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.App
import Kestrune.Session

ApplicationWindow {
    width: 900
    height: 700
    visible: true
    SessionScreenModel {
        id: screenModel
        app: AppModel
    }
    ComposerBar {
        anchors.bottom: parent.bottom
        width: parent.width
        screen: screenModel
    }
}
)";

// Types "/model" and erases it back to "/", over and over: each key changes the palette's query, and
// most change its rows.
const std::vector<std::pair<Qt::Key, QString>>& keys() {
    // Built on the first call and kept, so the later rounds iterate over the same list. The
    // range-for in main calls this before its first sample starts, which keeps the building out of
    // the figures.
    static const std::vector<std::pair<Qt::Key, QString>> sequence = [] {
        std::vector<std::pair<Qt::Key, QString>> list;
        for (QChar c : QStringLiteral("model")) {
            // Qt numbers its letter keys in alphabetical order, so the offset from 'a' finds the
            // key: 'm' is 12 past 'a' and gives Key_A + 12, which is Key_M. This holds for
            // lower-case letters a to z.
            list.emplace_back(Qt::Key(Qt::Key_A + (c.unicode() - 'a')), QString(c));
        }
        // As many erasures as there are letters above. With another count the draft would drift
        // from round to round, and the rounds would no longer measure the same queries.
        for (int i = 0; i < 5; ++i) {
            list.emplace_back(Qt::Key_Backspace, QString());
        }
        return list;
    }();
    return sequence;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    testkit::AppHarness app;
    QQmlEngine engine;
    addViewModules(engine);
    // The services have to be on the engine before the component below creates the bar. This
    // function never runs the two manual queues itself, so the keystroke figures are about work
    // done directly or through Qt's event loop.
    ViewServices::attach(engine, {app.manualMain, app.manualWorkers}, std::make_shared<VirtualClock>(),
                         ZoriPaths(app.home.root() / "zori", app.home.root() / "support"));
    QQmlComponent component(&engine);
    component.setData(page, QUrl(QStringLiteral("qrc:/bench/ComposerBarFigures.qml")));
    // The cast gives null when creation fails or the root is not a window. Declared after the
    // engine, the window is destroyed before it.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickItem* field = window->findChild<QQuickItem*>(QStringLiteral("kestrune.composer.message"));
    field->forceActiveFocus();
    field->setProperty("text", QStringLiteral("/"));
    // Puts the cursor behind the slash, so that the first letter makes "/m" and not "m/".
    field->setProperty("cursorPosition", 1);
    // Handles the events that focusing and the first text left queued, so they are not charged to
    // the first keystroke.
    QCoreApplication::processEvents();

    std::vector<Stopwatch::duration> typed;
    for (int round = 0; round < 40; ++round) {
        for (const auto& [key, text] : keys()) {
            // One sample spans press, release and the events they queue: sendEvent delivers at
            // once, and processEvents then runs what was posted. Ten keys in 40 rounds give 400
            // samples.
            const auto start = Stopwatch::now();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(window.get(), &press);
            QCoreApplication::sendEvent(window.get(), &release);
            QCoreApplication::processEvents();
            typed.push_back(Stopwatch::now() - start);
        }
    }

    std::vector<Stopwatch::duration> matched;
    // Being volatile, it must really be written, so the compiler cannot drop the result of a call
    // that nothing else reads.
    volatile std::size_t sink = 0;
    // What stands behind the slash after each of the ten keys, in the same order, ending with the
    // empty query. Change it together with the word in keys(), or the two figures stop being
    // comparable.
    const std::vector<std::string> queries{"m", "mo", "mod", "mode", "model", "mode", "mod", "mo", "m", ""};
    for (int round = 0; round < 400; ++round) {
        for (const std::string& query : queries) {
            const auto start = Stopwatch::now();
            sink = sink + SlashCommandRegistry::matches(query).size();
            matched.push_back(Stopwatch::now() - start);
        }
    }
    std::printf("keystroke with the slash palette shown: median %.3f ms, p90 %.3f ms; matches alone: median "
                "%.2f us\n",
                percentileMilliseconds(typed, 0.5), percentileMilliseconds(typed, 0.9),
                percentileMicroseconds(matched, 0.5));
    return 0;
}
