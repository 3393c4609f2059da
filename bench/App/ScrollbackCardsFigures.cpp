// Figures of the scrollback cards over a scripted row model (not part of the product):
//   ScrollbackCardsFigures fling cards|text   frame times (p50, p99, max) flinging a ListView of
//                                             2,000 rows from top to bottom, one step per frame;
//   ScrollbackCardsFigures rss cards|text [N] resident memory added by N (120) finished cards shown
//                                             at once, against the same rows as plain Text items.
// bench/scrollback-cards runs both against the plain Text delegates, the flings under Xvfb and the
// memory on the software scene graph.
#include "../../tests/App/AppHarness.hpp"
#include "../../tests/App/ScriptedScrollbackRows.hpp"
#include "Figures.hpp"

#include "App/KestruneApp.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

using namespace kestrune;
using namespace kestrune::figures;
using namespace kestrune::testkit;

namespace {

const char* const cardDelegates = R"(
    delegate: DelegateChooser {
        role: "isGroup"
        DelegateChoice { roleValue: true; VerbGroupCard { width: holder.width } }
        DelegateChoice { roleValue: false; ScrollbackCard { width: holder.width } }
    }
)";

const char* const textDelegates = R"(
    delegate: Text {
        required property string body
        width: holder.width
        text: body
        wrapMode: Text.Wrap
    }
)";

QByteArray page(bool cards, bool list) {
    QByteArray source = R"(
        import QtQuick
        import Qt.labs.qmlmodels
        import Kestrune.Session
        Item {
            id: holder
            required property var rows
            width: 760
            height: 900
    )";
    if (list) {
        source += "ListView { objectName: \"list\"; anchors.fill: parent; spacing: 8; model: holder.rows\n";
    } else {
        source += "Column { spacing: 8; Repeater { model: holder.rows\n";
    }
    source += cards ? cardDelegates : textDelegates;
    source += list ? "}\n}\n" : "}\n}\n}\n";
    return source;
}

// A turn's worth of cards, repeated: prompt, finished reasoning, a command, an answer in markdown, a
// subagent's report. Every card is finished, so nothing blinks and nothing folds into a group.
std::vector<ScrollbackEntry> entries(int count) {
    std::vector<ScrollbackEntry> made;
    for (int i = 0; made.size() < std::size_t(count); ++i) {
        const std::string n = std::to_string(i);
        made.push_back({.id = "u" + n,
                        .kind = ScrollbackEntryKind::user,
                        .body = "Look at part " + n + " of the list model."});
        made.push_back({.id = "t" + n,
                        .kind = ScrollbackEntryKind::thinking,
                        .body = "Reading the model first.",
                        .elapsedMs = 2300});
        made.push_back({.id = "c" + n,
                        .kind = ScrollbackEntryKind::tool,
                        .body = "{\"command\":\"ctest -R Keyed" + n + "\"}\n\u2014\n100% tests passed",
                        .toolName = "run_terminal_command",
                        .status = "done"});
        made.push_back({.id = "a" + n,
                        .kind = ScrollbackEntryKind::assistant,
                        .body = "The list **resets** on every patch of turn " + n +
                                ".\n\n- diff rows by id\n- emit `dataChanged` for one row\n\nThat keeps the "
                                "scroll position and costs one delegate per patch."});
        made.push_back({.id = "s" + n,
                        .kind = ScrollbackEntryKind::subagent,
                        .title = "Check the other models",
                        .body = "Two more models reset on update.",
                        .status = "completed",
                        .subagentType = "explore"});
    }
    made.resize(std::size_t(count));
    return made;
}

QObject* load(QQuickView& view, const QByteArray& source, ScriptedScrollbackRows& rows) {
    QQmlComponent component(view.engine());
    component.setData(source, QUrl(QStringLiteral("qrc:/bench/Page.qml")));
    QObject* root = component.createWithInitialProperties(
        {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&rows)}});
    if (!root) {
        for (const QQmlError& error : component.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return nullptr;
    }
    view.setContent(QUrl(), &component, root);
    return root;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    if (argc < 3 || argc > 4 || (std::strcmp(argv[1], "fling") != 0 && std::strcmp(argv[1], "rss") != 0)) {
        std::fprintf(stderr, "usage: %s fling|rss cards|text [rows]\n", argv[0]);
        return 2;
    }
    const bool fling = std::strcmp(argv[1], "fling") == 0;
    const bool cards = std::strcmp(argv[2], "cards") == 0;
    AppHarness app;
    ScriptedScrollbackRows rows;
    rows.setEntries(entries(argc == 4 ? std::atoi(argv[3]) : fling ? 2000 : 120));
    QQuickView view;
    addViewModules(*view.engine());
    const long before = residentKiB();
    if (!load(view, page(cards, fling), rows))
        return 1;
    view.show();

    if (!fling) {
        QTimer::singleShot(1000, &view, [&] {
            // What the rows hold, not the script garbage their bindings left for the collector.
            view.engine()->collectGarbage();
            std::printf("rows %d\nrss_added_kib %ld\nrss_kib %ld\n", rows.rowCount(), residentKiB() - before,
                        residentKiB());
            application.quit();
        });
        return application.exec();
    }

    auto* list = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("list"));
    std::vector<Stopwatch::duration> frames;
    Stopwatch::time_point last;
    bool started = false;
    // One step of 300 px per frame, about a fast fling at 60 frames a second, top to bottom.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        const auto now = Stopwatch::now();
        if (started)
            frames.push_back(now - last);
        last = now;
        const double end = list->property("contentHeight").toDouble() - list->height();
        const double y = list->property("contentY").toDouble();
        if (started && y >= end - 1) {
            std::printf("rows %d\nframes %zu\nframe_p50_ms %.2f\nframe_p99_ms %.2f\nframe_max_ms %.2f\n",
                        rows.rowCount(), frames.size(), percentileMilliseconds(frames, 0.5),
                        percentileMilliseconds(frames, 0.99), percentileMilliseconds(frames, 1.0));
            application.quit();
            return;
        }
        if (!started) {
            started = true;
        }
        list->setProperty("contentY", std::min(end, y + 300));
        view.update();
    });
    QTimer::singleShot(120'000, &application, [&] { application.exit(1); });
    return application.exec();
}
