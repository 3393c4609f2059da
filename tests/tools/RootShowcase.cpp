// Draws the window root over a recording stand-in for its operations (the app model of a temporary
// home behind the other views), for the screenshots (not part of the product):
//   kestrune-root-showcase OUT.png light|dark STATE
// STATE: startup (the start-up card), welcome-demo (the welcome screen under the demo banner),
// sheet (a sheet over the window in the dark appearance while the desktop is light). With OUT.png
// "-" and STATE "keys" it waits for real keys instead (tests/App/root-keys.sh): a session is
// selected and a text area holding "draft" has the focus; once its text changes the program ends
// and prints the calls it saw, the text and whether the text area kept the focus.
#include "../App/AppHarness.hpp"
#include "../App/RootFake.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "App/SchemePalette.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

using namespace kestrune;

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark startup|welcome-demo|sheet|keys\n", argv[0]);
        return 2;
    }
    const QString scheme = QString::fromUtf8(argv[2]);
    const QString state = QString::fromUtf8(argv[3]);
    testkit::AppHarness app;
    app.model->setDesktopColorScheme(scheme == "dark" ? Enums::ColorScheme::Dark : Enums::ColorScheme::Light);
    app.model->setAppearance(state == "sheet" ? Enums::Appearance::Dark : Enums::Appearance::System);

    testkit::RootFake fake;
    if (state == "startup") {
        fake.ready = false;
    } else if (state == "welcome-demo") {
        fake.demo = true;
        fake.status = "Demo mode · screenshot ready";
    } else if (state == "sheet") {
        fake.flags[static_cast<std::size_t>(SheetKind::auth)] = true;
    } else if (state == "keys") {
        fake.selected = "s1";
    }

    QQmlApplicationEngine engine;
    addViewModules(engine);
    engine.setInitialProperties({{"stand", QVariant::fromValue<QObject*>(&fake)}});
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        import Kestrune.Shell
        ApplicationWindow {
            id: window
            required property QtObject stand
            width: 1200; height: 800; visible: true
            title: "Root showcase"
            RootView { anchors.fill: parent; app: window.stand }
        })",
                    QUrl(QStringLiteral("qrc:/showcase/Root.qml")));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) {
        return 1;
    }
    applyScheme(*window, app.model->colorScheme());
    if (state != "keys") {
        return testkit::saveWhenDrawn(application, *window, QString::fromUtf8(argv[1]), 1500);
    }

    window->setTitle(QStringLiteral("Root keys"));
    // The composer's stand-in: a focused text area over the detail column.
    QQmlComponent area(&engine);
    area.setData(
        "import QtQuick.Controls\nTextArea { x: 700; y: 600; width: 300; height: 80; text: \"draft\" }",
        QUrl(QStringLiteral("qrc:/showcase/Composer.qml")));
    auto* composer = qobject_cast<QQuickItem*>(area.create());
    composer->setParentItem(window->contentItem());
    composer->setProperty("cursorPosition", 5);
    composer->forceActiveFocus();
    QObject::connect(composer, SIGNAL(textChanged()), &application, SLOT(quit()));
    QTimer::singleShot(20'000, &application, &QGuiApplication::quit);
    application.exec();
    for (const auto& call : fake.calls) {
        std::printf("%s\n", call.c_str());
    }
    std::printf("text=%s\nfocus=%s\n", qPrintable(composer->property("text").toString()),
                composer->hasActiveFocus() ? "yes" : "no");
    return 0;
}
