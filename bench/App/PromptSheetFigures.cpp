// Figures of the prompt sheets (not part of the product): the time from a permission request's
// announcement to the first frame that shows its sheet in a modal Dialog, as a sheet host shows it
// (the pending request stored, the sheet made and opened), against the same Dialog opened on the same
// announcement with a fixed text in place of the sheet. 200 requests, each answered before the next.
//   QT_QPA_PLATFORM=offscreen PromptSheetFigures    (a frame: the window grabbed, which renders it)
#include "../../tests/App/AppHarness.hpp"
#include "Figures.hpp"

#include "App/KestruneApp.hpp"
#include "Tools/Permissions/PermissionBroker.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cstdio>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

// The host: on each announced request, a Dialog with the sheet (or the fixed text) in it opens.
const char* const page = R"(
    import QtQuick
    import QtQuick.Controls
    import Kestrune.App
    import Kestrune.Sheets
    Window {
        id: window
        required property bool fixedText
        width: 900
        height: 900
        visible: true
        property int opened: 0
        Component {
            id: sheetComponent
            PermissionSheet {
                onFinished: dialog.close()
            }
        }
        Component {
            id: textComponent
            Label {
                text: "Permission required"
                padding: 48
            }
        }
        Dialog {
            id: dialog
            objectName: "dialog"
            modal: true
            anchors.centerIn: parent
            padding: 0
            onClosed: {
                if (contentItem)
                    contentItem.destroy()
            }
        }
        Connections {
            target: AppModel
            function onPendingPermissionChanged() {
                if (!AppModel.pendingPermission.present)
                    return
                dialog.contentItem = window.fixedText ? textComponent.createObject(null)
                    : sheetComponent.createObject(null, { request: AppModel.pendingPermission })
                dialog.open()
                window.opened++
            }
        }
    }
)";

std::vector<Stopwatch::duration> announceToFirstFrame(bool fixedText) {
    testkit::AppHarness app;
    QQmlEngine engine;
    addViewModules(engine);
    QQmlComponent component(&engine);
    component.setData(page, QUrl(QStringLiteral("qrc:/bench/PromptSheetHost.qml")));
    std::unique_ptr<QObject> root(component.createWithInitialProperties({{"fixedText", fixedText}}));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    // The frame is drawn on demand: grabbing the window renders the scene as it stands.
    const auto waitForFrame = [&] {
        QCoreApplication::processEvents();
        window->grabWindow();
    };
    waitForFrame();
    PermissionBroker& broker = *app.core->permissionBroker();
    std::vector<Stopwatch::duration> times;
    for (int i = 0; i < 200; ++i) {
        const std::string id = "r" + std::to_string(i);
        const auto start = Stopwatch::now();
        auto waiter = broker.submit(PermissionRequest(id, "s1", i % 2 ? "read_file" : "run_terminal_command",
                                                      "Run the tests", std::string(2000, 'x'), false));
        app.pump();
        waitForFrame();
        times.push_back(Stopwatch::now() - start);
        if (root->property("opened").toInt() != i + 1) {
            std::fprintf(stderr, "the dialog did not open\n");
            std::exit(1);
        }
        app.model->answerPermission(QString::fromStdString(id), Enums::PermissionDecision::AllowOnce);
        QMetaObject::invokeMethod(window->findChild<QObject*>(QStringLiteral("dialog")), "close");
        waitForFrame();
        waitForFrame();
    }
    return times;
}

void report(const char* what, const std::vector<Stopwatch::duration>& times) {
    std::printf("%-46s p50 %7.2f ms   p99 %7.2f ms   max %7.2f ms\n", what,
                percentileMilliseconds(times, 0.5), percentileMilliseconds(times, 0.99),
                percentileMilliseconds(times, 1));
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    report("announce to first frame: permission sheet", announceToFirstFrame(false));
    report("announce to first frame: Dialog, fixed text", announceToFirstFrame(true));
    return 0;
}
