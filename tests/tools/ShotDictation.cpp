// Shows the real main window over a temporary home and saves pictures of dictation in the composer
// bar (not part of the product), with the real capture over scripted devices and a scripted service:
// the app's own capture on a computer without speech recognition, listening to the vendor's service,
// its live text, finishing, the committed text in the draft, and listening locally:
//   kestrune-shot-dictation <output folder> <light|dark>
#include "App/AppHarness.hpp"
#include "App/AppModel.hpp"
#include "App/ScriptedVoiceDevices.hpp"
#include "MainWindowShot.hpp"
#include "Support/Clock.hpp"
#include "UI/Session/Screen/SessionScreenModel.hpp"
#include "UI/Session/Voice/VoiceCapture.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace kestrune;
using namespace kestrune::testkit;

// Drives dictation in the composer through a fixed list of steps that alternate between changing
// state and saving a picture. The first picture uses the app's own capture. A VoiceCapture built
// over scripted devices, permissions and a scripted connector then takes its place and goes
// through a service dictation and a local one. The scripted parts answer only when a step tells
// them to, so the order of the steps decides which state each picture shows. The steps hold main's
// locals by reference and run inside exec(), so those locals must live until it returns.
int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrune-shot-dictation <output folder> <light|dark>\n");
        return 2;
    }
    QGuiApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication application(argc, argv);
    QObject receiver;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString scheme = QString::fromLocal8Bit(argv[2]);
    AppHarness app(shotSetup(receiver, scheme.toStdString()));
    app.manager->bootstrap();
    const std::string folder = (app.home.root() / "src" / "kestrune").string();
    auto session = app.manager->createSession(folder);
    session->rename("Tidy the composer");
    QQmlApplicationEngine engine;
    QQuickWindow* window = &showMainWindow(
        engine, app, [&] { app.model->selectSession(QString::fromStdString(session->id())); });
    // Looks the screen up again on each call, so a step gets the screen the window holds at that
    // moment. The steps use the result directly and need the session screen to exist by then.
    const auto screen = [&]() -> SessionScreenModel* {
        auto* item = window->findChild<QQuickItem*>("sessionScreen");
        return item ? item->property("screen").value<SessionScreenModel*>() : nullptr;
    };
    const auto save = [&](const char* name) {
        saveShot(*window, out + "/dictation-" + name + "-" + scheme + ".png");
    };

    auto log = std::make_shared<VoiceDeviceLog>();
    auto mic = std::make_shared<ScriptedMicrophone>(log);
    auto recognizer = std::make_shared<ScriptedRecognizer>(log);
    auto permissions = std::make_shared<ScriptedPermissions>();
    ScriptedConnector connector{log};
    // Empty until the step that calls connector.open(). Since say() goes through this pointer, a
    // step that speaks for the service must come after that one.
    std::shared_ptr<ScriptedConnection> stt;
    VoiceCapture::Environment environment;
    environment.main = app.model->executors().main;
    environment.workers = app.model->executors().workers;
    environment.clock = systemClock();
    environment.devices = {mic, std::make_shared<ScriptedRoute>(log), recognizer};
    environment.permissions = permissions;
    environment.connect = connector.connector();
    environment.locale = "en-us";
    auto capture = VoiceCapture::make(std::move(environment));
    const auto say = [&](ZoriSttEvent::Kind kind, const char* text, bool isFinal = false) {
        stt->say({kind, text, isFinal, false});
    };

    std::vector<std::function<void()>> steps{
        [&] { screen()->composer()->toggleVoice(); },
        [&] { save("unavailable"); },
        [&] {
            // The scripted capture goes into the composer before it starts, so the composer shows
            // it from its first state on.
            screen()->composer()->setVoiceCapture(capture);
            screen()->setDraft("Fix");
            capture->configure(
                {voiceCredentials(std::make_shared<ScriptedAuth>()), "https://api.vez.ai", false});
            capture->start();
            // start() waits on scripted answers: the permission here, then the connection and the
            // microphone in the next two steps. The "listening" picture needs all three.
            permissions->answer(true);
        },
        [&] { stt = connector.open(); },
        [&] { mic->answer(); },
        [&] { save("listening"); },
        [&] {
            // The first partial is marked final and the second is not, so the "live" picture holds
            // both kinds. The later done text ends in "the hint line" where the last partial
            // stopped at "the hint", so the committed text can be told apart from the live one.
            say(ZoriSttEvent::Kind::partial, "the flaky palette test", true);
            say(ZoriSttEvent::Kind::partial, "and the hint");
        },
        [&] { save("live"); },
        [&] { capture->finish(); },
        [&] { save("finishing"); },
        [&] { say(ZoriSttEvent::Kind::done, "the flaky palette test and the hint line"); },
        [&] { save("committed"); },
        [&] {
            // The second round has no credentials and no service address. It is answered by the
            // recognizer and then the microphone, and its words come through the recognizer's own
            // callback instead of say().
            capture->configure({nullptr, {}, true});
            capture->start();
            permissions->answer(true);
        },
        [&] { recognizer->answer(); },
        [&] { mic->answer(); },
        [&] { recognizer->callbacks.partial("keep it on one line"); },
        [&] { save("local"); },
        [&] { capture->stop(); },
    };
    QTimer::singleShot(2500, [&] { runSteps(steps, [&] { application.quit(); }); });
    return application.exec();
}
