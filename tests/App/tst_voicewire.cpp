// The speech-to-text client: the service's address and language from the settings, the decoding of
// its frames, and a whole connection against a fake of the service on 127.0.0.1 over TLS: the
// opening request, the audio frames and their end, the close, the ready wait in virtual time and a
// refused opening.
#include "AppTestRegistry.hpp"
#include "FakeSttServer.hpp"
#include "ScriptedVoiceDevices.hpp"

#include "App/QtMainExecutor.hpp"
#include "Model/Vendor/ClientIdentity.hpp"
#include "Support/Clock.hpp"
#include "Support/Executor.hpp"
#include "UI/Session/Voice/VoiceCapture.hpp"
#include "UI/Session/Voice/ZoriSttSession.hpp"
#include "UI/Session/Voice/ZoriSttURL.hpp"

#include <QUrlQuery>
#include <QtTest>

#include <mutex>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// The full query the client must build for 16000 Hz, interim results on, a 400 ms utterance end
// and the setting "auto" under an English locale. It is compared as text, so the order of the
// parameters counts as well as their values.
const QString query = "?sample_rate=16000&encoding=pcm&interim_results=true&language=en&utterance_end_ms=400";

// Flattens an event into one line, such as "partial 'hi' final=1 speech=1", so that a failed
// comparison prints readable text. The two flags are added for partials alone.
QString describe(const ZoriSttEvent& event) {
    // Indexed by the integer value of the event's kind, so the order must follow the enum's:
    // partial, done, error, ready. A new kind needs its name here too, or the index runs past the
    // array.
    const char* kinds[] = {"partial", "done", "error", "ready"};
    QString text = QString(kinds[int(event.kind)]) + " '" + QString::fromStdString(event.text) + "'";
    if (event.kind == ZoriSttEvent::Kind::partial) {
        text += QString(" final=%1 speech=%2").arg(event.isFinal).arg(event.speechFinal);
    }
    return text;
}

// A connection's outcome and its events, filled from the client's thread.
struct Outcome {
    // Guards the fields below, which the client's thread writes while the test's thread polls.
    // Tests read session and error without it, but only after hasAnswer() has returned true: the
    // write was finished under this same lock.
    std::mutex mutex;
    std::shared_ptr<SttConnection> session;
    std::optional<QString> error;
    // Kept apart from session and error so that a test can tell "no answer yet" from an answer of
    // either sort.
    bool answered = false;
    QStringList events;

    // The callback holds a bare pointer to this Outcome, which must therefore stay alive and in
    // place until the connection has answered or been cancelled.
    SttConnectDone done() {
        return [this](std::shared_ptr<SttConnection> connection, std::optional<ZoriSttError> failure) {
            std::lock_guard lock(mutex);
            session = std::move(connection);
            if (failure) {
                error = failure->text();
            }
            answered = true;
        };
    }
    bool hasAnswer() {
        std::lock_guard lock(mutex);
        return answered;
    }
    // Returns a copy made under the lock, so the caller can compare it while further events
    // arrive.
    QStringList seen() {
        std::lock_guard lock(mutex);
        return events;
    }
    // Call it after a successful answer, since session is null until then and after a failure.
    // Events that came earlier are not lost: the tests consume after the answer and still see
    // "ready ''" first. The lock is taken inside the handler and not around consumeEvents, as the
    // mutex is not recursive and a handler called at once would deadlock.
    void consume() {
        session->consumeEvents([this](const ZoriSttEvent& event) {
            std::lock_guard lock(mutex);
            events << describe(event);
        });
    }
};

// Sends each chunk once the one before it is sent, as the audio route does.
void sendInOrder(SttConnection& session, std::shared_ptr<std::vector<std::string>> chunks, std::size_t next,
                 std::shared_ptr<std::atomic<int>> sent) {
    // The end of the chain: with 40 chunks, the callback of chunk 39 calls this with next = 40.
    if (next == chunks->size()) {
        return;
    }
    // The callback shares ownership of the chunks and the counter but refers to the session, which
    // the caller must keep alive until the last chunk is answered.
    session.sendAudio((*chunks)[next], [&session, chunks, next, sent](bool ok) {
        // A refused chunk ends the chain, so the counter stays short of the number of chunks and
        // the waiting test fails.
        if (ok) {
            ++*sent;
            sendInOrder(session, chunks, next + 1, sent);
        }
    });
}

} // namespace

