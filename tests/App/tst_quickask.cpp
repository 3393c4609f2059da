// Quick Ask: the side chat's questions and answers over the real router and a fake model service,
// and its panel and toolbar button drawn offscreen.
#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/ViewServices.hpp"
#include "AppTestRegistry.hpp"
#include "QuickAskFixture.hpp"
#include "Support/Uuid.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// Runs what the GUI thread was posted and counts it, so a test sees that nothing ran.
class CountingExecutor : public Executor {
  public:
    // Wraps another executor, which still decides where and when the work runs; this class adds
    // the count.
    explicit CountingExecutor(std::shared_ptr<Executor> inner) : inner_(std::move(inner)) {}
    void post(std::function<void()> work) override {
        // The count goes up when the work runs, not when it is posted, so work that is queued and
        // then discarded leaves it unchanged. The closure holds a plain pointer to this executor,
        // which must therefore outlive whatever is still queued.
        inner_->post([this, work = std::move(work)] {
            ++runs;
            work();
        });
    }
    // Atomic, so the count can be read whichever thread the inner executor runs the work on.
    std::atomic<int> runs{0};

  private:
    std::shared_ptr<Executor> inner_;
};

// Builds the three callbacks a session needs: the current config, a stream for a request, and the
// default model. Each one captures core by reference and asks it at call time, so later config
// changes are seen, and core must outlive the session that holds the route.
QuickAskRoute routeThrough(CoreServices& core) {
    return {[&core] { return core.config().config(); },
            [&core](SampleRequest request, InferenceProviderKind provider) {
                return core.router().stream(std::move(request), provider);
            },
            [&core] { return core.config().config().defaultModel; }};
}

// The roles and contents of a request's messages, "role: content".
QStringList sentMessages(const Json& body) {
    // Flattening the messages to strings lets a test compare order, roles and contents in one go.
    // A message that lacks a role or whose content is not a string throws here instead of being
    // skipped.
    QStringList result;
    for (const Json& message : body.at("messages")) {
        result.append(QString::fromStdString(message.at("role").get<std::string>() + ": " +
                                             message.at("content").get<std::string>()));
    }
    return result;
}

// The first line expected in each checked request. The prompt is converted with its explicit size,
// so the conversion does not depend on a terminating null.
const QString systemLine =
    QStringLiteral("system: ") + QString::fromUtf8(quickAskSystemPrompt.data(), quickAskSystemPrompt.size());

} // namespace

// Asking returns before the answer arrives, and the answer comes in through the event loop.
// Immediate effects are therefore checked with QCOMPARE and QVERIFY, later ones with the QTRY_
// macros, which keep running events until the condition holds or time runs out.
class QuickAskTest : public QObject {
    Q_OBJECT

  private slots:
    // --- Sending

