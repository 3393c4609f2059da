// The sidebar's first frame: from creating a sidebar as tall as 60 rows, over the 200 sessions the
// start-up lists first, to its first frame, against the same list drawn with a one-`Text` delegate.
// The first builds warm up the types; each later one is timed. Prints p50, p99 and max in ms, and
// the rows the frame built.
#include "SidebarBenchSupport.hpp"

#include "../../tests/App/AppHarness.hpp"
#include "../../tests/App/SidebarFake.hpp"

#include "App/KestruneApp.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <functional>

using namespace kestrune;

namespace {

// The warm-up rounds are part of these, so 40 - 3 = 37 samples are printed.
constexpr int rounds = 40;
constexpr int warmUp = 3;

// Walks the visual tree (`childItems`) rather than the QObject tree, since a list view's delegates
// hang under its content item there. The item itself counts too.
int countNamed(QQuickItem* item, const QString& name) {
    int count = item->objectName() == name ? 1 : 0;
    for (QQuickItem* child : item->childItems()) {
        count += countNamed(child, name);
    }
    return count;
}

Figures build(QGuiApplication& application, const char* page, QObject* stand) {
    // Each call has an engine of its own, so the anchor warms up its types afresh. Within a call,
    // engine and component outlive every view, and the page's source is set once, outside the
    // timed part.
    QQmlEngine engine;
    addViewModules(engine);
    QQmlComponent component(&engine);
    component.setData(page, QUrl(QStringLiteral("qrc:/bench/Page.qml")));
    Figures figures;
    int rows = 0;
    for (int round = 0; round < rounds; ++round) {
        // The clock starts before the window exists, so creating the view, the page and its items
        // all count.
        const auto start = std::chrono::steady_clock::now();
        QQuickView view(&engine, nullptr);
        QObject* root =
            component.createWithInitialProperties({{QStringLiteral("stand"), QVariant::fromValue(stand)}});
        if (!root) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        view.setContent(QUrl(), &component, root);
        view.setResizeMode(QQuickView::SizeViewToRootObject);
        // The render loop may emit this from its own thread; with `application` as context the
        // handler runs on the GUI thread, where it may walk the items and quit.
        QObject::connect(&view, &QQuickWindow::frameSwapped, &application, [&] {
            if (round >= warmUp) {
                figures.add(std::chrono::steady_clock::now() - start);
            }
            // Counted after the time is taken, so the walk adds nothing to the sample. Each round
            // overwrites the count, and the last one is printed.
            rows = countNamed(view.contentItem(), QStringLiteral("sessionRow"));
            application.quit();
        });
        view.show();
        // Blocks until the frame handler quits the loop; only then does the view go out of scope
        // and the next round begin.
        application.exec();
    }
    std::printf("rows built by the first frame: %d\n", rows);
    return figures;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    testkit::AppHarness app;
    testkit::SidebarFake stand;
    // Filled before any page is built, so the first frame already has rows to draw.
    stand.rows.apply(generatedRows(200, 20));

    build(application, R"(
        import QtQuick
        import Kestrune.Shell
        Item {
            required property QtObject stand
            width: 340; height: 3600
            DashboardSidebar { anchors.fill: parent; app: parent.stand }
        })",
          &stand)
        .print("sidebar: creation to first frame");

    // The model is created with the page, so its setup is timed here as well. The delegate carries
    // the name `countNamed` looks for.
    build(application, R"(
        import QtQuick
        import Kestrune.Shell
        Item {
            id: page
            required property QtObject stand
            width: 340; height: 3600
            SidebarModel { id: rows; app: page.stand }
            ListView {
                objectName: "sessionList"
                anchors.fill: parent
                model: rows
                delegate: Text { objectName: "sessionRow"; required property string title; text: title; height: 60 }
            }
        })",
          &stand)
        .print("anchor: the same list, one Text a row");
    return 0;
}