class VoiceWireTest : public QObject {
    Q_OBJECT

    std::shared_ptr<VirtualClock> clock_;

    // Starts a connection to the fake and returns without waiting; the caller polls the outcome.
    // The token "token-1", the 16000 Hz rate and "auto" are what openingRequest looks for on the
    // server's side.
    Outcome* open(FakeSttServer& server, std::unique_ptr<Outcome>& outcome,
                  std::function<void()>* cancel = nullptr) {
        // Made before connect, because the callback passed there keeps this object's address.
        outcome = std::make_unique<Outcome>();
        // The client gets the virtual clock, so its ready wait moves only when a test advances it,
        // and the fake's own authority for the TLS handshake.
        auto stop = ZoriSttSession::connect({server.base(), "token-1", 16000, "auto"},
                                            {clock_, {server.authority()}}, outcome->done());
        // Tests that never cancel pass no pointer and the handle is dropped, which does not stop
        // the attempt.
        if (cancel != nullptr) {
            *cancel = stop;
        }
        return outcome.get();
    }

  private slots:
    // Fixes the locale that "auto" resolves to, so that the expected "language=en" holds on a
    // machine set to another language.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Runs before each test function and data row, so time advanced in one test does not carry
    // over into the next.
    void init() { clock_ = std::make_shared<VirtualClock>(); }

