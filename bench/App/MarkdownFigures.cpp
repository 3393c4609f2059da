// Figures of the markdown views, on the real QML views in an offscreen window:
//   stream   GUI-thread time per update while a 100 KB answer arrives in 20-byte deltas (p50, p99,
//            max over the 100 updates before 10 KB and before 100 KB), for the block views against
//            the same deltas into one plain Text and into one TextEdit reading MarkdownText;
//   memory   resident memory of 200 finished answers in block views against 200 plain TextEdits
//            (run it with QT_QUICK_BACKEND=software; each kind in its own process);
//   colour   colouring 5,000 lines of code on a worker (highlightCode) against applying the colours
//            to a text document on the GUI thread, and against putting the text in uncoloured.
//   MarkdownFigures stream|memory-views|memory-plain|colour
#include "App/AppHarness.hpp"
#include "App/KestruneApp.hpp"
#include "Figures.hpp"
#include "Inference/Demo/DemoShowcase.hpp"
#include "RichText/CodeHighlighter.hpp"
#include "Support/Clock.hpp"
#include "UI/Shared/DesignSystem/Theme.hpp"
#include "UI/Shared/MarkdownRichText/CodeText.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTextDocument>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

// The showcase's answers (headings, prose, lists, code, tables, math), repeated to `bytes`.
std::string answerOf(std::size_t bytes) {
    std::string one;
    for (const ScrollbackEntry& entry : DemoShowcase::scrollback(DemoShowcase::ContentPack::formatting)) {
        if (entry.kind == ScrollbackEntryKind::assistant) {
            one += entry.body + "\n\n";
        }
    }
    std::string text;
    while (text.size() < bytes) {
        text += one;
    }
    text.resize(bytes);
    return text;
}

void report(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, std::size_t(q * samples.size()))];
    };
    std::printf("%-44s p50 %8.0f us  p99 %8.0f us  max %8.0f us\n", what, at(0.5), at(0.99), samples.back());
}

const char* const blockViews = R"(
    import QtQuick
    import Kestrune.Shared
    Item {
        required property MarkdownDocument document
        width: 800; height: 600
        MarkdownView { y: 600 - height; width: 800; document: parent.document }
    }
)";
const char* const plainText = R"(
    import QtQuick
    Item {
        property string text
        width: 800; height: 600
        Text { y: 600 - height; width: 800; wrapMode: Text.Wrap; text: parent.text }
    }
)";
const char* const markdownEdit = R"(
    import QtQuick
    Item {
        property string text
        width: 800; height: 600
        TextEdit { y: 600 - height; width: 800; wrapMode: TextEdit.Wrap; textFormat: TextEdit.MarkdownText
                   readOnly: true; text: parent.text }
    }
)";

// One window over `qml`; each update is timed from the new text to a drawn frame.
struct Window {
    QQuickView view;

    bool load(const char* qml, const QVariantMap& properties) {
        addViewModules(*view.engine());
        QQmlComponent component(view.engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/View.qml")));
        QObject* root = component.createWithInitialProperties(properties);
        if (!root) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return false;
        }
        view.setContent(QUrl(), &component, root);
        view.resize(800, 600);
        view.show();
        return true;
    }
    void frame() { view.grabWindow(); }
};

