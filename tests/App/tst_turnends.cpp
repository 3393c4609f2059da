// Turns ended every way a turn ends (the answer finished, an error object from the server after some
// text, the stream cut off, the user's stop before or after the first text) against a loopback model
// server, in a seeded random order, with the GUI thread busy through the whole turn, eager, or free
// at random moments, and the server's events close together or spread out. After every turn the
// shown session (its list's rows, what each card shows, whether the turn runs and the stop button)
// is the engine's snapshot card for card, and stays so. The workers are real threads: the engine's
// changes and the app's own visits to the session race as they do in the program.
#include "AppTestRegistry.hpp"
#include "ScriptedSessions.hpp"

#include "App/ScrollbackModel.hpp"
#include "App/ShownSessionRules.hpp"
#include "Inference/Http/SamplerClient.hpp"
#include "Inference/InferenceTestSupport.hpp"
#include "support/ChatStreamReplies.hpp"
#include "support/FakeHttpServer.hpp"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// A worker pool that knows when none of its work is queued or running (an app flow's resume is
// posted to the GUI thread from inside its work).
class CountedWorkers : public Executor {
  public:
    void post(std::function<void()> work) override {
        ++outstanding_;
        pool_.post([this, work = std::move(work)] {
            work();
            --outstanding_;
        });
    }
    bool idle() const { return outstanding_ == 0; }

  private:
    std::atomic<int> outstanding_{0};
    ThreadPoolExecutor pool_{2};
};

enum class Ending { finished, errorObject, cutOff, stoppedEarly, stoppedAfterText };
enum class Gui { busyThroughTheTurn, eager, freeAtRandom };

struct Turn {
    Ending ending;
    Gui gui;
    std::chrono::milliseconds eventDelay;
};

const char* nameOf(Ending ending) {
    switch (ending) {
    case Ending::finished:
        return "finished";
    case Ending::errorObject:
        return "error object";
    case Ending::cutOff:
        return "cut off";
    case Ending::stoppedEarly:
        return "stopped before any text";
    case Ending::stoppedAfterText:
        return "stopped after text";
    }
    return "";
}

const char* nameOf(Gui gui) {
    switch (gui) {
    case Gui::busyThroughTheTurn:
        return "GUI busy through the turn";
    case Gui::eager:
        return "GUI eager";
    case Gui::freeAtRandom:
        return "GUI free at random";
    }
    return "";
}

// What the server streams for a turn that ends this way. A stopped turn's stream stays open, a
// comment first so the stop can come before the text.
FakeReply replyFor(const Turn& turn) {
    switch (turn.ending) {
    case Ending::finished:
        return fixtureReply("engine/turn_answer.sse", turn.eventDelay);
    case Ending::errorObject:
        return fixtureReply("model-servers/text_then_error_object.sse", turn.eventDelay);
    case Ending::cutOff:
        return fixtureReply("model-servers/text_cut_off.sse", turn.eventDelay);
    case Ending::stoppedEarly:
    case Ending::stoppedAfterText:
        break;
    }
    FakeReply reply = fixtureReply("model-servers/text_cut_off.sse", std::max(turn.eventDelay, 20ms));
    reply.chunks.insert(reply.chunks.begin(), ": thinking it over\n\n");
    reply.keepOpenWith = ": still here\n\n";
    return reply;
}

QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