    // The second column holds the expected address or, for a base that must be refused, the text
    // of the error.
    void address_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("address");
        // A base that already ends in /v1 gains just /stt; the rows with another path gain /v1/stt
        // after it.
        QTest::newRow("spaces and a slash around a /v1 base") << " https://api.test/v1/ \n"
                                                              << "wss://api.test/v1/stt" + query;
        QTest::newRow("no scheme: host and path") << "api.test/base"
                                                  << "wss://api.test/base/v1/stt" + query;
        // The scheme is matched without regard to case, while the path keeps its capital.
        QTest::newRow("a scheme in capitals") << "HTTPS://api.test/Path"
                                              << "wss://api.test/Path/v1/stt" + query;
        QTest::newRow("wss") << "wss://api.test:8443"
                             << "wss://api.test:8443/v1/stt" + query;
        QTest::newRow("empty: the public origin") << ""
                                                  << "wss://api.vez.ai/v1/stt" + query;
        // The host is recognised despite its capitals, and the whole base is replaced by the
        // public origin, not merely its host name.
        QTest::newRow("the chat proxy: the public origin") << "https://Chat-Proxy.vez.ai/v1"
                                                           << "wss://api.vez.ai/v1/stt" + query;
        // Plain schemes are refused and not quietly raised to TLS, so a wrong setting is reported
        // to the user.
        QTest::newRow("plain http") << "http://api.test"
                                    << "Voice requires a TLS endpoint (https:// / wss://).";
        QTest::newRow("plain ws") << "WS://api.test"
                                  << "Voice requires a TLS endpoint (https:// / wss://).";
        // The bracket opens an IPv6 literal that is never closed, so the text cannot be parsed as
        // a URL.
        QTest::newRow("an unclosed address") << "https://[::1/v1"
                                             << "Invalid STT endpoint.";
        QTest::newRow("a space in the host") << "https://api test"
                                             << "Invalid STT endpoint.";
    }
    void address() {
        QFETCH(QString, base);
        QFETCH(QString, address);
        // One comparison serves both sorts of row. An address built where an error was expected
        // fails the first QCOMPARE, and an error where an address was expected fails the second.
        try {
            QCOMPARE(ZoriSttURL::make(base, 16000, "auto", true, 400).toString(), address);
        } catch (const ZoriSttError& error) {
            QCOMPARE(error.text(), address);
        }
    }
    // Uses a rate, language and flag that differ from the shared query, which shows that the
    // arguments are passed through and not fixed in the builder.
    void interimResultsOff() {
        QVERIFY(
            ZoriSttURL::make("api.test", 8000, "fr", false, 400)
                .toString()
                .endsWith(
                    "?sample_rate=8000&encoding=pcm&interim_results=false&language=fr&utterance_end_ms=400"));
    }

    void language_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("code");
        QTest::newRow("auto") << "auto"
                              << "en_US"
                              << "en";
        // The setting is trimmed and compared without case before it counts as "auto"; the code is
        // then the language part of the locale, "de" from de_DE.
        QTest::newRow("auto in capitals and spaces") << " AUTO "
                                                     << "de_DE"
                                                     << "de";
        QTest::newRow("spaces alone") << "   "
                                      << "fr_FR"
                                      << "fr";
        QTest::newRow("empty") << ""
                               << "en_US"
                               << "en";
        // An explicit setting wins over the locale and keeps its region: "EN-us" becomes "en-us",
        // not "en" or "de".
        QTest::newRow("explicit, lower-cased") << "EN-us"
                                               << "de_DE"
                                               << "en-us";
        // Twelve letters go in and the first eight come out.
        QTest::newRow("cut to 8") << "abcdefghijkl"
                                  << "en_US"
                                  << "abcdefgh";
        // The C locale names no language, so the result falls back to "en".
        QTest::newRow("a locale without a language") << "auto"
                                                     << "C"
                                                     << "en";
    }
    void language() {
        QFETCH(QString, setting);
        QFETCH(QString, locale);
        QFETCH(QString, code);
        // languageCode takes no locale argument and reads the default one, so the row's locale has
        // to be installed first.
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(ZoriSttURL::languageCode(setting), code);
        // Puts back the locale from initTestCase; the later openingRequest test expects
        // "language=en".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Expected events are in the form that describe() writes; "ignored" stands for a frame that
    // decodes to nothing.
    void decoding_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("event");
        QTest::newRow("created") << QByteArray(R"({"type":"transcript.created","id":"x"})") << "ready ''";
        QTest::newRow("partial")
            << QByteArray(R"({"type":"transcript.partial","text":"hi","is_final":true,"speech_final":true})")
            << "partial 'hi' final=1 speech=1";
        // Missing fields do not spoil a frame: the text becomes empty and both flags false.
        QTest::newRow("partial without fields")
            << QByteArray(R"({"type":"transcript.partial"})") << "partial '' final=0 speech=0";
        // There is no conversion between JSON types: the string "true" is not a boolean, so the
        // flag stays at its default while the rest of the frame is kept.
        QTest::newRow("is_final as a string is absent")
            << QByteArray(R"({"type":"transcript.partial","text":"a","is_final":"true"})")
            << "partial 'a' final=0 speech=0";
        QTest::newRow("text of another type")
            << QByteArray(R"({"type":"transcript.done","text":5})") << "done ''";
        QTest::newRow("done") << QByteArray(R"({"type":"transcript.done","text":"all of it"})")
                              << "done 'all of it'";
        // An error with no message still gets a text, so the user is not shown an empty one.
        QTest::newRow("error without message") << QByteArray(R"({"type":"error"})") << "error 'STT error'";
        QTest::newRow("error") << QByteArray(R"({"type":"error","message":"quota"})") << "error 'quota'";
        QTest::newRow("unknown type") << QByteArray(R"({"type":"session.updated"})") << "ignored";
        QTest::newRow("type not a string") << QByteArray(R"({"type":1})") << "ignored";
        QTest::newRow("no type") << QByteArray(R"({"text":"x"})") << "ignored";
        // The top level must be an object; an array is dropped even when it holds a valid frame.
        QTest::newRow("an array") << QByteArray(R"([{"type":"error"}])") << "ignored";
        QTest::newRow("not JSON") << QByteArray("transcript.done") << "ignored";
        // The byte 0xff cannot occur in UTF-8. The whole frame is dropped, where a lenient decoder
        // would have put a replacement character in the message.
        QTest::newRow("not UTF-8") << QByteArray("{\"type\":\"error\",\"message\":\"\xff\"}") << "ignored";
    }
    void decoding() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, event);
        const auto decoded = decodeSttFrame(std::string_view(frame.constData(), std::size_t(frame.size())));
        QCOMPARE(decoded ? describe(*decoded) : QString("ignored"), event);
    }

    // The opening request carries the token and the client's identity, and the service's query.
    void openingRequest() {
        FakeSttServer server;
        std::unique_ptr<Outcome> outcome;
        open(server, outcome);
        QTRY_VERIFY(outcome->hasAnswer());
        QVERIFY(!outcome->error);
        // Outcome holds the connection by its interface, so the cast is needed to reach isReady().
        QVERIFY(std::static_pointer_cast<ZoriSttSession>(outcome->session)->isReady());
        QCOMPARE(server.requestUrl.path(), QString("/v1/stt"));
        QCOMPARE("?" + server.requestUrl.query(), query);
        // Gathers the client's own headers in the order they arrived and passes over those of the
        // WebSocket handshake. Comparing the whole list also catches a repeated header, a changed
        // order or an extra x-zori one.
        QList<QPair<QByteArray, QByteArray>> ours;
        for (const auto& header : server.headers) {
            // HTTP header names have no significant case, so they are lowered before matching.
            const QByteArray name = header.first.toLower();
            if (name == "authorization" || name.startsWith("x-zori") || name == "user-agent") {
                ours.append({name, header.second});
            }
        }
        // Built with the client's own functions, as the text depends on the machine's
        // architecture; the check below fixes just its platform part.
        const QByteArray agent = QByteArray::fromStdString(clientUserAgent(clientArch()));
        QVERIFY(agent.contains("(linux; "));
        const QList<QPair<QByteArray, QByteArray>> expected{{"authorization", "Bearer token-1"},
                                                            {"x-zori-client-identifier", "zori-shell"},
                                                            {"user-agent", agent},
                                                            {"x-zori-client-version", "0.2.102"}};
        QCOMPARE(ours, expected);
        outcome->session->close();
    }

    // Chunks go out as binary frames in the order they were sent, then one end of audio; audio after
    // it is refused; the service's done carries the whole transcript and ends the events.
    void audioFramesAndTheirEnd() {
        FakeSttServer server;
        server.transcript = "one two three";
        std::unique_ptr<Outcome> outcome;
        open(server, outcome);
        QTRY_VERIFY(outcome->hasAnswer());
        outcome->consume();
        auto chunks = std::make_shared<std::vector<std::string>>();
        // Chunk i has 2 + 2i bytes of one letter, from 2 bytes to 80. The letters repeat after 26,
        // but the lengths do not: chunks 0 and 26 are both "a", with 2 and 54 bytes. A swapped,
        // lost or merged chunk therefore shows.
        for (int i = 0; i < 40; ++i) {
            chunks->push_back(std::string(std::size_t(2 + i * 2), char('a' + i % 26)));
        }
        auto sent = std::make_shared<std::atomic<int>>(0);
        sendInOrder(*outcome->session, chunks, 0, sent);
        // All chunks must be out before the finish, since audio sent after it is refused.
        QTRY_COMPARE(sent->load(), 40);
        std::atomic<int> finishes = 0;
        // Finishing twice is allowed: both callbacks run, yet the server must receive a single
        // audio.done, as the check on its text frames shows.
        outcome->session->finishAudio([&] { ++finishes; });
        outcome->session->finishAudio([&] { ++finishes; });
        std::optional<bool> late;
        outcome->session->sendAudio("zz", [&](bool ok) { late = ok; });
        // Compared at once and without waiting, so the refusal has to arrive before sendAudio
        // returns. An empty optional would mean that the callback had not run.
        QCOMPARE(late, std::optional<bool>(false));
        QTRY_COMPARE(finishes.load(), 2);
        QTRY_COMPARE(outcome->seen(), QStringList({"ready ''", "done 'one two three'"}));
        QCOMPARE(server.audio.size(), 40);
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(server.audio[i], QByteArray::fromStdString((*chunks)[std::size_t(i)]));
        }
        QCOMPARE(server.texts, QStringList{R"({"type":"audio.done"})"});
        // A partial sent after the done must not reach the handler.
        server.say(R"({"type":"transcript.partial","text":"after"})");
        // An event that should not come cannot be waited for, so the test gives it 100 ms of real
        // time to turn up before counting.
        QTest::qWait(100);
        QCOMPARE(outcome->seen().size(), 2);
        outcome->session->close();
    }

    // Audio before the service is ready is refused; a service error does not end the connection.
    void errorsKeepTheConnection() {
        FakeSttServer server;
        std::unique_ptr<Outcome> outcome;
        open(server, outcome);
        QTRY_VERIFY(outcome->hasAnswer());
        outcome->consume();
        server.say(R"({"type":"error","message":"slow down"})");
        // Sent after the error to show that events still flow. It has no speech_final, hence
        // speech=0 below.
        server.say(R"({"type":"transcript.partial","text":"still here","is_final":true})");
        QTRY_COMPARE(outcome->seen(),
                     QStringList({"ready ''", "error 'slow down'", "partial 'still here' final=1 speech=0"}));
        outcome->session->close();
    }

    void closeGoesAway() {
        FakeSttServer server;
        std::unique_ptr<Outcome> outcome;
        open(server, outcome);
        QTRY_VERIFY(outcome->hasAnswer());
        outcome->session->close();
        // A second close must be harmless.
        outcome->session->close();
        QTRY_VERIFY(server.closed);
        // 1001 is the WebSocket status for an endpoint that is going away.
        QCOMPARE(server.closeCode, 1001);
    }

    // No "transcript.created" within 12 s of virtual time: the socket is closed and the connection
    // fails.
    void readyWaitTimesOut() {
        FakeSttServer server;
        server.sendsCreated = false;
        std::unique_ptr<Outcome> outcome;
        open(server, outcome);
        // The server has seen the opening, but the client may still be a step behind; the short
        // real wait that follows lets it begin its ready wait before the clock moves.
        QTRY_COMPARE(server.openings, 1);
        QTest::qWait(50);
        // Stops one millisecond short of 12 s, and the next advance adds it. Together they fix the
        // limit exactly: no answer at 11999 ms, a failure at 12000 ms.
        clock_->advance(11999ms);
        QTest::qWait(50);
        QVERIFY(!outcome->hasAnswer());
        clock_->advance(1ms);
        QTRY_VERIFY(outcome->hasAnswer());
        QCOMPARE(outcome->error, std::optional<QString>("Timed out waiting for transcript.created"));
        // A failed connection hands over no session, so nothing is left for the caller to close.
        QVERIFY(!outcome->session);
        QTRY_VERIFY(server.closed);
        QCOMPARE(server.closeCode, 1001);
    }

    // A cancelled wait closes the socket and answers nothing.
    void cancelledWaitClosesTheSocket() {
        FakeSttServer server;
        server.sendsCreated = false;
        std::unique_ptr<Outcome> outcome;
        std::function<void()> cancel;
        open(server, outcome, &cancel);
        QTRY_COMPARE(server.openings, 1);
        cancel();
        QTRY_VERIFY(server.closed);
        QCOMPARE(server.closeCode, 1001);
        // Passes the whole ready limit, to show that the cancel removed the timeout too and no
        // late failure is reported.
        clock_->advance(12000ms);
        QTest::qWait(50);
        QVERIFY(!outcome->hasAnswer());
    }

    // A refused opening (401) is a failed connection once the wait ends.
    void refusedOpening() {
        // With true, the fake refuses the opening request, so no WebSocket is ever established.
        FakeSttServer server(true);
        std::unique_ptr<Outcome> outcome;
        open(server, outcome);
        QTRY_COMPARE(server.refusals, 1);
        // The refusal alone gives no answer. The client reports it when the ready wait runs out,
        // with the same message as a silent service.
        QTest::qWait(100);
        QVERIFY(!outcome->hasAnswer());
        clock_->advance(12000ms);
        QTRY_VERIFY(outcome->hasAnswer());
        QCOMPARE(outcome->error, std::optional<QString>("Timed out waiting for transcript.created"));
    }
};

