// The composer's dictation in virtual time over scripted devices, a scripted speech-to-text service
// and a scripted account: its phases and labels, what each backend's words do, the silence watchdog,
// the commit protocol, and the ends that must leave no microphone on and no session of a later
// dictation closed.
#include "AppTestRegistry.hpp"
#include "ScriptedVoiceDevices.hpp"

#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Session/Voice/VoiceCapture.hpp"

#include <QtTest>

#include <limits>
#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;
using Phase = ComposerVoiceCapture::Phase;
using Backend = ComposerVoiceCapture::Backend;

namespace {

// These texts are compared whole with the label the composer would show, so a change of wording in
// the capture has to be made here too.
const QString micDenied = "Microphone denied. Enable it in system settings → Privacy → Microphone.";
const QString unavailable = "Speech recognition is not available on this computer.";
const QString noInput = "No microphone input. Check system settings → Sound → Input.";

// One capture with everything it talks to scripted. `mode` is "zori" (signed in), "signed-out" (a
// token that cannot be had), "demo" (signed in, demo mode on), "local" (no account) or "no-recognizer".
struct Rig {
    // Time moves only when a test advances this clock, so waits of up to a minute cost no real
    // time.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Work posted here stays queued until `pump` runs it, which is how the thread tests tell what
    // was merely posted from what was done.
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    // The devices and the connector write to this one log, so a test can count a call or compare
    // the whole list.
    std::shared_ptr<VoiceDeviceLog> log = std::make_shared<VoiceDeviceLog>();
    std::shared_ptr<ScriptedMicrophone> mic = std::make_shared<ScriptedMicrophone>(log);
    std::shared_ptr<ScriptedRoute> route = std::make_shared<ScriptedRoute>(log);
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>(log);
    std::shared_ptr<ScriptedPermissions> permissions = std::make_shared<ScriptedPermissions>();
    ScriptedConnector connector{log};
    std::shared_ptr<ScriptedAuth> auth = std::make_shared<ScriptedAuth>();
    std::shared_ptr<VoiceCapture> capture;
    // Null until a "connect" step has run, and replaced by the next one. A test that needs an
    // earlier connection keeps its own copy.
    std::shared_ptr<ScriptedConnection> session;
    QString taken;

    explicit Rig(const QString& mode = "zori") {
        VoiceCapture::Environment environment;
        environment.main = main;
        environment.workers = std::make_shared<InlineExecutor>();
        environment.clock = clock;
        environment.devices = {mic, route, recognizer};
        environment.permissions = permissions;
        environment.connect = connector.connector();
        environment.locale = "en-us";
        capture = VoiceCapture::make(std::move(environment));
        auth->refuses = mode == "signed-out";
        recognizer->available = mode != "no-recognizer";
        // "no-recognizer" has no account either, so its start takes the local path and meets the
        // missing recogniser there.
        const bool account = mode == "zori" || mode == "signed-out" || mode == "demo";
        // A null credentials pointer means no account. A test that needs another account or base
        // calls `configure` again before its first step.
        capture->configure(
            {account ? voiceCredentials(auth) : nullptr, "https://api.test/v1", mode == "demo"});
    }

    // Work that runs may post more work, so the queue is drained until a pass finds nothing to
    // run.
    void pump() {
        while (main->runPending() > 0) {
        }
    }
    void advance(std::chrono::milliseconds time) {
        // Half-second steps, so the watchdog's ticks land where they would.
        for (auto left = time; left > 0ms; left -= std::min(left, 500ms)) {
            // 1200 ms becomes steps of 500, 500 and 200. Pumping after each one runs what a timer
            // posted before the clock moves on, so later timers see its effect. A time of zero
            // does nothing.
            clock->advance(std::min(left, 500ms));
            pump();
        }
    }
    // Speaks as the service on the current connection, so a "connect" step must have come first.
    void say(ZoriSttEvent::Kind kind, const QString& text, bool isFinal = false, bool speechFinal = false) {
        session->say({kind, text.toStdString(), isFinal, speechFinal});
        pump();
    }

