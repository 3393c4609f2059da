// Draws a toolbar with the Quick Ask button and its panel open, for the screenshots (not part of the
// product): kestrune-quickask-showcase OUT.png light|dark answered|failed. The answers come from a
// scripted stream: a finished answer, or one cut by the service after some text.
#include "../App/AppHarness.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "App/ViewServices.hpp"
#include "Inference/SamplerError.hpp"
#include "UI/Inspector/QuickAskSession.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>

using namespace kestrune;

namespace {

// Opens the Quick Ask panel on a conversation of two questions, with the button's own session
// answered by a scripted stream. The page is created first, because the session is read from the
// button; then the session gets its environment, and only after that is a question sent. The first
// answer always ends normally, and the state argument decides how the second one ends. The second
// question waits on a timer, which fires once the event loop runs during the final save.
const char* const page = R"(
    import QtQuick
    import QtQuick.Controls
    import Kestrune.Shared
    import Kestrune.Inspector
    Item {
        width: 720
        height: 520
        AmbientBackground { anchors.fill: parent }
        ChromeBar {
            id: bar
            width: parent.width
            height: 52
            Label {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                text: "Welcome"
                font: Theme.headline
                color: Theme.primary
            }
            QuickAskButton {
                objectName: "quickAsk"
                x: parent.width - width - 180
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
)";

// A stream that yields `deltas`, then ends, or fails with `failure` when one is given.
SampleStream scripted(std::vector<std::string> deltas, std::exception_ptr failure) {
    // The events go in before the caller has the stream, so it has to keep them until they are
    // read. The ending comes last, which lets a failed answer still deliver its text first.
    auto [stream, continuation] = makeStream<SampleEvent>();
    for (std::string& delta : deltas) {
        continuation->yield(SampleEvent::textDelta(std::move(delta)));
    }
    if (failure) {
        continuation->fail(failure);
    } else {
        continuation->finish();
    }
    // A name from a structured binding is not moved on return by itself; without std::move this
    // would ask for a copy.
    return std::move(stream);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QByteArray scheme = argc == 4 ? QByteArray(argv[2]) : QByteArray();
    const QByteArray state = argc == 4 ? QByteArray(argv[3]) : QByteArray();
    if ((scheme != "light" && scheme != "dark") || (state != "answered" && state != "failed")) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark answered|failed\n", argv[0]);
        return 2;
    }
    testkit::AppHarness app;
    app.model->setAppearance(scheme == "dark" ? Enums::Appearance::Dark : Enums::Appearance::Light);
    // The id is the one defaultModelId returns below, so the default model is also a listed one.
    app.model->availableModels()->apply({{"zori-4.6", "Zori 4.6", "", true, {}, {}}});

    QQuickView view;
    addViewModules(*view.engine());
    // Attached before the page is created on this engine, with both folders under the harness's
    // home.
    ViewServices::attach(*view.engine(), {app.manualMain, app.manualWorkers},
                         std::make_shared<VirtualClock>(),
                         ZoriPaths(app.home.root() / "zori", app.home.root() / "support"));
    QQmlComponent component(view.engine());
    component.setData(page, QUrl(QStringLiteral("qrc:/showcase/QuickAskPage.qml")));
    QObject* root = component.create();
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    // The view takes its size from the page, 720 by 520.
    view.setResizeMode(QQuickView::SizeViewToRootObject);

    auto* button = root->findChild<QQuickItem*>(QStringLiteral("quickAsk"));
    auto* session = button->property("session").value<QuickAskSession*>();
    const bool failed = state == "failed";
    QuickAskSession::Environment environment;
    environment.route.config = [] { return ZoriConfig{}; };
    environment.route.defaultModelId = [] { return std::string("zori-4.6"); };
    // Counts the calls of the stream function, which holds it by reference; it lives in main,
    // which outlasts the event loop.
    int question = 0;
    environment.route.stream = [&question, failed](SampleRequest, InferenceProviderKind) {
        // The reply depends on the order of calls alone, as the request is not read: call 0 gets
        // the rebase answer, later calls get the second one.
        if (question++ == 0) {
            return scripted({"`git rebase --onto main feature~3 feature` replays the last three commits of ",
                             "*feature* on top of *main*, leaving the older ones behind.\n\n",
                             "Use it when a branch was started from the wrong base."},
                            nullptr);
        }
        if (failed) {
            return scripted({"The suite ran 412 tests; "},
                            std::make_exception_ptr(SamplerError::http(502, "upstream timed out")));
        }
        return scripted({"Yes: pass `--update-refs` and the branches stacked on it move too."}, nullptr);
    };
    session->setEnvironment(environment);
    session->setDraft(QStringLiteral("What does git rebase --onto do?"));
    session->send();
    session->setDraft(failed ? QStringLiteral("How did the last test run go?")
                             : QStringLiteral("Does it move stacked branches?"));
    // The 300 ms let the first answer run to its end before the next question goes out. In the
    // answered state a third question then stays in the draft, unsent.
    QTimer::singleShot(300, session, [session, failed] {
        session->send();
        if (!failed) {
            session->setDraft(QStringLiteral("And with merges in between?"));
        }
    });
    // Called by name through the meta-object, since only the QML type knows this method; a renamed
    // toggle would still compile and leave the panel closed.
    QMetaObject::invokeMethod(button, "toggle");

    view.show();
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]));
}