// The capture over the client and the fake service: the last words arrive after the finish and are
// committed; a refused opening falls back to the local recogniser without a word.
class CaptureOverTheWireTest : public QObject {
    Q_OBJECT

    struct Rig {
        // The object the main executor is bound to. Members are destroyed in reverse order, so it
        // outlives the rig's hold on the capture, which is declared last.
        QObject receiver;
        std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
        std::shared_ptr<VoiceDeviceLog> log = std::make_shared<VoiceDeviceLog>();
        std::shared_ptr<ScriptedMicrophone> mic = std::make_shared<ScriptedMicrophone>(log);
        std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>(log);
        std::shared_ptr<ScriptedPermissions> permissions = std::make_shared<ScriptedPermissions>();
        std::shared_ptr<VoiceCapture> capture;

        // Leaves the capture started and allowed to use the microphone, with the connection under
        // way. The microphone and the recogniser are left for each test to answer.
        explicit Rig(FakeSttServer& server) {
            VoiceCapture::Environment environment;
            // Main-thread work goes through Qt, so it needs a running event loop, which the QTRY
            // macros provide while they wait.
            environment.main = std::make_shared<QtMainExecutor>(&receiver);
            environment.workers = std::make_shared<InlineExecutor>();
            environment.clock = clock;
            environment.devices = {mic, std::make_shared<ScriptedRoute>(log), recognizer};
            environment.permissions = permissions;
            // The real client is used here, with the rig's clock, so that a test can end the ready
            // wait by advancing it.
            environment.connect = ZoriSttSession::connector({clock, {server.authority()}});
            environment.locale = "en-us";
            capture = VoiceCapture::make(std::move(environment));
            capture->configure({voiceCredentials(std::make_shared<ScriptedAuth>()), server.base(), false});
            capture->start();
            // Comes after start(), which is what asks for the permission.
            permissions->answer(true);
        }
    };

