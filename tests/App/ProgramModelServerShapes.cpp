// The real program under an X server against a loopback model server that strays from the reference
// stream (tests/fixtures/model-servers). Two tool calls sharing index 0, each with an id of its own:
// both run, the next request carries both results, and the window shows both cards. Some text, then
// an error object ({"object":"error",…}) or an "error" field, then [DONE]: the window's cards end as the
// engine's — the answer keeps its text and no longer streams, the server's words show in an error card, no
// "Waiting for reply…" and no running stop button stay. The error turn runs several times, its events close
// together and spread out, with the window drawing between them. With KESTRUNE_SHAPES_SHOTS naming a
// folder, the window is saved there after each turn, for the eye.
#include "AsTheProgram.hpp"
#include "VisibleItems.hpp"

#include "App/AppProgram.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "UI/Session/ScrollbackCards/CardEntry.hpp"
#include "support/ChatStreamReplies.hpp"
#include "support/FakeHttpServer.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// The window's copies of the cards: each drawn card's entry, as its bindings read it.
QList<CardEntry*> drawnCards(QQuickItem* root) {
    QList<CardEntry*> found;
    for (QObject* child : root->children()) {
        if (auto* entry = qobject_cast<CardEntry*>(child)) {
            found.append(entry);
        }
    }
    for (QQuickItem* child : root->childItems()) {
        if (child->isVisible()) {
            found.append(drawnCards(child));
        }
    }
    return found;
}

CardEntry* drawnCard(QQuickItem* root, const std::string& id) {
    for (CardEntry* entry : drawnCards(root)) {
        if (entry->entry().id == id) {
            return entry;
        }
    }
    return nullptr;
}

} // namespace

