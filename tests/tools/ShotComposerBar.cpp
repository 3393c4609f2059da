// Shows the real main window over a temporary home and saves pictures of the composer bar (not part
// of the product): idle, the slash palette, a running turn with the interject and send-now buttons,
// agent mode, and a scripted dictation listening and failed:
//   kestrune-shot-composer-bar <output folder> <light|dark>
#include "App/AppHarness.hpp"
#include "App/AppModel.hpp"
#include "App/ScriptedVoiceCapture.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "MainWindowShot.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace kestrune;
using namespace kestrune::testkit;

// Drives the real main window through a list of steps that take turns changing the composer and
// saving a picture. Two sessions are made up front: a quiet one for the idle and palette pictures,
// and a busy one whose scripted reply stays open so that its turn keeps running. Later steps build
// on the draft, mode and session left by earlier ones, so their order matters.
int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrune-shot-composer-bar <output folder> <light|dark>\n");
        return 2;
    }
    // Qt requires this attribute to be set before the application object is created.
    QGuiApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication application(argc, argv);
    QObject receiver;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString scheme = QString::fromLocal8Bit(argv[2]);
    AppHarness app(shotSetup(receiver, scheme.toStdString()));
    app.manager->bootstrap();
    const std::string folder = (app.home.root() / "src" / "kestrune").string();
    auto quiet = app.manager->createSession(folder);
    quiet->rename("Draft the onboarding guide");
    auto busy = app.manager->createSession(folder);
    busy->rename("Tidy the composer");
    auto backend = std::make_shared<ScriptedBackend>();
    auto voice = std::make_shared<ScriptedVoiceCapture>();
    QQmlApplicationEngine engine;
    QQuickWindow* window = &showMainWindow(engine, app, [&] {
        app.core->router().configure(backend, nullptr);
        app.model->selectSession(QString::fromStdString(quiet->id()));
    });
    // Looked up afresh on each call, so no step keeps a pointer from before a session switch.
    const auto screen = [&]() -> SessionScreenModel* {
        auto* item = window->findChild<QQuickItem*>("sessionScreen");
        return item ? item->property("screen").value<SessionScreenModel*>() : nullptr;
    };
    // `save("idle")` with the scheme `dark` writes `composer-idle-dark.png` in the output folder.
    const auto save = [&](const char* name) {
        saveShot(*window, out + "/composer-" + name + "-" + scheme + ".png");
    };
    // Lives outside the steps because one step opens the reply and the closing callback finishes
    // it. Until then the turn counts as running.
    std::shared_ptr<StreamContinuation<SampleEvent>> reply;
    // The steps capture the locals of `main` by reference, which holds because `exec` below does
    // not return until the last step is done.
    std::vector<std::function<void()>> steps{
        [&] { screen()->composer()->setVoiceCapture(voice); },
        [&] { save("idle"); },
        [&] { screen()->setDraft("/"); },
        [&] { save("palette"); },
        [&] {
            // Clears the slash before leaving the quiet session.
            screen()->setDraft({});
            app.model->selectSession(QString::fromStdString(busy->id()));
        },
        [&] {
            // The open reply is set up before the prompt is submitted, so the turn has a stream to
            // read. One piece of text is sent and the stream is left open.
            reply = backend->liveReply();
            app.model->boundSession()->submit("Move the send buttons into the composer bar", {},
                                              SubmitMode::auto_);
            reply->yield(SampleEvent::textDelta("Reading the composer's view model first…"));
        },
        [&] { screen()->setDraft("Also keep the hint on one line"); },
        [&] { save("running"); },
        [&] {
            screen()->setDraft("Tidy the imports in src/UI/Session");
            screen()->composer()->toggleAgentMode();
        },
        [&] { save("agent"); },
        [&] {
            // Undoes the toggle of the earlier step; without it the dictation pictures would be in
            // agent mode.
            screen()->composer()->toggleAgentMode();
            screen()->setDraft("Fix");
            voice->listen(ComposerVoiceCapture::Backend::zori, "the flaky palette test and");
        },
        [&] { save("voice-listening"); },
        [&] { voice->fail("No microphone input. Check the sound settings for an input device."); },
        [&] { save("voice-failed"); },
    };
    // Gives the window 2.5 seconds of running event loop before the first step.
    QTimer::singleShot(2500, [&] {
        runSteps(steps, [&] {
            // Ends the open turn before quitting, so the app is not torn down in the middle of a
            // reply.
            if (reply) {
                reply->finish();
            }
            application.quit();
        });
    });
    return application.exec();
}
