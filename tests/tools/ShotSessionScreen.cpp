// Shows the real main window over a temporary home and saves pictures of the session screen (not
// part of the product): a session streaming an answer under its pinned prompt, the same scrolled
// away with the lock-to-latest control, an empty session, and the loading card:
//   kestrune-shot-session-screen <output folder> <light|dark>
#include "App/AppHarness.hpp"
#include "App/AppModel.hpp"
#include "App/KestruneApp.hpp"
#include "App/SchemePalette.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Engine/Session/SessionTestSupport.hpp"
#include "Engine/Session/SubmitResult.hpp"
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

namespace {

// Streams a scripted answer into one session and then saves pictures of the session screen in
// several states. A short timer first waits for the session to be bound, then submits a prompt,
// then feeds these pieces in turn. Once enough text is in, the timer stops and hands control to
// the list of steps. The reply is finished only after the last step, so the answer is still open
// in the pictures of the busy session.
constexpr std::array paragraph{
    "The fold keeps the display items current: a signature says whether anything changed, ",
    "a tail patch updates the streaming card in place, and a full fold runs on the workers. ",
    "While the list follows, each new line scrolls into view; a drag up stops that.\n\n",
};

} // namespace

// Creates two sessions: an empty one for its own picture and a busy one that gets the cards and
// the answer. The timer callback and the steps hold these locals by reference, so they must
// outlive exec().
int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrune-shot-session-screen <output folder> <light|dark>\n");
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
    auto empty = app.manager->createSession(folder);
    empty->rename("Draft the onboarding guide");
    auto busy = app.manager->createSession(folder);
    busy->rename("Explain the scrollback folding");
    // Six cards put content above the prompt, so the list has something to scroll back through.
    for (int i = 0; i < 6; ++i) {
        busy->appendNoteCard(
            "Read src/UI/Session/Screen/ScrollbackFolder.cpp",
            "The folder keeps one session's display items current with as little work as it can.");
    }
    auto backend = std::make_shared<ScriptedBackend>();
    QQmlApplicationEngine engine;
    QQuickWindow* window = &showMainWindow(engine, app, [&] {
        // The scripted backend is put into the router before the session is selected, so the
        // prompt submitted later is answered by it.
        app.core->router().configure(backend, nullptr);
        app.model->selectSession(QString::fromStdString(busy->id()));
    });
    const auto screen = [&]() -> SessionScreenModel* {
        auto* item = window->findChild<QQuickItem*>("sessionScreen");
        return item ? item->property("screen").value<SessionScreenModel*>() : nullptr;
    };
    const auto save = [&](const char* name) {
        saveShot(*window, out + "/screen-" + name + "-" + scheme + ".png");
    };
    // The steps, each after the one before has had time to draw.
    std::vector<std::function<void()>> steps{
        [&] { save("cards"); },
        [&] {
            auto* list = window->findChild<QQuickItem*>("scrollbackList");
            // The jump to the top is enclosed in two phaseChanged calls, so the screen model hears
            // of the move as it would of a scroll by the user, and not only of a changed property.
            screen()->phaseChanged(1);
            // A list view may shift originY as its rows change, so 0 is not reliably the top. With
            // an originY of -300 and a top margin of 12, the top is at -312.
            list->setProperty("contentY",
                              list->property("originY").toDouble() - list->property("topMargin").toDouble());
            screen()->phaseChanged(0);
        },
        [&] { save("locked"); },
        [&] { app.model->selectSession(QString::fromStdString(empty->id())); },
        [&] { save("empty"); },
        [&] {
            // The bound session is cleared before a loading id is set, so the loading card has no
            // session detail to compete with.
            app.model->clearSessionDetail();
            screen()->setSessionDetailLoadingId("new");
        },
        [&] { save("loading"); },
    };

    std::shared_ptr<StreamContinuation<SampleEvent>> reply;
    int deltas = 0;
    QTimer feed;
    feed.setInterval(5);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (!reply) {
            // Until the busy session is bound, each tick returns and the next one tries again 5 ms
            // later. Without this check the prompt could go to no session or to the wrong one.
            if (!app.model->boundSession() || app.model->boundSession()->id() != busy->id()) {
                return;
            }
            // The reply is taken from the backend before the prompt is submitted, so the stream is
            // there when the request arrives. A set reply also marks the prompt as sent, which
            // keeps later ticks from submitting it again.
            reply = backend->liveReply();
            app.model->boundSession()->submit("How does the scrollback keep a streaming answer in view?\nAnd "
                                              "what stops it when I scroll away?",
                                              {}, SubmitMode::auto_);
            return;
        }
        if (deltas < 90) {
            // The index runs 0, 1, 2 and then starts over. The 90 pieces make 30 whole paragraphs,
            // and the last one, at 89 % 3 = 2, ends with the blank line.
            reply->yield(SampleEvent::textDelta(paragraph[deltas % paragraph.size()]));
            ++deltas;
            return;
        }
        // The feed stops before the steps begin, so the text stays the same between pictures. The
        // 900 ms let the last pieces reach the screen.
        feed.stop();
        QTimer::singleShot(900, [&] {
            runSteps(steps, [&] {
                reply->finish();
                application.quit();
            });
        });
    });
    feed.start();
    return application.exec();
}
