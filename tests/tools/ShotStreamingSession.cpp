// Shows the real main window over a temporary home whose first session streams a long answer from
// a scripted model, and saves a picture of the window mid-stream (not part of the product):
//   kestrune-shot-streaming <output.png> <light|dark>
#include "App/AppHarness.hpp"
#include "App/AppModel.hpp"
#include "App/KestruneApp.hpp"
#include "App/SchemePalette.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Engine/Session/SubmitResult.hpp"
#include "MainWindowShot.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Fills the window with five sessions, streams a scripted answer into one of them and saves a
// single picture while the text is still arriving. One repeating timer does the work: it waits for
// a bound session, submits the prompt, then sends one of these pieces on each tick. After the 60th
// piece a delayed callback takes the picture, finishes the reply and quits.
constexpr std::array paragraph{
    "The session cache keeps the newest cards of every session, so a session opens at once. ",
    "Streaming text arrives as patches of one card; the list changes one row at a time. ",
    "Nothing here waits on the network: the window stays responsive while the answer grows.\n\n",
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrune-shot-streaming <output.png> <light|dark>\n");
        return 2;
    }
    QGuiApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication application(argc, argv);
    QObject receiver;
    AppHarness app(shotSetup(receiver, argv[2]));
    app.manager->bootstrap();
    const std::array titles{"Explain the session cache", "Fix the flaky upload test",
                            "Draft the onboarding guide", "Speed up the search index",
                            "Review the permission prompts"};
    std::string first;
    for (const char* title : titles) {
        auto session = app.manager->createSession((app.home.root() / "src" / "kestrune").string());
        session->rename(title);
        // Overwritten on each pass, so after the loop it holds the id of the session created last,
        // "Review the permission prompts". That is the session selected and streamed into.
        first = session->id();
    }
    auto backend = std::make_shared<ScriptedBackend>();
    QQmlApplicationEngine engine;
    QQuickWindow* window = &showMainWindow(engine, app, [&] {
        // The router gets the scripted backend before the session is selected, so it is in place
        // when the prompt is submitted.
        app.core->router().configure(backend, nullptr);
        app.model->selectSession(QString::fromStdString(first));
    });

    std::shared_ptr<StreamContinuation<SampleEvent>> reply;
    int deltas = 0;
    QTimer feed;
    feed.setInterval(5);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (!reply) {
            if (!app.model->boundSession()) {
                return;
            }
            // Taken before submit(), so the stream exists when the request reaches the backend.
            // Once it is set, later ticks skip this block and the prompt goes out once.
            reply = backend->liveReply();
            app.model->boundSession()->submit("How does the session cache work?", {}, SubmitMode::auto_);
            return;
        }
        reply->yield(SampleEvent::textDelta(paragraph[deltas % paragraph.size()]));
        // The timer is not stopped here, so text keeps coming during the 800 ms before the
        // picture. The test for exactly 60 matters for that reason: with >= each later tick would
        // schedule another picture.
        if (++deltas == 60) {
            QTimer::singleShot(800, [&] {
                window->grabWindow().save(QString::fromLocal8Bit(argv[1]));
                std::printf("%s\n", argv[1]);
                reply->finish();
                application.quit();
            });
        }
    });
    feed.start();
    return application.exec();
}