class ProgramModelServerShapes : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("needs an X server");
        }
        serveModelsFrom(server_.baseUrl(), "model-server-shapes");
        workspace_ = ZoriPaths::fromEnvironment().home() / "Shapes";
        sessionId_ = storedSessionIn("Shapes", "Server shapes", 1, "Stored.");
        std::ofstream(workspace_ / "notes.txt") << "alpha\n";
        std::ofstream(workspace_ / "todo.txt") << "gamma\n";

        QVERIFY(startShown(program_, window_));
        program_->model().selectSession(sessionId_);
        QTRY_VERIFY_WITH_TIMEOUT(program_->model().boundSession() &&
                                     program_->model().boundSession()->id() == sessionId_.toStdString(),
                                 30000);
    }

    void cleanupTestCase() { program_.reset(); }

    void twoCallsSharingAnIndexBothRunAndShow() {
        AppModel& app = program_->model();
        const std::size_t requests = server_.requests().size();
        server_.enqueue("/v1/chat/completions", fixtureReply("model-servers/two_calls_at_one_index.sse"));
        server_.enqueue("/v1/chat/completions", fixtureReply("engine/turn_answer.sse"));
        QVERIFY(sendAndSettle(QStringLiteral("Read the notes and the list")));

        const std::vector<RecordedRequest> sent = server_.requests();
        QCOMPARE(sent.size(), requests + 2);
        for (const char* result : {"call_one", "call_two", "alpha", "gamma"}) {
            QVERIFY2(sent.back().body.find(result) != std::string::npos, result);
        }
        std::vector<Scrollback::Card> calls;
        for (const Scrollback::Card& card : app.boundSession()->cachedSnapshot()->scrollback) {
            if (card->kind == ScrollbackEntryKind::user) {
                calls.clear();
            } else if (card->kind == ScrollbackEntryKind::tool) {
                calls.push_back(card);
            }
        }
        QCOMPARE(calls.size(), 2u);
        QVERIFY(calls[0]->id != calls[1]->id);

        // The finished reads fold into one line, the last of the window; unfolded, each call is a card
        // of its own.
        QTRY_VERIFY_WITH_TIMEOUT(!findItems(window_->contentItem(), QStringLiteral("groupLine")).isEmpty(),
                                 10000);
        QQuickItem* line = findItems(window_->contentItem(), QStringLiteral("groupLine")).last();
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                          line->mapToScene(QPointF(line->width() / 4, line->height() / 2)).toPoint());
        for (const Scrollback::Card& call : calls) {
            QTRY_VERIFY_WITH_TIMEOUT(drawnCard(window_->contentItem(), call->id), 10000);
            const CardEntry* drawn = drawnCard(window_->contentItem(), call->id);
            QCOMPARE(drawn->entry().status, std::optional<std::string>("done"));
            QVERIFY(!drawn->isStreaming());
        }
        // Each card names its file.
        QStringList lines;
        for (const char* part : {"toolHeadline", "toolSummary"}) {
            for (QQuickItem* text : findItems(window_->contentItem(), QLatin1String(part))) {
                lines << text->property("text").toString();
            }
        }
        const QString drawn = lines.join(QStringLiteral(" | "));
        QVERIFY2(drawn.contains(QStringLiteral("notes.txt")) && drawn.contains(QStringLiteral("todo.txt")),
                 qPrintable(drawn));
        shoot(QStringLiteral("two-calls"));
    }

    void anErrorAfterTextEndsTheCardAsTheEngine_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QString>("serverWords");
        QTest::addColumn<int>("eventDelay");
        for (const int delay : {0, 0, 5, 40}) {
            QTest::addRow("error object, events %d ms apart, turn %d", delay, turn_++)
                << "text_then_error_object.sse"
                << "Start of the answer, then the server fails."
                << "The model is overloaded" << delay;
        }
        // llama.cpp's server and its forks: an "error" field, then "[DONE]".
        for (const int delay : {0, 40}) {
            QTest::addRow("error field, events %d ms apart, turn %d", delay, turn_++)
                << "text_then_error_field.sse"
                << "Start of the answer, then the context runs out."
                << "Context size has been exceeded." << delay;
        }
    }

    void anErrorAfterTextEndsTheCardAsTheEngine() {
        QFETCH(QString, fixture);
        QFETCH(QString, answered);
        QFETCH(QString, serverWords);
        QFETCH(int, eventDelay);
        AppModel& app = program_->model();
        server_.enqueue("/v1/chat/completions", fixtureReply("model-servers/" + fixture.toStdString(),
                                                             std::chrono::milliseconds(eventDelay)));
        QVERIFY(sendAndSettle(QStringLiteral("Answer, then fail")));

        const std::vector<Scrollback::Card>& cards = app.boundSession()->cachedSnapshot()->scrollback;
        QVERIFY(cards.size() >= 2);
        const Scrollback::Card& answer = cards[cards.size() - 2];
        const Scrollback::Card& error = cards.back();
        QCOMPARE(answer->kind, ScrollbackEntryKind::assistant);
        QCOMPARE(answer->body, answered.toStdString());
        QCOMPARE(error->kind, ScrollbackEntryKind::error);
        QVERIFY2(error->body.find(serverWords.toStdString()) != std::string::npos, error->body.c_str());

        QTRY_VERIFY_WITH_TIMEOUT(drawnCard(window_->contentItem(), error->id), 10000);
        const CardEntry* drawnAnswer = drawnCard(window_->contentItem(), answer->id);
        QVERIFY(drawnAnswer);
        QVERIFY(drawnAnswer->hasBody());
        QVERIFY(!drawnAnswer->isStreaming());
        QVERIFY(drawnCard(window_->contentItem(), error->id)->body().contains(serverWords));
        QVERIFY(!findItem(window_->contentItem(), QStringLiteral("waiting")));
        QQuickItem* stop = findItem(window_->contentItem(), QStringLiteral("tw.stop"));
        QVERIFY(stop);
        QVERIFY(!stop->isEnabled());
        shoot(QString::fromUtf8(QTest::currentDataTag())
                  .replace(QStringLiteral(", "), QStringLiteral("-"))
                  .replace(' ', '-'));
    }

  private:
    // Sends `prompt`; the engine's turn ends, and the window's copy of every drawn card comes to what
    // the engine holds of it (kind, text, streaming, status), with the stop button off, and stays so.
    bool sendAndSettle(const QString& prompt) {
        AppModel& app = program_->model();
        const std::shared_ptr<SessionActor> session = app.boundSession();
        const auto prompts = [&] {
            return std::ranges::count_if(
                session->cachedSnapshot()->scrollback,
                [](const Scrollback::Card& card) { return card->kind == ScrollbackEntryKind::user; });
        };
        const auto before = prompts();
        if (!app.send(sessionId_, prompt)) {
            return false;
        }
        const auto difference = [&]() -> QString {
            const auto stored = session->cachedSnapshot();
            if (prompts() == before || stored->isRunning) {
                return QStringLiteral("the engine's turn has not ended");
            }
            QQuickItem* stop = findItem(window_->contentItem(), QStringLiteral("tw.stop"));
            if (app.sessionChrome().isRunning || !stop || stop->isEnabled()) {
                return QStringLiteral("the stop button is on");
            }
            for (const CardEntry* drawn : drawnCards(window_->contentItem())) {
                const ScrollbackEntry& shown = drawn->entry();
                const Scrollback::Card card = stored->card(shown.id);
                if (!card || card->kind != shown.kind || card->body != shown.body ||
                    card->isStreaming != drawn->isStreaming() || card->status != shown.status) {
                    return QStringLiteral("the drawn card %1 (%2) streams: %3, status '%4', body '%5'")
                        .arg(QString::fromStdString(shown.id),
                             QString::fromStdString(std::string(rawValue(shown.kind))))
                        .arg(drawn->isStreaming())
                        .arg(QString::fromStdString(shown.status.value_or("")), drawn->body().left(60));
                }
            }
            return {};
        };
        QString last;
        for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
            if ((last = difference()).isEmpty()) {
                // Whatever the program still had queued has run by a later look.
                QTest::qWait(300);
                last = difference();
                break;
            }
            QTest::qWait(20);
        }
        if (!last.isEmpty()) {
            qInfo("%s", qPrintable(last));
        }
        return last.isEmpty();
    }

    void shoot(const QString& name) { shootWhenAsked(*window_, "KESTRUNE_SHAPES_SHOTS", name); }

    FakeHttpServer server_;
    std::filesystem::path workspace_;
    QString sessionId_;
    std::unique_ptr<AppProgram> program_;
    QQuickWindow* window_ = nullptr;
    int turn_ = 0;
};

int main(int argc, char* argv[]) {
    return testkit::runAsTheProgram<ProgramModelServerShapes>(argc, argv);
}

#include "ProgramModelServerShapes.moc"