// How what the window is given (the shown copy's state, the toolbar's running flag, the shown list's
// rows) differs from the engine's snapshot, the first row that differs only; empty when it does not.
QString differenceFromEngine(AppModel& model, const SessionSnapshot& stored) {
    const SessionSnapshot engine = ShownSessionRules::capped(stored);
    const std::optional<SessionSnapshot>& shown = model.activeSessionSnapshot();
    if (!shown) {
        return QStringLiteral("nothing is shown");
    }
    QStringList differences;
    if (shown->isRunning != engine.isRunning || shown->state != engine.state) {
        differences << QStringLiteral("the shown turn runs: %1, state %2; the engine's: %3, state %4")
                           .arg(shown->isRunning)
                           .arg(int(shown->state))
                           .arg(engine.isRunning)
                           .arg(int(engine.state));
    }
    if (model.sessionChrome().isRunning != engine.isRunning) {
        differences
            << QStringLiteral("the stop button says the turn runs: %1").arg(model.sessionChrome().isRunning);
    }
    const ScrollbackModel& list = *model.activeSession()->scrollback();
    if (list.rowCount() != int(engine.scrollback.size())) {
        differences << QStringLiteral("%1 rows shown, %2 cards in the engine")
                           .arg(list.rowCount())
                           .arg(engine.scrollback.size());
    }
    for (int row = 0; row < std::min(list.rowCount(), int(engine.scrollback.size())); ++row) {
        const ScrollbackEntry& card = *engine.scrollback[std::size_t(row)];
        const QModelIndex at = list.index(row);
        const QString body = list.data(at, ScrollbackModel::BodyRole).toString();
        const bool streaming = list.data(at, ScrollbackModel::IsStreamingRole).toBool();
        const QString status = list.data(at, ScrollbackModel::StatusRole).toString();
        if (list.data(at, ScrollbackModel::IdRole).toString().toStdString() != card.id ||
            body.isEmpty() != card.body.empty() || body.toStdString() != card.body ||
            streaming != card.isStreaming || status != text(card.status)) {
            differences << QStringLiteral("row %1 (%2) shows streaming %3, status '%4', body '%5'; the "
                                          "engine's card: streaming %6, status '%7', body '%8'")
                               .arg(row)
                               .arg(QString::fromStdString(std::string(rawValue(card.kind))))
                               .arg(streaming)
                               .arg(status, body.left(60))
                               .arg(card.isStreaming)
                               .arg(text(card.status), QString::fromStdString(card.body.substr(0, 60)));
            break;
        }
    }
    return differences.join(QStringLiteral("; "));
}

const std::string chat = "/v1/chat/completions";

std::size_t chatRequests(const FakeHttpServer& server) {
    return std::ranges::count_if(server.requests(),
                                 [](const RecordedRequest& request) { return request.path == chat; });
}

struct TurnEndsApp {
    static AppHarness::Setup setup(const FakeHttpServer& server,
                                   const std::shared_ptr<CountedWorkers>& workers) {
        AppHarness::Setup setup;
        setup.baseURL = server.baseUrl() + "/v1";
        setup.workers = workers;
        return setup;
    }

    FakeHttpServer server;
    std::shared_ptr<CountedWorkers> workers = std::make_shared<CountedWorkers>();
    ScriptedSessions sessions{1, setup(server, workers)};
};

} // namespace

class TurnEndsTest : public QObject {
    Q_OBJECT