    // Steps separated by ";", an argument after ":".
    void run(const QString& script) {
        // Tests glue scripts together with ";", and an empty piece between or after steps is
        // skipped.
        for (const QString& raw : script.split(';', Qt::SkipEmptyParts)) {
            // Trimming the step also takes blanks off the end of its argument, while blanks after
            // the ":" stay: "done:  hi \n" hands over "  hi", and "partial:   " an empty text.
            const QString step = raw.trimmed();
            const QString name = step.section(':', 0, 0);
            // Everything after the first ":" belongs to the argument, so it may contain further
            // colons.
            const QString arg = step.section(':', 1);
            using Kind = ZoriSttEvent::Kind;
            using Error = MicrophoneEngine::StartError;
            // Three sorts of step share this chain: what the user does, how the scripted devices
            // and the connector answer, and what the service or the recogniser reports. An unknown
            // name aborts the run, so a misspelt step cannot pass as one that did nothing.
            if (name == "start")
                capture->start();
            else if (name == "toggle")
                capture->toggle();
            else if (name == "finish")
                capture->finish();
            else if (name == "stop")
                capture->stop();
            else if (name == "take")
                taken = capture->stopAndTakeTranscript();
            else if (name == "grant")
                permissions->answer(true);
            else if (name == "deny")
                permissions->answer(false);
            else if (name == "connect")
                session = connector.open();
            else if (name == "refuse")
                connector.refuse();
            else if (name == "mic")
                mic->answer();
            else if (name == "no-input")
                mic->answer(Error::noInputDevice);
            else if (name == "lost")
                mic->onLost();
            else if (name == "rec")
                recognizer->answer();
            else if (name == "rec-fail")
                recognizer->answer(arg.toStdString());
            else if (name == "partial")
                say(Kind::partial, arg);
            else if (name == "final")
                say(Kind::partial, arg, true);
            else if (name == "speech-final")
                say(Kind::partial, arg, true, true);
            else if (name == "done")
                say(Kind::done, arg);
            else if (name == "error")
                say(Kind::error, arg);
            else if (name == "heard")
                recognizer->callbacks.partial(arg.toStdString());
            else if (name == "heard-all")
                recognizer->callbacks.finished(arg.toStdString());
            else if (name == "local-error")
                recognizer->callbacks.failed(arg.toStdString());
            else if (name == "wait")
                advance(std::chrono::milliseconds(arg.toInt()));
            else
                qFatal("unknown step %s", qPrintable(step));
            // What a step posted has run before the next step begins, so a script reads as a
            // strict sequence.
            pump();
        }
    }

    // "-" stands for no label at all, which keeps it apart from a label that is empty.
    QString label() const { return capture->statusLabel().value_or("-"); }
};

// The shortest way to the listening phase with an account. The order matters: the microphone is
// started after the connection opens, so "mic" before "connect" would answer a start not yet made.
const QString zoriListening = "start; grant; connect; mic";
// The local way has the recogniser where the other has the connection: it answers first, and the
// microphone starts after it.
const QString localListening = "start; grant; rec; mic";

} // namespace

class VoiceCaptureTest : public QObject {
    Q_OBJECT

