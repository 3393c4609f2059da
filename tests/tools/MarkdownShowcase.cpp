// Draws the formatting showcase's answers with the real markdown views and the glass controls and
// saves a picture, for the screenshots (not part of the product):
//   kestrune-markdown-showcase OUT.png light|dark small|medium|large|xLarge
#include "../App/AppHarness.hpp"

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

using namespace kestrune;

namespace {

const char* const page = R"(
    import QtQuick
    import Kestrune.App
    import Kestrune.Shared
    Item {
        id: page
        required property MarkdownDocument document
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
        }
    }
)";

std::string showcaseAnswers() {
    std::string text;
    for (const ScrollbackEntry& entry : DemoShowcase::scrollback(DemoShowcase::ContentPack::formatting)) {
        if (entry.kind == ScrollbackEntryKind::assistant) {
            text += entry.body + "\n\n";
        }
    }
    return text;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark small|medium|large|xLarge\n", argv[0]);
        return 2;
    }
    const QString scheme = QString::fromUtf8(argv[2]);
    const auto size = TWDetailTextSize::fromRawValue(argv[3]);
    if (!size || (scheme != "light" && scheme != "dark")) {
        std::fprintf(stderr, "unknown scheme or size\n");
        return 2;
    }
    testkit::AppHarness app;
    app.model->setAppearance(scheme == "dark" ? Enums::Appearance::Dark : Enums::Appearance::Light);

    ManualExecutor background;
    ManualExecutor main;
    VirtualClock clock;
    MarkdownDocument document(background, main, clock);
    document.setSource(showcaseAnswers(), false);
    while (background.runPending() + main.runPending() > 0) {
    }

    QQuickView view;
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    component.setData(page, QUrl(QStringLiteral("qrc:/showcase/Page.qml")));
    // The enumeration of the views counts the sizes in the same order.
    QObject* root = component.createWithInitialProperties(
        QVariantMap{{QStringLiteral("document"), QVariant::fromValue(&document)},
                    {QStringLiteral("size"), int(size->value())}});
    if (!root) {
        for (const QQmlError& error : component.errors()) {
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        }
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.show();
    const QString out = QString::fromUtf8(argv[1]);
    int status = 1;
    // A few frames for images and text layout to settle.
    QTimer::singleShot(1500, &view, [&] {
        status = view.grabWindow().save(out) ? 0 : 1;
        application.quit();
    });
    application.exec();
    return status;
}
