// Draws diagram and SVG cards with the real markdown view and the real renderer on the browser
// engine, and saves a picture once they have drawn, for the screenshots (not part of the product):
//   kestrune-diagrams-showcase OUT.png light|dark cards|sequence|copied
// ("copied": the cards with the first diagram just copied, its button saying so.)
#include "../App/AppHarness.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/ViewServices.hpp"
#include "Support/Clock.hpp"
#include "UI/Shared/MarkdownRichText/MarkdownDocument.hpp"
#include "UI/Shared/MermaidDiagramView/MermaidDiagramModel.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace kestrune;

namespace {

// The document is a required property, so creation fails unless main supplies it up front. The
// height follows the laid-out markdown with 24 above and below, but never falls under 400: a view
// 300 high gives 400, one 600 high gives 648.
const char* const page = R"(
    import QtQuick
    import Kestrune.Shared
    Rectangle {
        id: page
        required property MarkdownDocument document
        width: 900
        height: Math.max(400, view.height + 48)
        color: Theme.window
        MarkdownView { id: view; x: 24; y: 24; width: page.width - 48; document: page.document }
    }
)";

// Builds four cards in a fixed order: a small flowchart, a very wide one, one with a syntax error
// and an SVG. The "copied" scene relies on a working diagram coming first.
std::string cards() {
    std::string wide = "flowchart LR\n";
    // Twelve links join thirteen stages, S0 to S12. The first line reads "S0[Stage 0] --> S1[Stage
    // 1]", and each inner stage appears again with the same label as the start of the next link.
    for (int n = 0; n < 12; ++n)
        wide += "  S" + std::to_string(n) + "[Stage " + std::to_string(n) + "] --> S" +
                std::to_string(n + 1) + "[Stage " + std::to_string(n + 1) + "]\n";
    return "A flowchart:\n\n```mermaid\ngraph TD\n  A[Request] --> B{Cached?}\n  B -->|yes| C[Picture]\n"
           "  B -->|no| D[Render]\n  D --> C\n```\n\nA wide one, zoomed out whole:\n\n```mermaid\n" +
           wide +
           "```\n\nA broken one:\n\n```mermaid\ngraph TD\n  A -->\n```\n\nAn SVG drawing:\n\n```svg\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"220\" height=\"120\">"
           "<rect x=\"4\" y=\"4\" width=\"212\" height=\"112\" rx=\"18\" fill=\"#5b8def\"/>"
           "<circle cx=\"60\" cy=\"60\" r=\"34\" fill=\"#ffd166\"/>"
           "<text x=\"110\" y=\"68\" font-family=\"DejaVu Sans\" font-size=\"22\" "
           "fill=\"white\">Kestrune</text>"
           "</svg>\n```\n";
}

// Makes one very tall diagram to contrast with the wide one in cards.
std::string sequence() {
    std::string diagram =
        "sequenceDiagram\n  participant U as User\n  participant A as App\n  participant M as Model\n";
    for (int n = 0; n < 60; ++n) {
        // The sender and receiver go round in threes: n = 0 sends U to A, 1 sends A to M, 2 sends
        // M to U, then it repeats. Sixty messages are twenty full rounds, numbered from 1.
        const char* from = n % 3 == 0 ? "U" : n % 3 == 1 ? "A" : "M";
        const char* to = n % 3 == 0 ? "A" : n % 3 == 1 ? "M" : "U";
        diagram += std::string("  ") + from + "->>" + to + ": message " + std::to_string(n + 1) + "\n";
    }
    return "Sixty messages:\n\n```mermaid\n" + diagram + "```\n";
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    // A wrong argument count leaves the scene empty, which the check below refuses before argv[2]
    // is read.
    const std::string scene = argc == 4 ? argv[3] : "";
    if (scene != "cards" && scene != "sequence" && scene != "copied") {
        std::fprintf(stderr, "usage: %s OUT.png light|dark cards|sequence|copied\n", argv[0]);
        return 2;
    }
    const bool dark = std::string(argv[2]) == "dark";
    testkit::AppHarness app;
    app.model->setAppearance(dark ? Enums::Appearance::Dark : Enums::Appearance::Light);

    // These hand-run executors serve only the document. The views get real ones further down,
    // since the diagrams must render while the window is up.
    ManualExecutor background;
    ManualExecutor main;
    VirtualClock clock;
    MarkdownDocument document(background, main, clock);
    document.setSource(scene == "sequence" ? sequence() : cards(), false);
    // Runs both queues until a round does nothing, so the document has settled before the page is
    // built from it.
    while (background.runPending() + main.runPending() > 0) {
    }

    // Declared after the document, so the view and its engine are destroyed first and the page
    // never outlives the document it points to.
    QQuickView view;
    addViewModules(*view.engine());
    // The views' own clock stands still, so a copy confirmation is still up when the picture is taken.
    ViewServices::attach(
        *view.engine(),
        {std::make_shared<QtMainExecutor>(view.engine()), std::make_shared<ThreadPoolExecutor>(2)},
        std::make_shared<VirtualClock>(), ZoriPaths::fromEnvironment());
    QQmlComponent component(view.engine());
    component.setData(page, QUrl(QStringLiteral("qrc:/showcase/Diagrams.qml")));
    // Only the document's address is passed; the page does not get a copy.
    QObject* root =
        component.createWithInitialProperties({{QStringLiteral("document"), QVariant::fromValue(&document)}});
    if (!root) {
        for (const QQmlError& error : component.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.show();
    QTimer copy;
    // Rendering finishes at a moment not known here, so a timer looks every 100 ms for a diagram
    // that is ready to be copied.
    if (scene == "copied") {
        QObject::connect(&copy, &QTimer::timeout, [&] {
            // The first card of the visual tree (a Repeater's cards are not QObject children).
            std::function<QQuickItem*(QQuickItem*)> firstCard = [&](QQuickItem* item) -> QQuickItem* {
                // Goes depth first, testing an item before its children in their order, so the
                // topmost card in the document is found first.
                if (item->objectName() == QLatin1String("diagramCard"))
                    return item;
                for (QQuickItem* child : item->childItems())
                    if (QQuickItem* found = firstCard(child))
                        return found;
                return nullptr;
            };
            QQuickItem* card = firstCard(view.contentItem());
            // Before the cards exist this is null, and the next tick simply tries again.
            auto* diagram = card ? card->findChild<MermaidDiagramModel*>() : nullptr;
            if (diagram && diagram->shown()) {
                diagram->copyImage();
                // Stopped after the first successful try, so the picture is copied once.
                copy.stop();
            }
        });
        copy.start(100);
    }
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]), 9000);
}