// Streams the answer; `update(prefix)` sets the text and returns the GUI-thread time it took, the frame
// included. Updates outside the two windows run untimed and without frames; a view that keeps no
// state between texts (`stateless`) skips them.
template <typename Update> void stream(const char* name, Window& window, bool stateless, Update update) {
    const std::string answer = answerOf(100'000);
    std::vector<double> at10, at100;
    for (std::size_t end = 20; end <= answer.size(); end += 20) {
        const bool near10 = end > 8'000 && end <= 10'000;
        const bool near100 = end > 98'000;
        const bool timed = near10 || near100;
        if (stateless && !timed && end != 8'000 && end != 98'000) {
            continue;
        }
        if (end == 8'000 + 20 || end == 98'000 + 20) {
            window.frame(); // lays out what the untimed updates left
        }
        const double spent = update(answer.substr(0, end), timed);
        if (timed) {
            (near10 ? at10 : at100).push_back(spent);
        }
    }
    report((std::string(name) + ", at 10 KB").c_str(), at10);
    report((std::string(name) + ", at 100 KB").c_str(), at100);
    std::fflush(stdout);
}

int streamFigures() {
    testkit::AppHarness app;
    {
        ManualExecutor background;
        ManualExecutor main;
        VirtualClock clock;
        MarkdownDocument document(background, main, clock);
        Window window;
        if (!window.load(blockViews, {{QStringLiteral("document"), QVariant::fromValue(&document)}}))
            return 1;
        stream("block views", window, false, [&](const std::string& text, bool timed) {
            auto start = Stopwatch::now();
            document.setSource(text, true);
            auto spent = Stopwatch::now() - start;
            background.runPending(); // the workers' share, not the GUI thread's
            start = Stopwatch::now();
            main.runPending();
            if (timed)
                window.frame();
            return microseconds(spent + (Stopwatch::now() - start));
        });
    }
    for (auto [name, qml] :
         {std::pair{"one plain Text", plainText}, std::pair{"one TextEdit (MarkdownText)", markdownEdit}}) {
        Window window;
        if (!window.load(qml, {}))
            return 1;
        stream(name, window, true, [&](const std::string& text, bool timed) {
            const auto start = Stopwatch::now();
            window.view.rootObject()->setProperty("text", QString::fromStdString(text));
            if (timed)
                window.frame();
            return microseconds(Stopwatch::now() - start);
        });
    }
    return 0;
}

int memoryFigures(bool views) {
    testkit::AppHarness app;
    ManualExecutor background;
    ManualExecutor main;
    VirtualClock clock;
    const std::string answer = answerOf(6'000);
    std::vector<std::unique_ptr<MarkdownDocument>> documents;
    QQuickView view;
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    component.setData(views ? R"(
        import QtQuick
        import Kestrune.Shared
        Column { width: 800; property var documents: []
            Repeater { model: documents.length; MarkdownView { required property int index; width: 800; document: documents[index] } } }
    )"
                            : R"(
        import QtQuick
        Column { width: 800; property var texts: []
            Repeater { model: texts.length; TextEdit { required property int index; width: 800; wrapMode: TextEdit.Wrap
                       readOnly: true; text: texts[index] } } }
    )",
                      QUrl(QStringLiteral("qrc:/bench/Many.qml")));
    const long before = residentKiB();
    QVariantList items;
    for (int i = 0; i < 200; ++i) {
        if (views) {
            documents.push_back(std::make_unique<MarkdownDocument>(background, main, clock));
            documents.back()->setSource(answer, false);
            items.append(QVariant::fromValue(documents.back().get()));
        } else {
            items.append(QString::fromStdString(answer));
        }
    }
    while (background.runPending() + main.runPending() > 0) {
    }
    QObject* root = component.createWithInitialProperties(
        {{views ? QStringLiteral("documents") : QStringLiteral("texts"), items}});
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.resize(800, 600);
    view.show();
    while (background.runPending() + main.runPending() > 0) {
    }
    view.grabWindow();
    std::printf("%-44s %8ld KiB\n",
                views ? "200 answers of 6 KB, block views" : "200 answers of 6 KB, plain TextEdits",
                residentKiB() - before);
    return 0;
}

int colourFigures() {
    testkit::AppHarness app;
    std::string code;
    for (int line = 0; code.size() < 200'000 && line < 5'000; ++line) {
        code += "def step_" + std::to_string(line) + "(x):  # keep " + std::to_string(line) +
                "\n    return x * 2 + \"done\"\n";
    }
    std::vector<double> highlight, apply, plain;
    Theme theme(nullptr);
    for (int run = 0; run < 20; ++run) {
        auto start = Stopwatch::now();
        HighlightedCode coloured = highlightCode(code, std::string("python"));
        highlight.push_back(microseconds(Stopwatch::now() - start));
        QTextDocument document;
        start = Stopwatch::now();
        fillCode(document, coloured, theme);
        apply.push_back(microseconds(Stopwatch::now() - start));
        QTextDocument uncoloured;
        start = Stopwatch::now();
        fillCode(uncoloured, AttributedText::plain(code), theme);
        plain.push_back(microseconds(Stopwatch::now() - start));
    }
    report("5,000 lines: highlightCode (worker)", highlight);
    report("5,000 lines: colours applied (GUI thread)", apply);
    report("5,000 lines: the same text plain (GUI thread)", plain);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "stream";
    if (mode == "stream")
        return streamFigures();
    if (mode == "memory-views" || mode == "memory-plain")
        return memoryFigures(mode == "memory-views");
    if (mode == "colour")
        return colourFigures();
    std::fprintf(stderr, "usage: %s stream|memory-views|memory-plain|colour\n", argv[0]);
    return 2;
}