  private slots:
    void finishCommitsTheServicesWholeTranscript() {
        FakeSttServer server;
        server.transcript = "hello there, how are you";
        Rig rig(server);
        // The connection runs over real sockets, so the microphone's start is awaited and not
        // assumed.
        QTRY_VERIFY(rig.mic->pending != nullptr);
        rig.mic->answer();
        QTRY_COMPARE(rig.capture->phase(), ComposerVoiceCapture::Phase::listening);
        server.say(R"({"type":"transcript.partial","text":"hello there","is_final":true})");
        QTRY_COMPARE(rig.capture->interimText(), QString("hello there"));
        rig.capture->finish();
        // Checked without waiting: the phase changes inside finish(), before the service has
        // answered.
        QCOMPARE(rig.capture->phase(), ComposerVoiceCapture::Phase::stopping);
        // The committed text is the transcript from the service's done, not the shorter "hello
        // there" of the last partial.
        QTRY_COMPARE(rig.capture->committedText(), QString("hello there, how are you"));
        QCOMPARE(server.texts, QStringList{R"({"type":"audio.done"})"});
        QTRY_VERIFY(server.closed);
        QCOMPARE(server.closeCode, 1001);
        QVERIFY(!rig.mic->running);
    }

    void refusedOpeningFallsBackToTheLocalRecognizer() {
        FakeSttServer server(true);
        Rig rig(server);
        QTRY_COMPARE(server.refusals, 1);
        // The refusal is not shown: the label keeps saying that it is connecting until the 12 s
        // are over.
        QCOMPARE(rig.capture->statusLabel(), std::optional<QString>("Connecting Zori voice…"));
        rig.clock->advance(12000ms);
        // In the fallback the recogniser is started first, and the microphone is requested once it
        // has answered.
        QTRY_VERIFY(rig.recognizer->pending != nullptr);
        rig.recognizer->answer();
        QTRY_VERIFY(rig.mic->pending != nullptr);
        rig.mic->answer();
        QTRY_COMPARE(rig.capture->phase(), ComposerVoiceCapture::Phase::listening);
        QCOMPARE(rig.capture->backend(), ComposerVoiceCapture::Backend::local);
        // The label is the plain listening one, so the change of backend can be seen in backend()
        // alone.
        QCOMPARE(rig.capture->statusLabel(), std::optional<QString>("Listening…"));
    }
};

// Socket tests need an event loop but no window, so a core application is enough.
static int runVoiceWireTests(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    VoiceWireTest wire;
    CaptureOverTheWireTest capture;
    // The bitwise or runs both classes even when the first has failures, which a logical or would
    // not, and the result is zero only if both pass.
    return QTest::qExec(&wire, argc, argv) | QTest::qExec(&capture, argc, argv);
}
KESTRUNE_APP_TEST(tst_voicewire, runVoiceWireTests)
#include "tst_voicewire.moc"