  private slots:
    // Every phase reached from a script, with the label the composer shows, what was committed and
    // whether the microphone is still on.
    void transitions_data() {
        // The label, the committed text and the microphone are read once, after the script's last
        // step. A row about an intermediate phase therefore ends its script there.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("committed");
        QTest::addColumn<bool>("micOn");

        QTest::newRow("a start asks for the microphone") << "zori"
                                                         << "start"
                                                         << "Requesting microphone access…"
                                                         << "" << false;
        QTest::newRow("a refused microphone fails") << "zori"
                                                    << "start; deny" << micDenied << "" << false;
        QTest::newRow("granted with an account: connecting") << "zori"
                                                             << "start; grant"
                                                             << "Connecting Zori voice…"
                                                             << "" << false;
        QTest::newRow("connected and the microphone on: listening")
            << "zori" << zoriListening << "Listening (Zori)…"
            << "" << true;
        // The local path has no label of its own for starting: the request for access stays on
        // show until the microphone runs.
        QTest::newRow("without an account the local recogniser starts at once")
            << "local"
            << "start; grant"
            << "Requesting microphone access…"
            << "" << false;
        QTest::newRow("local listening") << "local" << localListening << "Listening…"
                                         << "" << true;
        QTest::newRow("demo mode listens locally though signed in")
            << "demo" << localListening << "Listening…"
            << "" << true;
        QTest::newRow("no recogniser installed") << "no-recognizer"
                                                 << "start; grant" << unavailable << "" << false;
        QTest::newRow("the recogniser cannot start") << "local"
                                                     << "start; grant; rec-fail:model missing"
                                                     << "model missing"
                                                     << "" << false;
        QTest::newRow("no input device") << "local"
                                         << "start; grant; rec; no-input" << noInput << "" << false;
        // The user is not told of the fallback. The connecting label stays while the local
        // recogniser starts, and the next row shows it giving way to the local listening label.
        QTest::newRow("a refused connection falls back silently, still connecting")
            << "zori"
            << "start; grant; refuse"
            << "Connecting Zori voice…"
            << "" << false;
        QTest::newRow("and listens locally") << "zori"
                                             << "start; grant; refuse; rec; mic"
                                             << "Listening…"
                                             << "" << true;
        // The script has no "connect" or "refuse" step: without a token the start goes from the
        // grant straight to the recogniser.
        QTest::newRow("a token that cannot be had falls back too") << "signed-out"
                                                                   << "start; grant; rec; mic"
                                                                   << "Listening…"
                                                                   << "" << true;
        // The first "no-input" answers the microphone start made for the connection and sends the
        // capture to the local path; the second answers the start made there, and that one is
        // reported.
        QTest::newRow("no input on the Zori path falls back, and fails the same way locally")
            << "zori"
            << "start; grant; connect; no-input; rec; no-input" << noInput << "" << false;
        // The grant arrives after the finish and must not revive the start.
        QTest::newRow("a finish while asking ends the start") << "zori"
                                                              << "start; finish; grant"
                                                              << "-"
                                                              << "" << false;
        QTest::newRow("a finish while connecting ends the start") << "zori"
                                                                  << "start; grant; finish; connect"
                                                                  << "-"
                                                                  << "" << false;
        // While connecting, a toggle ends the start; while the permission is still being asked
        // for, as in the next row, it is ignored.
        QTest::newRow("a toggle while connecting finishes") << "zori"
                                                            << "start; grant; toggle"
                                                            << "-"
                                                            << "" << false;
        QTest::newRow("a toggle while asking changes nothing") << "zori"
                                                               << "start; toggle"
                                                               << "Requesting microphone access…"
                                                               << "" << false;
        QTest::newRow("a service error while connecting fails") << "zori"
                                                                << "start; grant; connect; error:quota"
                                                                << "quota"
                                                                << "" << false;
        // A failure stays on show as the label until something clears it; a finish does, and so
        // does the new start a toggle makes in the next row.
        QTest::newRow("a finish clears a failure") << "zori"
                                                   << "start; deny; finish"
                                                   << "-"
                                                   << "" << false;
        QTest::newRow("a toggle after a failure starts anew") << "zori"
                                                              << "start; deny; toggle"
                                                              << "Requesting microphone access…"
                                                              << "" << false;
        QTest::newRow("a start while listening changes nothing") << "zori" << zoriListening + "; start"
                                                                 << "Listening (Zori)…"
                                                                 << "" << true;
        QTest::newRow("the live text is the label") << "zori" << zoriListening + "; partial:hello"
                                                    << "hello"
                                                    << "" << true;
        // On this path the microphone is still on while the last words are awaited. The local path
        // differs: its finish turns the microphone off at once, as a row further down shows.
        QTest::newRow("a finish while listening waits for the last text")
            << "zori" << zoriListening + "; partial:hello; finish"
            << "Finishing…"
            << "" << true;
        QTest::newRow("speech-final commits") << "zori" << zoriListening + "; speech-final:How are you?"
                                              << "-"
                                              << "How are you?" << false;
        // The text that comes with "done" replaces the live "hel" and is not added to it.
        QTest::newRow("done commits its text") << "zori" << zoriListening + "; partial:hel; done:hello"
                                               << "-"
                                               << "hello" << false;
        QTest::newRow("an empty done commits the live text")
            << "zori" << zoriListening + "; partial:abc ; done:"
            << "-"
            << "abc" << false;
        QTest::newRow("an empty done with nothing heard ends quietly") << "zori" << zoriListening + "; done:"
                                                                       << "-"
                                                                       << "" << false;
        // What was heard outranks the error: with text the capture commits and shows no failure,
        // and without text, as in the next row, the error's message becomes the label.
        QTest::newRow("a service error with text commits it")
            << "zori" << zoriListening + "; partial:so far; error:lost"
            << "-"
            << "so far" << false;
        QTest::newRow("a service error without text fails") << "zori" << zoriListening + "; error:lost"
                                                            << "lost"
                                                            << "" << false;
        QTest::newRow("a stop ends without a commit") << "zori" << zoriListening + "; partial:hello; stop"
                                                      << "-"
                                                      << "" << false;
        QTest::newRow("the local recogniser's words") << "local" << localListening + "; heard:good morning"
                                                      << "good morning"
                                                      << "" << true;
        QTest::newRow("its final text commits")
            << "local" << localListening + "; heard:good; heard-all:good morning"
            << "-"
            << "good morning" << false;
        QTest::newRow("a local finish stops the microphone at once")
            << "local" << localListening + "; heard:good; finish"
            << "Finishing…"
            << "" << false;
        // No "heard-all" follows the finish, so the wait runs out and the live text is committed
        // as it stands; 450 ms is long enough for that.
        QTest::newRow("and commits the live text after the wait")
            << "local" << localListening + "; heard:good; finish; wait:450"
            << "-"
            << "good" << false;
        QTest::newRow("a local failure without text fails")
            << "local" << localListening + "; local-error:decoder broke"
            << "decoder broke"
            << "" << false;
        // Losing the microphone acts like a finish: what had been heard is committed after the
        // same wait.
        QTest::newRow("a lost microphone finishes")
            << "local" << localListening + "; heard:so; lost; wait:450"
            << "-"
            << "so" << false;
    }
    void transitions() {
        QFETCH(QString, mode);
        QFETCH(QString, script);
        QFETCH(QString, label);
        QFETCH(QString, committed);
        QFETCH(bool, micOn);
        Rig rig(mode);
        rig.run(script);
        QCOMPARE(rig.label(), label);
        QCOMPARE(rig.capture->committedText(), committed);
        // The token starts at 0 and goes up by one with a commit. A capture that ended without
        // text leaves it at 0, so the token is what announces a commit.
        QCOMPARE(rig.capture->commitToken(), std::uint64_t(committed.isEmpty() ? 0 : 1));
        QCOMPARE(rig.mic->running, micOn);
    }

