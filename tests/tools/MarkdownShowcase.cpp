// Draws the formatting showcase's answers with the real markdown views and the glass controls and
// saves a picture, for the screenshots (not part of the product):
//   kestrune-markdown-showcase OUT.png light|dark small|medium|large|xLarge
#include "../App/AppHarness.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "Inference/Demo/DemoShowcase.hpp"
#include "RichText/DetailTextSize.hpp"
#include "Support/Clock.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace kestrune;

namespace {

// The document and the outputs are objects owned by main, which must outlive the page. The
// repeater counts by the length of outputs and each delegate picks its document by index. The
// height follows the column, so the picture is as tall as the content needs at the chosen text
// size.
const char* const page = R"(
    import QtQuick
    import Kestrune.App
    import Kestrune.Shared
    Item {
        id: page
        required property MarkdownDocument document
        required property var outputs
        required property int size
        width: 900
        height: column.height + 40
        ChatText.size: page.size
        AmbientBackground { anchors.fill: parent }
        Column {
            id: column
            x: 24; y: 0; width: page.width - 48
            spacing: 16
            ChromeBar {
                width: parent.width; height: 52; edge: "top"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12; spacing: 10
                    AppIcon { side: 32 }
                    GlassButton { systemName: "sidebar.left" }
                    GlassButton { systemName: "plus"; prominent: true }
                    GlassButton { systemName: "folder"; isOn: true }
                    CountBadge { count: 7; anchors.verticalCenter: parent.verticalCenter }
                    CountBadge { count: 128; footer: true; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            MarkdownView { width: parent.width; document: page.document }
            Repeater {
                model: page.outputs.length
                MarkdownView {
                    required property int index
                    width: parent.width
                    muted: true
                    document: page.outputs[index]
                }
            }
        }
    }
)";

// A wide table of figures (it scrolls), more chips and a fraction: what the showcase's answers lack.
const char* const moreKinds = R"(### Figures

| Build | Time | Change | Size | Notes |
|---|---|---|---|---|
| Debug | 12.4 min | +3% | 1,240 KB | cold cache, `ccache` off |
| Release | 8 min | -12.5% | 980 KB | — |
| Fuzz | ~2 hrs | 0 | 2,010 KB | nightly, see `tests/fuzz/README.md` |

A status chip `404 Not Found`, a script `scripts/setup.sh` and $\frac{a+b}{2} \leq x$ in one line.)";

// The answers are one text for a single document, while each output gets a document of its own.
struct Showcase {
    std::string answers;
    std::vector<std::string> outputs;
};

// Sorts the demo scrollback by kind: assistant entries are joined into one text and tool entries
// with a body are kept apart. Other kinds and empty tool entries are left out.
Showcase showcase() {
    Showcase shown;
    for (const ScrollbackEntry& entry : DemoShowcase::scrollback(DemoShowcase::ContentPack::formatting)) {
        if (entry.kind == ScrollbackEntryKind::assistant) {
            // The blank line ends the last block of an entry, so the next one, or the heading of
            // the extra kinds at the end, starts a new block and does not run on as the same
            // paragraph.
            shown.answers += entry.body + "\n\n";
        } else if (entry.kind == ScrollbackEntryKind::tool && !entry.body.empty()) {
            shown.outputs.push_back(entry.body);
        }
    }
    shown.answers += moreKinds;
    // One more output that is nothing but a link.
    shown.outputs.push_back("https://example.com/kestrune/releases");
    return shown;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    // An empty result means the arguments were not usable, and the program ends with 2 before the
    // harness is built.
    const auto asked = testkit::schemeAndSize(argc, argv);
    if (!asked) {
        return 2;
    }
    testkit::AppHarness app;
    app.model->setAppearance(asked->dark ? Enums::Appearance::Dark : Enums::Appearance::Light);

    // The documents are given these three objects, so they are declared first and destroyed last.
    ManualExecutor background;
    ManualExecutor main;
    VirtualClock clock;
    const Showcase content = showcase();
    MarkdownDocument document(background, main, clock);
    document.setSource(content.answers, false);
    // The page gets plain pointers to these documents. They stay valid while the vector grows
    // because only the owning pointers move, and the vector is declared before the view so that it
    // outlives it.
    std::vector<std::unique_ptr<MarkdownDocument>> outputDocuments;
    QVariantList outputs;
    for (const std::string& output : content.outputs) {
        outputDocuments.push_back(std::make_unique<MarkdownDocument>(background, main, clock));
        outputDocuments.back()->setOutput(output);
        outputs.append(QVariant::fromValue(outputDocuments.back().get()));
    }
    // Work done on one executor can post more to the other, so both are run in turns until a pass
    // finds nothing in either. If a background task posts its result to the main one, a later pass
    // picks it up at the latest. Nothing runs these executors afterwards, so work left over here
    // would be missing from the picture.
    while (background.runPending() + main.runPending() > 0) {
    }

    QQuickView view;
    // The modules are added before the page's source is set, since its imports and the
    // MarkdownDocument type it names come from them.
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    component.setData(page, QUrl(QStringLiteral("qrc:/showcase/Page.qml")));
    // The enumeration of the views counts the sizes in the same order.
    QObject* root = component.createWithInitialProperties(
        QVariantMap{{QStringLiteral("document"), QVariant::fromValue(&document)},
                    {QStringLiteral("outputs"), outputs},
                    {QStringLiteral("size"), int(asked->size.value())}});
    // The object is null when the source does not compile or a required property is missing; each
    // error is printed on its own line.
    if (!root) {
        for (const QQmlError& error : component.errors()) {
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        }
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    // The window takes its size from the page, whose height depends on the text laid out in it.
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.show();
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]));
}
