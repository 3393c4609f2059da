// What opening a markdown table costs the real table view, for bench/app-table-answers:
//   TableFigures <rows> [columns]  a finished answer that is one table of <rows> rows (three columns,
//       bold and code among them; or that many columns of short plain cells) set on a document shown in
//       a view scrolled as a card's answer sits in the scrollback, 1280 by 840.
// Prints the block parse's time (a worker's in the program), the GUI thread's CPU time and the wall
// time from the text set to the first frame that draws the table's rows, the parse left out, the body cells
// made, and the resident memory before the text was set and once the view has settled (a second of
// frames after), each read after the allocator has given its free pages back, and the heap in use then. Each
// row count runs in its own process.
#include "App/AppHarness.hpp"
#include "App/KestruneApp.hpp"
#include "Figures.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "Support/ProcessMemory.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"
#include "support/StoredSession.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

const char* const scrolledView = R"(
    import QtQuick
    import Kestrune.Shared
    Flickable {
        required property MarkdownDocument document
        width: 1280; height: 840
        clip: true
        contentHeight: blocks.height
        MarkdownView { id: blocks; width: 1240; document: parent.parent.document }
    }
)";

// The resident memory once freed pages are given back, as the program gives them back once its window
// is still: what the table holds, not what its making passed through.
long settledResidentKiB() {
    returnAllocatorFreePages();
    return residentKiB();
}

// The heap's blocks in use: what the table holds apart from the graphics stack's own mappings.
long heapInUseKiB() {
    const struct mallinfo2 heap = mallinfo2();
    return long((heap.uordblks + heap.hblkhd) / 1024);
}

// A table of `columns` columns of short plain cells, as a wide export comes.
std::string answerOfWideTable(std::size_t rows, std::size_t columns) {
    std::string header = "|", rule = "|";
    for (std::size_t column = 0; column < columns; ++column) {
        header += " Field " + std::to_string(column) + " |";
        rule += "---|";
    }
    std::string answer = "The fields, one a column:\n\n" + header + "\n" + rule + "\n";
    for (std::size_t row = 1; row <= rows; ++row) {
        answer += "|";
        for (std::size_t column = 0; column < columns; ++column)
            answer += " v" + std::to_string(row * 7 + column) + " |";
        answer += "\n";
    }
    return answer;
}

int countNamed(QQuickItem* item, const QString& name) {
    int count = 0;
    for (QQuickItem* child : item->childItems())
        count += (child->objectName() == name ? 1 : 0) + countNamed(child, name);
    return count;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <rows> [columns]\n", argv[0]);
        return 2;
    }
    QGuiApplication application(argc, argv);
    testkit::AppHarness app;
    ManualExecutor background;
    ManualExecutor main;
    VirtualClock clock;
    MarkdownDocument document{background, main, clock};
    QQuickView view;
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    component.setData(scrolledView, QUrl(QStringLiteral("qrc:/bench/TableView.qml")));
    auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("document"), QVariant::fromValue(&document)}}));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.resize(1280, 840);
    view.show();
    view.grabWindow();

    const auto settle = [&] {
        while (background.runPending() + main.runPending() > 0) {
        }
    };
    // A table of one row first, so the views' types are loaded and compiled before the figures.
    document.setSource(testkit::answerOfTable(1), false);
    settle();
    view.grabWindow();
    document.setSource("", false);
    settle();
    view.grabWindow();

    const auto rows = std::size_t(std::atol(argv[1]));
    const std::string table =
        argc == 3 ? answerOfWideTable(rows, std::size_t(std::atol(argv[2]))) : testkit::answerOfTable(rows);
    const long before = settledResidentKiB();
    const long heapBefore = heapInUseKiB();
    const auto start = Stopwatch::now();
    const double cpuStart = threadCpuMs();
    // A short text is parsed on the spot, a long one on the workers: the parse is counted apart.
    document.setSource(table, false);
    const double parseStart = threadCpuMs();
    while (background.runPending() > 0) {
    }
    const double parseMs = threadCpuMs() - parseStart;
    while (main.runPending() > 0) {
    }
    // The event loop turns, drawing frames, until one has drawn the table's rows.
    const auto guard = Stopwatch::now() + std::chrono::minutes(2);
    while (countNamed(root, QStringLiteral("bodyCell")) == 0 && Stopwatch::now() < guard)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double cpuMs = threadCpuMs() - cpuStart - parseMs;
    const double wallMs = milliseconds(Stopwatch::now() - start) - parseMs;
    const int cells = countNamed(root, QStringLiteral("bodyCell"));

    QTimer::singleShot(1000, &application, &QCoreApplication::quit);
    application.exec();
    std::printf("rows %s\nparse_ms %.1f\ngui_cpu_ms %.1f\nshown_ms %.1f\ncells %d\nrss_before_kib %ld\n"
                "rss_shown_kib %ld\nheap_before_kib %ld\nheap_shown_kib %ld\n",
                argv[1], parseMs, cpuMs, wallMs, cells, before, settledResidentKiB(), heapBefore,
                heapInUseKiB());
    return 0;
}