    // The Zori start asks the service for the normalised base with the account's token.
    void zoriStartUsesTheAccountsToken() {
        Rig rig;
        // This replaces the configuration the rig began with. The base has blanks around it, a
        // path and a proxy host; the request must carry the plain API host with none of these.
        rig.capture->configure({voiceCredentials(rig.auth), "  https://chat-proxy.vez.ai/v1 ", false});
        rig.run("start; grant");
        QCOMPARE(rig.connector.requests.size(), std::size_t(1));
        QCOMPARE(rig.connector.requests[0].token, std::string("token-1"));
        QCOMPARE(rig.connector.requests[0].apiBase, QString("https://api.vez.ai"));
        QCOMPARE(rig.connector.requests[0].sampleRate, 16000);
        rig.run("connect; mic");
        QCOMPARE(rig.capture->backend(), Backend::zori);
        // The route feeds the open connection itself, so the audio reaches the service that the
        // words come back from.
        QCOMPARE(rig.route->sink, std::static_pointer_cast<SttAudioSink>(rig.session));
    }

    // A browser sign-in's token goes to the speech service of a server of one's own only once the user
    // agreed for its host; until then dictation listens locally and the server is asked nothing.
    void aSignInGoesToAnOwnServerOnlyWithTheUsersAgreement() {
        const QString ownServer = "http://127.0.0.1:8080/v1";
        // A fresh rig for each answer, so the requests counted belong to that answer alone.
        for (const bool agreed : {false, true}) {
            Rig rig;
            rig.auth->browser = BrowserIdentity{"user-1", "me@example.com"};
            auto defaults = std::make_shared<MemoryDefaults>();
            if (agreed) {
                // The agreement is written to the same store the credentials are given below.
                // Without this entry the store is empty, which counts as not agreed.
                SignInDestinations(defaults).answer(ownServer.toStdString(), true);
            }
            rig.capture->configure({voiceCredentials(rig.auth, defaults), ownServer, false});
            if (agreed) {
                rig.run(zoriListening);
                QCOMPARE(rig.connector.requests.size(), std::size_t(1));
                QCOMPARE(rig.connector.requests[0].token, std::string("token-1"));
                QCOMPARE(rig.capture->backend(), Backend::zori);
            } else {
                // The script has no "connect" step because no connection may be asked for; the
                // recogniser answers right after the grant.
                rig.run(localListening);
                QVERIFY(rig.connector.requests.empty());
                QCOMPARE(rig.capture->backend(), Backend::local);
            }
        }
    }