  private slots:
    void theShownSessionIsTheEnginesAfterEveryTurnEnd() {
        // Read as unsigned: every seed printed, 2^31 and above included, can be given back.
        const quint32 seed = qEnvironmentVariableIsSet("KESTRUNE_TURN_ENDS_SEED")
                                 ? qEnvironmentVariable("KESTRUNE_TURN_ENDS_SEED").toUInt()
                                 : QRandomGenerator::global()->generate();
        qInfo("seed %u (KESTRUNE_TURN_ENDS_SEED repeats it)", seed);
        std::mt19937 random(seed);
        std::vector<Turn> turns;
        for (const Ending ending : {Ending::finished, Ending::errorObject, Ending::cutOff,
                                    Ending::stoppedEarly, Ending::stoppedAfterText}) {
            for (const Gui gui : {Gui::busyThroughTheTurn, Gui::eager, Gui::freeAtRandom}) {
                for (const auto delay : {0ms, 15ms}) {
                    turns.push_back({ending, gui, delay});
                }
            }
        }
        std::shuffle(turns.begin(), turns.end(), random);

        TurnEndsApp fixture;
        ScriptedSessions& sessions = fixture.sessions;
        AppHarness& app = sessions.app;
        app.core->router().configure(std::make_shared<SamplerClient>(std::make_shared<FakeTokens>()));
        AppModel& model = *app.model;
        QVERIFY(sessions.show(0));
        const std::shared_ptr<SessionActor> session = model.boundSession();
        const auto stored = [&] { return session->cachedSnapshot(); };
        // The GUI thread's pending work, run now.
        const auto runGuiThread = [&] { app.manualMain->runPending(); };

        for (std::size_t i = 0; i < turns.size(); ++i) {
            const Turn& turn = turns[i];
            const QString what = QStringLiteral("turn %1 (%2, %3, events %4 ms apart; seed %5)")
                                     .arg(i)
                                     .arg(QLatin1String(nameOf(turn.ending)), QLatin1String(nameOf(turn.gui)))
                                     .arg(turn.eventDelay.count())
                                     .arg(seed);
            const std::string prompt = "Prompt " + std::to_string(i);
            const std::size_t requests = chatRequests(fixture.server);
            fixture.server.enqueue(chat, replyFor(turn));
            QVERIFY2(model.send(sessions.id(0), QString::fromStdString(prompt)), qPrintable(what));

            const bool stops = turn.ending == Ending::stoppedEarly || turn.ending == Ending::stoppedAfterText;
            const auto engineEnded = [&] {
                const auto now = stored();
                return !now->isRunning &&
                       std::ranges::any_of(now->scrollback, [&](const Scrollback::Card& card) {
                           return card->kind == ScrollbackEntryKind::user && card->body == prompt;
                       });
            };
            const auto readyToStop = [&] {
                if (chatRequests(fixture.server) == requests) {
                    return false;
                }
                if (turn.ending == Ending::stoppedEarly) {
                    return true;
                }
                const auto now = stored();
                return !now->scrollback.empty() &&
                       now->scrollback.back()->kind == ScrollbackEntryKind::assistant &&
                       !now->scrollback.back()->body.empty();
            };
            // The GUI thread's pauses draw from a generator of their own, seeded by the seed and the
            // turn: how many they take depends on the machine's speed, and would otherwise shift
            // every later draw.
            std::seed_seq pauseSeed{seed, quint32(i)};
            std::mt19937 pauses(pauseSeed);
            // Waits for `done` on the test's own clock, running the GUI thread as this turn's mode
            // says; false after a minute.
            const auto waitFor = [&](const std::function<bool()>& done) {
                std::uniform_int_distribution<int> pause(0, 15);
                for (auto until = std::chrono::steady_clock::now() + 60s;
                     std::chrono::steady_clock::now() < until;) {
                    if (done()) {
                        return true;
                    }
                    switch (turn.gui) {
                    case Gui::busyThroughTheTurn:
                        std::this_thread::sleep_for(2ms);
                        break;
                    case Gui::eager:
                        runGuiThread();
                        std::this_thread::sleep_for(1ms);
                        break;
                    case Gui::freeAtRandom:
                        std::this_thread::sleep_for(std::chrono::milliseconds(pause(pauses)));
                        if (pause(pauses) % 2 == 0) {
                            runGuiThread();
                        }
                        break;
                    }
                }
                return done();
            };
            if (stops) {
                QVERIFY2(waitFor(readyToStop), qPrintable(what));
                model.cancelTurn();
            }
            QVERIFY2(waitFor(engineEnded),
                     qPrintable(what + QStringLiteral(": the engine's turn did not end")));

            // Once the app has nothing left to do, the window shows the engine's state, and keeps it.
            QString difference;
            const auto settled = [&] {
                app.pump();
                difference = differenceFromEngine(model, *stored());
                return difference.isEmpty() && fixture.workers->idle() && app.manualMain->pendingCount() == 0;
            };
            for (auto until = std::chrono::steady_clock::now() + 20s;
                 !settled() && std::chrono::steady_clock::now() < until;) {
                QTest::qWait(5);
            }
            QVERIFY2(difference.isEmpty(), qPrintable(what + QStringLiteral(": ") + difference));
            for (int look = 0; look < 3; ++look) {
                QTest::qWait(20);
                app.pump();
                difference = differenceFromEngine(model, *stored());
                QVERIFY2(difference.isEmpty(), qPrintable(what + QStringLiteral(", later: ") + difference));
            }
        }
    }
};

KESTRUNE_APP_TEST_MAIN(tst_turnends, TurnEndsTest)
#include "tst_turnends.moc"