    void blankDraftsAreNotSentAndQuestionsAreTrimmed_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("draftAfter");
        // A blank draft stays in the field exactly as typed, whitespace included, and adds no
        // lines to the chat.
        QTest::newRow("spaces and line breaks")
            << QStringLiteral("  \n \t\n") << QStringList{} << QStringLiteral("  \n \t\n");
        // The padded draft is sent as "word" and the field is emptied.
        QTest::newRow("a padded word")
            << QStringLiteral("  word \n") << QStringList{"you: word", "zori: ok"} << QString();
    }
    void blankDraftsAreNotSentAndQuestionsAreTrimmed() {
        QFETCH(QString, draft);
        QFETCH(QStringList, lines);
        QFETCH(QString, draftAfter);
        QuickAskFixture quick;
        // Queued for the blank row too, where it must stay unused; the request count at the end
        // proves that.
        quick.server.enqueue(chatReply({"ok"}));
        quick.session.setDraft(draft);
        // An empty list of expected lines marks the blank row, so canSend() must be false there
        // and true for the padded word.
        QCOMPARE(quick.session.canSend(), !lines.isEmpty());
        quick.session.send();
        // Checked without running events: the field is emptied, or left alone, inside send()
        // itself.
        QCOMPARE(quick.session.draft(), draftAfter);
        QTRY_COMPARE(quick.lines(), lines);
        QTRY_VERIFY(!quick.session.isStreaming());
        QCOMPARE(quick.server.requests().size(), lines.isEmpty() ? 0u : 1u);
    }

    // The answer grows delta by delta; the request is a tool-less chat with the fixed prompt, the
    // configured sampling and at most 2048 tokens, under a "quick-ask-" id of its own.
    void anAnswerStreamsIntoItsPlaceholder_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("maxTokens");
        // The token limit is the smaller of the configured value and 2048, so 8192 is cut to 2048
        // while 1000 passes unchanged below.
        QTest::newRow("8192 configured") << QStringLiteral("max_completion_tokens = 8192\n") << 2048;
        QTest::newRow("1000 configured")
            << QStringLiteral("max_completion_tokens = 1000\ntemperature = 0.3\n") << 1000;
    }
    void anAnswerStreamsIntoItsPlaceholder() {
        QFETCH(QString, config);
        QFETCH(int, maxTokens);
        QuickAskFixture quick({true, config.toStdString(), {}});
        quick.server.enqueue(chatReply({"Hello, ", "world", "."}));
        // The spy must exist before the question is asked, or it would miss the change to
        // streaming.
        QSignalSpy streaming(&quick.session, &QuickAskSession::isStreamingChanged);
        quick.ask(QStringLiteral("hi"));
        QVERIFY(quick.session.isStreaming());
        // A reference to the session's own list, not a copy, so the checks after the wait see the
        // finished answer in the same element.
        const auto& messages = quick.session.messages()->messages();
        // The question and its still empty answer are both in the list as soon as ask() returns.
        QCOMPARE(messages.size(), 2u);
        QVERIFY(messages[1].isStreaming);
        QTRY_COMPARE(quick.lines(), (QStringList{"you: hi", "zori: Hello, world."}));
        QTRY_VERIFY(!quick.session.isStreaming());
        // One change when the answer starts and one when it ends; the three deltas in between do
        // not signal.
        QCOMPARE(streaming.count(), 2);
        QVERIFY(!messages[1].isStreaming);
        for (const QuickAskMessage& message : messages) {
            QVERIFY(isUuid(message.id.toStdString()));
            // Upper-casing leaves the id as it is, so its hex letters are already capitals.
            QCOMPARE(message.id, message.id.toUpper());
        }
        QVERIFY(messages[0].id != messages[1].id);

        const Json body = quick.body(0);
        // The sampling values are compared with the loaded config rather than with literals, so
        // the row that sets no temperature checks the default and the other one checks 0.3.
        const ZoriConfig configured = quick.app.core->config().config();
        QCOMPARE(sentMessages(body), (QStringList{systemLine, "user: hi"}));
        QCOMPARE(body.at("max_completion_tokens").get<int>(), maxTokens);
        QCOMPARE(body.at("temperature").get<double>(), configured.temperature);
        QCOMPARE(body.at("top_p").get<double>(), configured.topP);
        QVERIFY(!body.contains("tools"));
        QVERIFY(!body.contains("reasoning_effort"));
        const RecordedRequest request = quick.server.requests().at(0);
        QCOMPARE(request.path, std::string("/v1/chat/completions"));
        const std::string sessionId = request.header("x-zori-session-id").value_or("");
        // Checked before the id is cut: "quick-ask-" is 10 characters, and substr(10) would throw
        // on a shorter string. What follows the prefix must be a UUID in capitals.
        QVERIFY(sessionId.starts_with("quick-ask-"));
        QVERIFY(isUuid(sessionId.substr(10)));
        QCOMPARE(QString::fromStdString(sessionId.substr(10)),
                 QString::fromStdString(sessionId.substr(10)).toUpper());
        // Both headers carry the same id, so a question counts as a conversation of its own.
        QCOMPARE(request.header("x-zori-conv-id"), sessionId);
    }

    // The whole side chat goes with every question, except answers that never got text; each
    // question has its own id.
    void laterQuestionsCarryTheConversation() {
        QuickAskFixture quick;
        // The first question fails without any text, which sets up a user message with no answer
        // to follow it.
        quick.server.enqueue(FakeReply::withBody(500, "down"));
        quick.server.enqueue(chatReply({"Paris"}));
        quick.server.enqueue(chatReply({"Berlin"}));
        quick.ask(QStringLiteral("one"));
        QTRY_VERIFY(!quick.session.isStreaming());
        quick.ask(QStringLiteral("capital of France?"));
        QTRY_VERIFY(!quick.session.isStreaming());
        quick.ask(QStringLiteral("and Germany?"));
        QTRY_VERIFY(!quick.session.isStreaming());
        // Skips the first two lines, the failed question and its error, whose wording is not the
        // subject here.
        QCOMPARE(quick.lines().mid(2), (QStringList{"you: capital of France?", "zori: Paris",
                                                    "you: and Germany?", "zori: Berlin"}));
        // A question that got no answer goes with the next one, so user and assistant take turns.
        QCOMPARE(sentMessages(quick.body(1)), (QStringList{systemLine, "user: one\n\ncapital of France?"}));
        // By the third request the joined questions stay one user message, and the answer "Paris"
        // sits between them and the new question. The failed answer appears nowhere.
        QCOMPARE(sentMessages(quick.body(2)), (QStringList{systemLine, "user: one\n\ncapital of France?",
                                                           "assistant: Paris", "user: and Germany?"}));
        // A set drops repeats, so three entries for three requests, the failed one included, mean
        // that no id was used twice.
        std::set<std::string> ids;
        for (const RecordedRequest& request : quick.server.requests()) {
            ids.insert(request.header("x-zori-session-id").value_or(""));
        }
        QCOMPARE(ids.size(), 3u);
    }

    void reasoningAndToolCallsNeverShow() {
        QuickAskFixture quick;
        // A server-sent event stream, each event closed by a blank line: reasoning first, then the
        // text "Yes", then a tool call, then the finish reason with usage, and last the [DONE]
        // marker.
        const std::string body =
            "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"hmm\"}}]}\n\n"
            "data: {\"choices\":[{\"delta\":{\"content\":\"Yes\"}}]}\n\n"
            "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"c1\",\"function\":"
            "{\"name\":\"shell\",\"arguments\":\"{}\"}}]}}]}\n\n"
            "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":3,"
            "\"completion_tokens\":1}}\n\n"
            "data: [DONE]\n\n";
        quick.server.enqueue(FakeReply::withBody(200, body, {{"Content-Type", "text/event-stream"}}));
        quick.ask(QStringLiteral("ok?"));
        QTRY_VERIFY(!quick.session.isStreaming());
        // Of the three kinds of delta only the content reaches the chat, and the tool call neither
        // adds a line nor turns the answer into an error.
        QCOMPARE(quick.lines(), (QStringList{"you: ok?", "zori: Yes"}));
    }

    // --- Failures: the error under the answer, the text received so far kept.

    void aRefusalShowsItsText_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // Signed out, the test's own server is asked without a key; its refusal names what it wants. Its
        // gateway error names it and quotes its words.
        QTest::newRow("signed out") << false << 401 << QStringLiteral("asks for an API key");
        // The words in parentheses are the body the fake server sends with the status, quoted back
        // inside the message.
        QTest::newRow("server error")
            << true << 502 << QStringLiteral("could not answer (bad gateway). Try again in a moment.]");
    }
    void aRefusalShowsItsText() {
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QString, expected);
        QuickAskFixture quick({signedIn, "", {}});
        if (status != 0) {
            quick.server.enqueue(FakeReply::withBody(status, "bad gateway"));
        }
        quick.ask(QStringLiteral("hi"));
        QTRY_VERIFY(!quick.session.isStreaming());
        // value(1) is the answer's line. It yields an empty string when there is no such line, so
        // a missing answer fails the check instead of reading out of range.
        QVERIFY2(quick.lines().value(1).contains(expected), qPrintable(quick.lines().value(1)));
        if (status == 502) {
            // The two spaces after "zori:" come from an empty answer text followed by the
            // bracketed error. The match stops before the port number, which the test does not
            // fix.
            QVERIFY2(quick.lines().value(1).startsWith(
                         QStringLiteral("zori:  [HTTP 502: The server at http://127.0.0.1:")),
                     qPrintable(quick.lines().value(1)));
        }
        QVERIFY(!quick.session.messages()->messages().back().isStreaming);
    }

    void aReplyCutMidStreamKeepsItsText() {
        QuickAskFixture quick;
        // The first chunk is a complete event and must be kept. The second breaks off inside a
        // JSON key, so it never becomes an event, and the stream ends without a finish reason or
        // [DONE].
        const std::string start = "data: {\"choices\":[{\"delta\":{\"content\":\"Half an \"}}]}\n\n";
        quick.server.enqueue(FakeReply::streamed({start, "data: {\"choices\":[{\"delta\":{\"cont"},
                                                 {{"Content-Type", "text/event-stream"}}));
        quick.ask(QStringLiteral("hi"));
        QTRY_VERIFY(!quick.session.isStreaming());
        const QuickAskMessage answer = quick.session.messages()->messages().back();
        // The trailing space is kept too: text already received is not trimmed when the stream
        // fails.
        QCOMPARE(answer.text, QStringLiteral("Half an "));
        // The error is held apart from the text, and it must be both present and not empty.
        QVERIFY(answer.error && !answer.error->isEmpty());
        QVERIFY(!answer.isStreaming);
    }

    // The on-device provider is refused on this system: the router's own refusal text shows.
    void aProviderThatCannotServeShowsTheRoutersText() {
        QuickAskSetup setup;
        // Two hooks prepare the app before the session exists: one makes the router's system check
        // report that an on-device model is supported, the other stores the on-device provider as
        // the user's choice.
        setup.harness = [](AppHarness::Setup& harness) {
            harness.coreOptions = [](CoreServices::Options& options) {
                options.routerSystem.supportsOnDeviceModel = [] { return true; };
            };
            harness.defaults = [](Defaults& defaults) {
                defaults.set("kestrune.inferenceProvider", std::string("appleIntelligence"));
            };
        };
        QuickAskFixture quick(setup);
        // Makes sure the stored choice was read. With another provider selected, the question
        // would go to the fake server and the test would check something else.
        QCOMPARE(quick.app.model->inferenceProvider(), Enums::InferenceProvider::AppleIntelligence);
        quick.ask(QStringLiteral("hi"));
        QTRY_VERIFY(!quick.session.isStreaming());
        const QuickAskMessage answer = quick.session.messages()->messages().back();
        QVERIFY(answer.text.isEmpty());
        QVERIFY2(answer.error && !answer.error->isEmpty(), qPrintable(quick.lines().join('|')));
        // The refusal happens before any HTTP request is made, so the server has seen nothing.
        QVERIFY(quick.server.requests().empty());
    }

    // --- Stopping

    void stoppingKeepsTextOrNotesCancelled_data() {
        QTest::addColumn<bool>("textFirst");
        QTest::addColumn<QString>("answer");
        // With no text to keep, the note takes its place; once some text has arrived, as in the
        // next row, the text stands alone without a note.
        QTest::newRow("before any text") << false << QStringLiteral("zori:  [Cancelled]");
        QTest::newRow("after some text") << true << QStringLiteral("zori: Some");
    }
    void stoppingKeepsTextOrNotesCancelled() {
        QFETCH(bool, textFirst);
        QFETCH(QString, answer);
        QuickAskFixture quick;
        // The last argument keeps the reply open after its text, so the answer goes on streaming
        // until the client stops it.
        quick.server.enqueue(
            chatReply(textFirst ? std::vector<std::string>{"Some"} : std::vector<std::string>{}, true));
        quick.ask(QStringLiteral("hi"));
        // Without text there is nothing in the chat to wait for, so the request's arrival shows
        // that the exchange is under way before it is stopped.
        QVERIFY(quick.server.waitForRequests(1, 5s));
        if (textFirst) {
            QTRY_COMPARE(quick.lines().value(1), answer);
        }
        quick.session.stop();
        // stop() takes effect before it returns: streaming is off and the line is final without
        // any event having run.
        QVERIFY(!quick.session.isStreaming());
        QCOMPARE(quick.lines().value(1), answer);
        // Stopping must also close the connection, not just hide the rest of the answer.
        QVERIFY(quick.server.waitForDisconnect(5s));
        // Runs events for a while, so that a late end of the stream gets its chance to change the
        // line; the checks after it show that it did not.
        QTest::qWait(100);
        QCOMPARE(quick.lines().value(1), answer);
        QVERIFY(!quick.session.messages()->messages().back().isStreaming);
    }

    // Send while streaming is the stop control: the draft waits in the field.
    void sendingWhileStreamingStops() {
        QuickAskFixture quick;
        quick.server.enqueue(chatReply({"Some"}, true));
        quick.ask(QStringLiteral("hi"));
        QTRY_COMPARE(quick.lines().value(1), QStringLiteral("zori: Some"));
        // This send is taken as a stop, so "next" is neither added to the chat nor sent, and the
        // draft is not cleared.
        quick.ask(QStringLiteral("next"));
        QVERIFY(!quick.session.isStreaming());
        QCOMPARE(quick.session.draft(), QStringLiteral("next"));
        QCOMPARE(quick.lines(), (QStringList{"you: hi", "zori: Some"}));
        QVERIFY(quick.server.waitForDisconnect(5s));
        QCOMPARE(quick.server.requests().size(), 1u);
    }

    // A stopped answer that ends after the next question started leaves that question streaming, with
    // its stop control: a further send stops it rather than starting a second stream.
    void aStoppedAnswerEndingLateLeavesTheNewOneStreaming() {
        QuickAskFixture quick;
        // Both replies stay open, so neither answer ends by itself and any change of the streaming
        // state comes from the session.
        quick.server.enqueue(chatReply({"old"}, true));
        quick.server.enqueue(chatReply({"new"}, true));
        quick.ask(QStringLiteral("first"));
        QTRY_COMPARE(quick.lines().value(1), QStringLiteral("zori: old"));
        quick.session.stop();
        // No event runs in between: the stopped answer's end is still to come.
        quick.ask(QStringLiteral("second"));
        QVERIFY(quick.session.isStreaming());
        QTRY_COMPARE(quick.lines().value(3), QStringLiteral("zori: new"));
        // The first connection closes while the second answer is streaming. The wait after it lets
        // the stopped answer's end be handled before the state is checked again.
        QVERIFY(quick.server.waitForDisconnect(5s));
        QTest::qWait(200);
        QVERIFY(quick.session.isStreaming());
        QVERIFY(quick.session.messages()->messages().back().isStreaming);
        QCOMPARE(quick.lines(), (QStringList{"you: first", "zori: old", "you: second", "zori: new"}));

        // If the late end had cleared the streaming state, this would start a third request.
        // Instead it stops the second answer, and the count stays at two.
        quick.ask(QStringLiteral("third"));
        QVERIFY(!quick.session.isStreaming());
        QTest::qWait(200);
        QCOMPARE(quick.server.requests().size(), 2u);
        QCOMPARE(quick.session.draft(), QStringLiteral("third"));
    }

    // Text still on its way for a cleared answer is dropped; the next question starts afresh.
    void clearingMidStreamDropsWhatStillArrives() {
        QuickAskFixture quick;
        // Four chunks 300 ms apart leave time to clear the chat after "a" has shown and before the
        // reply is complete.
        FakeReply slow = chatReply({"a", "b", "c", "d"});
        slow.chunkDelay = 300ms;
        quick.server.enqueue(slow);
        quick.server.enqueue(chatReply({"fresh"}));
        quick.ask(QStringLiteral("hi"));
        QTRY_COMPARE(quick.lines().value(1), QStringLiteral("zori: a"));
        quick.session.setDraft(QStringLiteral("draft"));
        // Clearing removes the messages, the draft and the streaming state together, before it
        // returns.
        quick.session.clear();
        QCOMPARE(quick.session.messages()->count(), 0);
        QCOMPARE(quick.session.draft(), QString());
        QVERIFY(!quick.session.isStreaming());
        QTest::qWait(200);
        QCOMPARE(quick.session.messages()->count(), 0);
        quick.ask(QStringLiteral("again"));
        QTRY_COMPARE(quick.lines(), (QStringList{"you: again", "zori: fresh"}));
        // The request carries the new question alone: neither "hi" nor the partial answer to it
        // survived the clearing.
        QCOMPARE(sentMessages(quick.body(1)), (QStringList{systemLine, "user: again"}));
    }

    // The owner going away mid-answer stops the answer's thread; nothing it posted runs afterwards.
    void aSessionDestroyedMidStreamPostsNothing() {
        QuickAskFixture quick;
        quick.server.enqueue(chatReply({"Some"}, true));
        // Built by hand instead of using the fixture's own session, because the test has to
        // destroy it in the middle of an answer.
        auto session = std::make_unique<QuickAskSession>();
        // The test keeps its own share of the executor, so the count can still be read once the
        // session is gone.
        auto main = std::make_shared<CountingExecutor>(std::make_shared<QtMainExecutor>(session.get()));
        // The session needs its route, executor and workers before it can send. The route refers
        // to the fixture's core, which outlives this session.
        session->setEnvironment({routeThrough(*quick.app.core), main, quick.app.manualWorkers});
        session->setApp(quick.app.model.get());
        session->setDraft(QStringLiteral("hi"));
        session->send();
        // Waits until text has really come through the executor, so the session is destroyed with
        // a live stream and not before one started.
        QTRY_VERIFY(main->runs > 0 && session->messages()->messages().back().text == QStringLiteral("Some"));
        session.reset();
        // Read after the destruction, so work that ran during it is already counted and anything
        // beyond this number ran too late.
        const int runs = main->runs;
        QVERIFY(quick.server.waitForDisconnect(5s));
        QTest::qWait(200);
        // Events and the fixture's own pending work both get a chance to run before the count is
        // compared.
        quick.app.pump();
        QCOMPARE(main->runs.load(), runs);
    }

    // --- The model asked

    void questionsGoToTheShownModel_data() {
        QTest::addColumn<QString>("sessionModel");
        QTest::addColumn<QStringList>("choices"); // "id|title|default"
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<QString>("title");
        // The session's model wins over the entry marked as default.
        QTest::newRow("the session's model, listed")
            << "zori-3" << QStringList{"zori-4|Zori 4|1", "zori-3|Zori 3|0"} << "zori-3"
            << "Zori 3";
        // A model missing from the list has no title there, so its id is shown instead.
        QTest::newRow("the session's model, unlisted")
            << "zori-x" << QStringList{"zori-4|Zori 4|1"} << "zori-x"
            << "zori-x";
        // The default mark decides, not the position: the second entry is chosen.
        QTest::newRow("no session: the list's default")
            << "" << QStringList{"zori-3|Zori 3|0", "zori-4|Zori 4|1"} << "zori-4"
            << "Zori 4";
        QTest::newRow("no session, no default: the first")
            << "" << QStringList{"zori-3|Zori 3|0", "zori-4|Zori 4|0"} << "zori-3"
            << "Zori 3";
        // The empty id and title are placeholders, replaced in the test by the config's default
        // model, which is not known when the rows are built.
        QTest::newRow("no session, no list: a new session's model") << "" << QStringList{} << ""
                                                                    << "";
    }
    void questionsGoToTheShownModel() {
        QFETCH(QString, sessionModel);
        QFETCH(QStringList, choices);
        QFETCH(QString, modelId);
        QFETCH(QString, title);
        // The test's server lists nothing, so it is sent only the model config.toml names: naming the
        // model each case expects, a question sent to another is refused and sends nothing.
        QuickAskSetup setup;
        // The row without an id gets a name of its own here, so the config still names a model for
        // it to fall back on.
        setup.namedModel = modelId.isEmpty() ? "zori-named" : modelId.toStdString();
        QuickAskFixture quick(setup);
        std::vector<ModelChoice> list;
        for (const QString& choice : choices) {
            // "zori-4|Zori 4|1" splits into id, title and default mark, where "1" means default.
            const QStringList parts = choice.split('|');
            list.push_back({parts[0].toStdString(), parts[1].toStdString(), "", parts[2] == "1", {}, {}});
        }
        quick.app.model->availableModels()->apply(list);
        // An empty model means no open session, so no snapshot is set in those rows.
        if (!sessionModel.isEmpty()) {
            SessionSnapshot snapshot;
            snapshot.summary.info.id = "s1";
            snapshot.model = sessionModel.toStdString();
            quick.app.model->setActiveSessionSnapshot(snapshot);
        }
        const QString newSessionsModel =
            QString::fromStdString(quick.app.core->config().config().defaultModel);
        if (modelId.isEmpty()) {
            // Id and title become the same string, because the list is empty and offers no title.
            modelId = title = newSessionsModel;
        }
        // The session may pick up the new list and snapshot a little later, so this waits; the
        // title and subtitle are read once the id is right.
        QTRY_COMPARE(quick.session.modelId(), modelId);
        QCOMPARE(quick.session.modelTitle(), title);
        QCOMPARE(quick.session.subtitle(), QStringLiteral("Side chat · ") + title);
        quick.server.enqueue(chatReply({"ok"}));
        quick.ask(QStringLiteral("hi"));
        QTRY_VERIFY(!quick.session.isStreaming());
        // The model shown must also be the one named in the request, not just in the panel.
        QCOMPARE(QString::fromStdString(quick.body(0).at("model").get<std::string>()), modelId);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_quickask, QuickAskTest)
#include "tst_quickask.moc"