    // Final segments lock; the partial after them shows behind them; blank partials change nothing.
    void liveText_data() {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("label");
        // "hello" is locked by its final and "world" is only live, so the label joins the two with
        // a space.
        QTest::newRow("a final then a partial") << "final:hello; partial:world"
                                                << "hello world";
        // The second final takes the place of the live "world" and is locked behind "hello";
        // otherwise the label would read "hello world world.".
        QTest::newRow("a second final locks both") << "final:hello; partial:world; final:world."
                                                   << "hello world.";
        QTest::newRow("partials replace one another") << "partial:he; partial:hello"
                                                      << "hello";
        // The blanks are trimmed from the step, so the partial arrives empty; it must not wipe out
        // "hello".
        QTest::newRow("a blank partial is nothing") << "partial:hello; partial:   "
                                                    << "hello";
    }
    void liveText() {
        QFETCH(QString, events);
        QFETCH(QString, label);
        Rig rig;
        rig.run(zoriListening + ";" + events);
        QCOMPARE(rig.label(), label);
    }

    // An end of speech commits what was locked before it as well, unless its text repeats it.
    void speechFinalKeepsEarlierSegments_data() {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("committed");
        QTest::newRow("after a final segment") << "final:Hello.; speech-final:How are you?"
                                               << "Hello. How are you?";
        QTest::newRow("after two") << "final:One.; final:Two.; speech-final:Three."
                                   << "One. Two. Three.";
        // The last text already begins with the locked "Hello.", so it is committed alone; joining
        // would give "Hello. Hello. How are you?".
        QTest::newRow("repeating them") << "final:Hello.; speech-final:Hello. How are you?"
                                        << "Hello. How are you?";
        // A partial is not locked, so "Hi" is replaced by the final text and not put in front of
        // it.
        QTest::newRow("alone") << "partial:Hi; speech-final:Hi there"
                               << "Hi there";
    }
    void speechFinalKeepsEarlierSegments() {
        QFETCH(QString, events);
        QFETCH(QString, committed);
        Rig rig;
        rig.run(zoriListening + ";" + events);
        QCOMPARE(rig.capture->committedText(), committed);
        QCOMPARE(rig.capture->phase(), Phase::idle);
    }

    // A finish sends the end of the audio and reads on: the service's last words arrive after it.
    void finishReadsOnToTheLastTranscript_data() {
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("committed");
        // The events start from a locked "hello" and a live "wor". The text of "done" stands for
        // the whole dictation, so both are dropped for it.
        QTest::newRow("done carries the whole text") << "partial:how are you; done:Hello, how are you?"
                                                     << "Hello, how are you?";
        // The late final replaces the live "wor" and joins the locked "hello"; the empty "done"
        // then commits the two together.
        QTest::newRow("a late final and an empty done") << "final:how are you; done:"
                                                        << "hello how are you";
        QTest::newRow("a late speech-final") << "speech-final:how are you"
                                             << "hello how are you";
        // With no further word from the service, the text on show is committed as it is, half a
        // word included.
        QTest::newRow("nothing more for 3 s") << "wait:3000"
                                              << "hello wor";
    }
    void finishReadsOnToTheLastTranscript() {
        QFETCH(QString, after);
        QFETCH(QString, committed);
        Rig rig;
        rig.run(zoriListening + "; final:hello; partial:wor; finish");
        // "stt1" is the first connection in the log. The end of the audio is sent by the finish
        // itself, before any time passes.
        QCOMPARE(rig.log->count("stt1 finishAudio"), 1);
        rig.run("wait:500; " + after);
        QCOMPARE(rig.capture->committedText(), committed);
        QCOMPARE(rig.capture->phase(), Phase::idle);
        QVERIFY(rig.session->closed);
        QVERIFY(!rig.mic->running);
    }
    void finishWaitsNoLongerThanThreeSeconds() {
        Rig rig;
        // 2500 ms is still within the limit. The 500 ms that follow make it 3000, and reaching the
        // limit is enough to commit.
        rig.run(zoriListening + "; partial:hello; finish; wait:2500");
        QCOMPARE(rig.capture->phase(), Phase::stopping);
        rig.run("wait:500");
        QCOMPARE(rig.capture->phase(), Phase::idle);
        QCOMPARE(rig.capture->committedText(), QString("hello"));
        // The dictation is already committed, so a late "done" must change neither the text nor
        // the token; a second commit would put the words into the draft twice.
        rig.run("done:too late");
        QCOMPARE(rig.capture->committedText(), QString("hello"));
        QCOMPARE(rig.capture->commitToken(), std::uint64_t(1));
    }

