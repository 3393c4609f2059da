// Frame times while the sidebar's list of 10,000 sessions scrolls at a constant speed, end to end
// through the scene graph (one sample per `frameSwapped`), against the same list drawn with a
// one-`Text` delegate. Needs a display (Xvfb with libgl1-mesa-dri): prints p50, p99 and max in ms.
#include "ShownPage.hpp"
#include "SidebarBenchSupport.hpp"

#include "../../tests/App/AppHarness.hpp"
#include "../../tests/App/SidebarFake.hpp"

#include "App/KestruneApp.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

using namespace kestrune;

namespace {

constexpr int frames = 600;
// Points a frame: a brisk but readable scroll.
constexpr double speed = 24;

// Scrolls the list named "sessionList" under `page` one step a frame and times the frames.
Figures scroll(QGuiApplication& application, const char* page, QObject* stand) {
    QQuickView view;
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    QObject* root = showPage(view, component, page, {{QStringLiteral("stand"), QVariant::fromValue(stand)}});
    auto* list = root->findChild<QQuickItem*>(QStringLiteral("sessionList"));
    Figures figures;
    auto last = std::chrono::steady_clock::now();
    int frame = -30; // the first frames warm up
    QObject::connect(&view, &QQuickWindow::frameSwapped, &application, [&] {
        const auto now = std::chrono::steady_clock::now();
        if (frame >= 0) {
            figures.add(now - last);
        }
        last = now;
        if (++frame >= frames) {
            application.quit();
            return;
        }
        list->setProperty("contentY", list->property("contentY").toDouble() + speed);
        view.update();
    });
    view.update();
    application.exec();
    return figures;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    testkit::AppHarness app;
    testkit::SidebarFake stand;
    stand.rows.apply(generatedRows(10'000, 500));

    scroll(application, R"(
        import QtQuick
        import Kestrune.Shell
        Item {
            required property QtObject stand
            width: 340; height: 860
            DashboardSidebar { anchors.fill: parent; app: parent.stand }
        })",
           &stand)
        .print("sidebar: frame while scrolling");

    scroll(application, R"(
        import QtQuick
        import Kestrune.Shell
        Item {
            id: page
            required property QtObject stand
            width: 340; height: 860
            SidebarModel { id: rows; app: page.stand }
            ListView {
                objectName: "sessionList"
                anchors.fill: parent
                model: rows
                delegate: Text { required property string title; text: title; height: 60 }
            }
        })",
           &stand)
        .print("anchor: the same list, one Text a row");
    return 0;
}