    // A finish or stop while the local recogniser or the microphone is still starting: the start,
    // when it completes, turns nothing on.
    void endDuringLocalStartKeepsMicrophoneOff_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("script");
        // How often the microphone is started by the script. It is compared with the stops as
        // well, so a start that was made has to be undone.
        QTest::addColumn<int>("micStarts");
        QTest::newRow("stop while the recogniser starts") << "local"
                                                          << "start; grant; stop; rec" << 0;
        QTest::newRow("finish while the recogniser starts") << "local"
                                                            << "start; grant; finish; rec" << 0;
        QTest::newRow("stop while the fallback starts") << "zori"
                                                        << "start; grant; refuse; stop; rec" << 0;
        // Here the start has already been asked for when the stop comes, and the device answers
        // afterwards. The expected count is therefore 1 and not 0.
        QTest::newRow("stop while the microphone starts") << "local"
                                                          << "start; grant; rec; stop; mic" << 1;
        QTest::newRow("finish while the microphone starts") << "local"
                                                            << "start; grant; rec; finish; mic" << 1;
    }
    void endDuringLocalStartKeepsMicrophoneOff() {
        QFETCH(QString, mode);
        QFETCH(QString, script);
        QFETCH(int, micStarts);
        Rig rig(mode);
        rig.run(script);
        QCOMPARE(rig.capture->phase(), Phase::idle);
        // One cancel whether the end comes before or after the recogniser has answered its start;
        // the late answer must not add another.
        QCOMPARE(rig.log->count("recognizer cancel"), 1);
        QCOMPARE(rig.log->count("mic start"), micStarts);
        QCOMPARE(rig.log->count("mic stop"), micStarts);
        QVERIFY(!rig.mic->running);
    }

    // The screen goes while the microphone starts: the engine's start answer holds no reference to the
    // engine or the capture, does nothing on the device's thread, and the late microphone goes off on
    // the GUI thread.
    void aStartAnsweredAfterTheCaptureWentActsOnlyOnTheGuiThread() {
        Rig rig("local");
        // Sections 0 to 2 are "start; grant; rec", which leaves the microphone's start asked for
        // and unanswered.
        rig.run(localListening.section(';', 0, 2));
        QCOMPARE(rig.log->count("mic start"), 1);
        std::weak_ptr<VoiceCapture> gone = rig.capture;
        rig.capture.reset();
        QVERIFY(gone.expired());
        // The rig holds the last reference. If the pending answer kept one too, the device's
        // thread could end up destroying the engine.
        QCOMPARE(rig.mic.use_count(), 1L);
        // Counted after the capture went, so that a stop made by its destruction is not taken for
        // the late one.
        const int stops = rig.log->count("mic stop");
        // A real thread plays the device's part. Joining it before the log is read keeps the two
        // threads from touching the log at the same time.
        std::thread device([&] {
            rig.mic->answer();
            rig.mic->onLost();
        });
        device.join();
        // The answer has come, but no stop may have been made on the device's thread; it waits in
        // the queue for the pump below.
        QCOMPARE(rig.log->count("mic stop"), stops);
        rig.pump();
        QCOMPARE(rig.log->count("mic stop"), stops + 1);
        QVERIFY(!rig.mic->running);

        // The same for the local recogniser's start.
        Rig local("local");
        // Without the "rec" step the recogniser's start is the one left unanswered.
        local.run("start; grant");
        local.capture.reset();
        QCOMPARE(local.recognizer.use_count(), 1L);
        const int cancels = local.log->count("recognizer cancel");
        std::thread recognizerThread([&] { local.recognizer->answer(); });
        recognizerThread.join();
        QCOMPARE(local.log->count("recognizer cancel"), cancels);
        local.pump();
        QCOMPARE(local.log->count("recognizer cancel"), cancels + 1);
    }

    // The screen goes while listening and the audio thread lets go of the microphone's callbacks
    // last: the route they fed (and the recogniser behind it) goes on the GUI thread, not the audio one.
    void theRouteTheMicrophoneFedGoesOnTheGuiThread() {
        Rig rig("local");
        rig.run(localListening);
        QVERIFY(rig.mic->running);
        // A default id belongs to no thread. It would also differ from the audio thread's, so the
        // last check of this test is the one that proves the route went, and went here.
        std::thread::id routeGoneOn;
        rig.route->onGone = [&] { routeGoneOn = std::this_thread::get_id(); };
        std::weak_ptr<ScriptedRoute> route = rig.route;
        // With the rig's own reference and the capture gone, what still holds the route is the
        // microphone's callbacks, and the thread below clears those.
        rig.route.reset();
        rig.capture.reset();
        rig.pump();
        std::thread audio([&] {
            rig.mic->onBuffer = nullptr;
            rig.mic->onLost = nullptr;
        });
        // Read before the join, because a joined thread object no longer has the id.
        const std::thread::id audioThread = audio.get_id();
        audio.join();
        // The release was handed over to the main executor, so the route goes only when that runs.
        rig.pump();
        QVERIFY(route.expired());
        QVERIFY(routeGoneOn != audioThread);
        QCOMPARE(routeGoneOn, std::this_thread::get_id());
    }

    // A connection that opens after the capture was finished or stopped is closed, and no microphone
    // starts for it.
    void lateConnectionIsClosed() {
        Rig rig;
        rig.run("start; grant; stop; connect");
        QVERIFY(rig.session->closed);
        // The stop cancels the attempt still under way. The connection opens all the same, so
        // closing it is a separate duty.
        QCOMPARE(rig.log->count("connect cancel"), 1);
        QCOMPARE(rig.log->count("mic start"), 0);
    }

    // Taking the transcript closes its session gracefully a little later; a dictation begun meanwhile
    // keeps its own session and audio route.
    void gracefulCloseLeavesANewDictationAlone() {
        Rig rig;
        rig.run(zoriListening + "; partial:first");
        // Kept apart because the next "connect" step overwrites `session`.
        const auto first = rig.session;
        rig.run("take");
        QCOMPARE(rig.taken, QString("first"));
        QCOMPARE(rig.log->count("stt1 finishAudio"), 1);
        // The end of the audio has been sent, but the connection stays open for the moment;
        // closing it is left to a timer.
        QVERIFY(!first->closed);
        rig.run(zoriListening);
        const auto second = rig.session;
        // Cleared so that the log holds nothing but what happens during the wait.
        rig.log->calls.clear();
        rig.run("wait:200");
        QVERIFY(first->closed);
        QVERIFY(!second->closed);
        // The whole list is compared, not a count: a stray microphone stop or route change caused
        // by the old close would show up here.
        QCOMPARE(rig.log->calls, QStringList{"stt1 close"});
        QCOMPARE(rig.route->sink, std::static_pointer_cast<SttAudioSink>(second));
        rig.run("partial:second");
        QCOMPARE(rig.label(), QString("second"));
    }

    // The watchdog ends a capture on its half-second ticks once a limit is exceeded: 14 s with nothing
    // heard, 10 s of silence after words, 60 s in all.
    void watchdog_data() {
        QTest::addColumn<QString>("speech");
        QTest::addColumn<int>("stillListeningAt");
        QTest::addColumn<int>("finishedAt");
        // At 14000 ms the limit is reached but not exceeded, so the capture listens on; the tick
        // at 14500 ms ends it.
        QTest::newRow("nothing heard") << "" << 14000 << 14500;
        // The words come at 2000 ms and 10 s of silence take it to 12000; the next tick, at 12500
        // ms, is the first beyond the limit.
        QTest::newRow("silence after words") << "wait:2000; partial:hello" << 12000 << 12500;
        QTest::newRow("speech without end") << "continuous" << 60000 << 60500;
    }
    void watchdog() {
        QFETCH(QString, speech);
        QFETCH(int, stillListeningAt);
        QFETCH(int, finishedAt);
        Rig rig;
        rig.run(zoriListening);
        int elapsed = 0;
        if (speech == "continuous") {
            for (; elapsed < stillListeningAt; elapsed += 1000) {
                // A new partial each second keeps the silence limit from being reached, so only
                // the total can end the capture. The number makes each text differ from the one
                // before.
                rig.run(QStringLiteral("partial:word %1; wait:1000").arg(elapsed));
            }
        } else {
            rig.run(speech);
            // Matches the "wait:2000" in the table's script; the two have to be changed together.
            elapsed = speech.isEmpty() ? 0 : 2000;
        }
        // Covers what the speech left over: 14000 ms, 10000 ms, and nothing for the continuous
        // row, whose loop already ran the full 60000.
        rig.advance(std::chrono::milliseconds(stillListeningAt - elapsed));
        QCOMPARE(rig.capture->phase(), Phase::listening);
        rig.advance(std::chrono::milliseconds(finishedAt - stillListeningAt));
        // The watchdog finishes the capture and does not drop it: it sends the end of the audio
        // and waits for the last words like a finish by hand.
        QCOMPARE(rig.capture->phase(), Phase::stopping);
        QCOMPARE(rig.log->count("stt1 finishAudio"), 1);
    }

    // The commit protocol: the token wraps; a stop leaves text not yet merged; taking the transcript
    // answers it and clears it.
    void commitProtocol() {
        Rig rig;
        // At the largest value the next commit wraps the token to 0. A 0 after this commit is
        // therefore a new value and not a sign that nothing was committed.
        rig.capture->setCommitToken(std::numeric_limits<std::uint64_t>::max());
        // The text reaches the capture with blanks in front and is committed without them.
        rig.run(zoriListening + "; done:  hi \n");
        QCOMPARE(rig.capture->committedText(), QString("hi"));
        QCOMPARE(rig.capture->commitToken(), std::uint64_t(0));

        rig.run("stop");
        QCOMPARE(rig.capture->committedText(), QString("hi"));

        Rig whitespace;
        // A "done" without text counts as empty, so the live "x" is committed in its place.
        whitespace.run(zoriListening + "; partial:x; done:   ");
        QCOMPARE(whitespace.capture->committedText(), QString("x"));
    }
    void stopAndTakeTranscript_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("taken");
        QTest::newRow("the live text") << zoriListening + "; final:hello; partial:there"
                                       << "hello there";
        // Nothing has been heard yet, so the answer is empty, and the capture must still return to
        // idle.
        QTest::newRow("while connecting") << "start; grant"
                                          << "";
        QTest::newRow("locally") << localListening + "; heard:good morning "
                                 << "good morning";
    }
    void stopAndTakeTranscript() {
        QFETCH(QString, script);
        QFETCH(QString, taken);
        // The mode is read off the script: "heard" steps speak through the local recogniser, which
        // a signed-in capture would not have started.
        Rig rig(script.contains("heard") ? "local" : "zori");
        rig.run(script + "; take");
        QCOMPARE(rig.taken, taken);
        QCOMPARE(rig.capture->phase(), Phase::idle);
        // Text that was taken is not committed as well, so the token stays at 0 and the words
        // cannot be merged a second time.
        QCOMPARE(rig.capture->committedText(), QString());
        QCOMPARE(rig.capture->commitToken(), std::uint64_t(0));
        QVERIFY(!rig.mic->running);
    }
    // An unmerged commit is what a send takes when the live text is blank.
    void takeAnswersAnUnmergedCommit() {
        Rig rig;
        rig.run(zoriListening + "; speech-final:done");
        // The speech-final already ended the dictation, so there is no live text left. The commit
        // is handed over and cleared in one go, and a second take would not find it.
        QCOMPARE(rig.capture->stopAndTakeTranscript(), QString("done"));
        QCOMPARE(rig.capture->committedText(), QString());
    }

    // The merge of dictated text into a draft.
    void join_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("addition");
        QTest::addColumn<QString>("joined");
        // The addition loses the blanks around it and gets a single space in front.
        QTest::newRow("a space between") << "Hello"
                                         << "  world "
                                         << "Hello world";
        QTest::newRow("the draft's own space") << "Hello "
                                               << "world"
                                               << "Hello world";
        // A draft that ends in a space or a line break already separates the two, so no space is
        // added.
        QTest::newRow("after a line break") << "Hello\n"
                                            << "world"
                                            << "Hello\nworld";
        QTest::newRow("an empty draft") << ""
                                        << " x "
                                        << "x";
        // Only a draft with no characters is replaced by the addition; one made of blanks keeps
        // them, and they serve as the separator.
        QTest::newRow("a blank draft is not empty") << "  "
                                                    << "x"
                                                    << "  x";
        // Without anything to add the draft comes back as it was, with no space put at its end.
        QTest::newRow("a blank addition") << "Hi"
                                          << "   "
                                          << "Hi";
    }
    void join() {
        QFETCH(QString, draft);
        QFETCH(QString, addition);
        QFETCH(QString, joined);
        QCOMPARE(ComposerVoiceCapture::join(draft, addition), joined);
    }
};

KESTRUNE_APP_TEST_GUILESS_MAIN(tst_voicecapture, VoiceCaptureTest)
#include "tst_voicecapture.moc"
