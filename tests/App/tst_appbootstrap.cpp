// Start-up of the app model over a real session manager on a temporary home.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "HarnessPump.hpp"

#include "App/QtMainExecutor.hpp"
#include "App/RowsHandOver.hpp"
#include "Model/Configuration/UserPreferencesStore.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Storage/SessionStore.hpp"
#include "Support/Executor.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/GatedSecretStore.hpp"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <future>
#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// The vendor's service as the base: its sign-in is what these cases are about, and one's own server
// never asks anybody to sign in.
AppHarness::Setup onTheService() {
    AppHarness::Setup setup;
    setup.baseURL = std::string(defaultChatProxyBaseURL);
    return setup;
}

// One's own server at `server` as the configured base, with two workers: start-up's ask of it is held
// while the window goes on.
AppHarness::Setup onOwnServer(const FakeHttpServer& server) {
    AppHarness::Setup setup;
    setup.baseURL = server.baseUrl() + "/v1";
    setup.workers = std::make_shared<ThreadPoolExecutor>(2);
    return setup;
}

// Queues the model list's `reply`, sent once `gate` opens.
void enqueueHeldList(FakeHttpServer& server, FakeReply reply, std::shared_ptr<FakeGate> gate) {
    reply.hold = std::move(gate);
    server.enqueue("/v1/models", reply);
}

AppHarness::Setup withStoredKey() {
    AppHarness::Setup setup;
    setup.services = [](CoreServices& core) { core.auth()->saveAPIKey("sk-test"); };
    return setup;
}

// Start-up over a keyring that answers only once the test opens it, in virtual time.
struct StuckKeyringApp {
    std::shared_ptr<GatedSecretStore> keyring = std::make_shared<GatedSecretStore>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    AppHarness app{setup()};

    AppHarness::Setup setup() {
        AppHarness::Setup setup = onTheService();
        setup.clock = clock;
        setup.coreOptions = [this](CoreServices::Options& options) { options.secrets = keyring; };
        return setup;
    }

    // The start-up's read waits on a worker (here the test's own thread, pumping): its deadline passes
    // on another thread once the read has reached the keyring.
    void startUpPastTheKeyringsDeadline() {
        std::future<void> deadline = std::async(std::launch::async, [this] {
            if (keyring->waitForCalls(1)) {
                clock->advance(BoundedSecretStore::defaultDeadline);
            }
        });
        app.model->bootstrap();
        app.pump();
        deadline.get();
    }

    // Lets the keyring answer and pumps until the model has taken the answer in.
    void answer(const std::optional<std::string>& stored, const std::function<bool()>& settled) {
        if (stored) {
            keyring->MemorySecretStore::store(std::string(AuthService::keychainService),
                                              std::string(AuthService::keychainAccount), *stored);
        }
        keyring->open();
        for (int attempt = 0; attempt < 1000 && !settled(); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            app.pump();
        }
    }
};

} // namespace

class AppBootstrapTest : public QObject {
    Q_OBJECT

  private slots:
    void signedOutOpensTheSignInSheet() {
        AppHarness app(onTheService());
        AppModel& model = *app.model;
        QSignalSpy finished(&model, &AppModel::bootstrapFinished);
        model.bootstrap();
        QVERIFY(!model.isReady()); // nothing waits on the GUI thread
        app.pump();
        QCOMPARE(finished.count(), 1);
        QVERIFY(model.isReady());
        QVERIFY(model.showAuthSheet());
        QCOMPARE(model.statusMessage(), QStringLiteral("Sign in required"));
        QCOMPARE(model.bootstrapError(), QString());
        QCOMPARE(model.cachedBaseURL(), QString::fromUtf8(defaultChatProxyBaseURL));
        QVERIFY(std::filesystem::is_directory(app.core->paths().home() / "sessions"));
        QVERIFY(model.availableModels()->rowCount() > 0); // the catalogue's built-in list, never empty
    }

    // A config.toml line that cannot be read may have named one's own server: the line is named, and
    // no sign-in sheet is put over it.
    void anUnreadConfigLineIsSaidWithoutTheSignInSheet() {
        AppHarness::Setup setup = onTheService();
        setup.configText =
            "[ui]\nyolo = false\n[endpoints]\ncli_chat_proxy_base_url = \"http://127.0.0.1:8080/v1\n";
        AppHarness app(setup);
        app.model->bootstrap();
        app.pump();
        QVERIFY(app.model->isReady());
        QVERIFY(!app.model->showAuthSheet());
        const QString status = app.model->statusMessage();
        QVERIFY2(status.startsWith(QStringLiteral("Cannot read ")) &&
                     status.contains(QStringLiteral("config.toml line 4")),
                 qPrintable(status));
    }

    // An own server that answered in an earlier run needs nobody signed in: no sheet, and the status
    // line names the server. Another base that answered, or none, is asked about as before.
    void anOwnServerThatAnsweredAsksNobodyToSignIn() {
        const struct {
            const char* name;
            std::optional<std::string> answered;
            bool sheet;
            QString status;
        } cases[] = {
            {"this base", "http://127.0.0.1:9/v1", false,
             QStringLiteral("Ready · model server at 127.0.0.1:9")},
            {"another base", "http://127.0.0.1:8/v1", true, QStringLiteral("Sign in required")},
            {"none", std::nullopt, true, QStringLiteral("Sign in required")},
        };
        for (const auto& c : cases) {
            AppHarness::Setup setup = c.sheet ? onTheService() : AppHarness::Setup{};
            setup.defaults = [&](Defaults& defaults) {
                if (c.answered) {
                    defaults.set(std::string(AppModel::answeredModelServerKey), *c.answered);
                }
            };
            AppHarness app(setup);
            app.model->bootstrap();
            app.pump();
            QVERIFY2(app.model->showAuthSheet() == c.sheet, c.name);
            QCOMPARE(app.model->statusMessage(), c.status);
        }
    }

    // A configured own server not known to answer is asked for its list, and nobody is asked to sign in
    // for it: meanwhile the status line says so. A list shows it answers (the server named and
    // remembered for the next start); a failure is said on the status line, and still no sheet shows.
    // Only a refusal for want of credentials brings the sign-in sheet: that server is one to sign in to.
    void aConfiguredOwnServerIsAskedAndNoSignInSheetShows() {
        const struct {
            const char* name;
            FakeReply reply;
            bool answered;
            QString status;
            bool sheet = false;
        } cases[] = {
            {"answers", FakeReply::withBody(200, R"({"data":[{"id":"llama3.2:1b"}]})"), true,
             QStringLiteral("Ready · model server at 127.0.0.1:")},
            {"fails", FakeReply::withBody(503, "starting"), false,
             QStringLiteral(" did not list its models: it answered HTTP 503")},
            {"behind a proxy that is down", FakeReply::withBody(502, "<html>Bad Gateway</html>"), false,
             QStringLiteral(" did not list its models: it answered HTTP 502")},
            {"asks for a key", FakeReply::withBody(401, R"({"error":{"message":"Sign in first"}})"), false,
             QStringLiteral("Sign in required"), true},
            {"forbids", FakeReply::withBody(403, R"({"error":{"message":"Forbidden"}})"), false,
             QStringLiteral("Sign in required"), true},
        };
        for (const auto& c : cases) {
            FakeHttpServer server;
            auto gate = std::make_shared<FakeGate>();
            enqueueHeldList(server, c.reply, gate);
            const AppHarness::Setup setup = onOwnServer(server);
            AppHarness app(setup);
            QSignalSpy finished(app.model.get(), &AppModel::bootstrapFinished);
            app.model->bootstrap();
            QVERIFY2(pumpUntil(app, [&] { return finished.count() == 1; }), c.name);
            QVERIFY2(!app.model->showAuthSheet(), c.name);
            QCOMPARE(app.model->statusMessage(), QStringLiteral("Asking the model server at 127.0.0.1:") +
                                                     QString::number(server.port()) + QStringLiteral("…"));
            gate->release();
            QVERIFY2(pumpUntil(app, [&] { return !app.model->statusMessage().startsWith("Asking"); }),
                     c.name);
            QVERIFY2(app.model->showAuthSheet() == c.sheet, c.name);
            QVERIFY2(app.model->statusMessage().contains(c.status), qPrintable(app.model->statusMessage()));
            QCOMPARE(app.defaults->stringValue(std::string(AppModel::answeredModelServerKey)),
                     c.answered ? std::optional(setup.baseURL) : std::nullopt);
        }
    }

    // The window asks the server again as it becomes active, while start-up's ask is still out: the
    // answer that lands last is the one that decides, so a refusal for want of a key opens the sheet.
    void aSecondAskOfTheServerStillOpensTheSheetWhenItAsksForAKey() {
        FakeHttpServer server;
        const FakeReply refusal = FakeReply::withBody(401, R"({"error":{"message":"Sign in first"}})");
        auto first = std::make_shared<FakeGate>();
        auto second = std::make_shared<FakeGate>();
        for (const auto& gate : {first, second}) {
            enqueueHeldList(server, refusal, gate);
        }
        AppHarness app(onOwnServer(server));
        QSignalSpy finished(app.model.get(), &AppModel::bootstrapFinished);
        app.model->bootstrap();
        QVERIFY(pumpUntil(app, [&] { return finished.count() == 1 && server.requests().size() == 1; }));
        app.model->refreshAvailableModels(true);
        QVERIFY(pumpUntil(app, [&] { return server.requests().size() == 2; }));
        // Start-up's ask is answered first: it is no longer the current one.
        first->release();
        QTest::qWait(200);
        app.pump();
        QVERIFY2(!app.model->showAuthSheet(), "decided before the last ask was answered");
        QVERIFY(app.model->statusMessage().startsWith("Asking the model server at"));
        second->release();
        QVERIFY(pumpUntil(app, [&] { return app.model->showAuthSheet(); }));
        QCOMPARE(app.model->statusMessage(), QStringLiteral("Sign in required"));
    }

    void aStoredKeyIsReady() {
        AppHarness app(withStoredKey());
        app.model->bootstrap();
        app.pump();
        QVERIFY(!app.model->showAuthSheet());
        QVERIFY(app.model->account().isSignedIn);
        QCOMPARE(app.model->statusMessage(), QStringLiteral("Ready"));
    }

    // A keyring that does not answer holds start-up no longer than its deadline: the window opens
    // signed out and says why; the key it finds later signs in and closes the sheet.
    void aStuckKeyringStartsSignedOutAndALateKeySignsIn() {
        StuckKeyringApp stuck;
        AppModel& model = *stuck.app.model;
        stuck.startUpPastTheKeyringsDeadline();
        QVERIFY(model.isReady());
        QVERIFY(model.showAuthSheet());
        QVERIFY(!model.account().isSignedIn);
        QCOMPARE(model.statusMessage(), QStringLiteral("Keyring not answering — sign-in state unknown"));

        stuck.answer("sk-late", [&] { return model.statusMessage() == QStringLiteral("Ready"); });
        QCOMPARE(model.statusMessage(), QStringLiteral("Ready"));
        QVERIFY(model.account().isSignedIn);
        QCOMPARE(model.account().source, QStringLiteral("apiKey"));
        QVERIFY(!model.showAuthSheet());
    }

    void aStuckKeyringThatFindsNoKeyLeavesTheSheetOpen() {
        StuckKeyringApp stuck;
        AppModel& model = *stuck.app.model;
        stuck.startUpPastTheKeyringsDeadline();
        stuck.answer(std::nullopt,
                     [&] { return model.statusMessage() == QStringLiteral("Sign in required"); });
        QCOMPARE(model.statusMessage(), QStringLiteral("Sign in required"));
        QVERIFY(model.showAuthSheet());
        QVERIFY(!model.account().isSignedIn);
    }

    // Demo mode chosen while the keyring is stuck stays chosen when the key comes.
    void aLateKeyLeavesTheDemoAlone() {
        StuckKeyringApp stuck;
        AppModel& model = *stuck.app.model;
        stuck.startUpPastTheKeyringsDeadline();
        model.enterDemoMode();
        stuck.app.pump();
        QVERIFY(model.isDemoMode());
        const QString demoStatus = model.statusMessage();
        stuck.answer("sk-late", [&] { return model.account().isSignedIn; });
        QVERIFY(model.account().isSignedIn);
        QVERIFY(model.isDemoMode());
        QVERIFY(!model.showAuthSheet());
        QCOMPARE(model.statusMessage(), demoStatus);
    }

    void demoModeSkipsTheSheetAndShowsOnlyDemoRows() {
        AppHarness::Setup setup;
        setup.defaults = [](Defaults& defaults) { defaults.set("kestrune.demoMode", true); };
        AppHarness app(setup);
        app.manager->bootstrap();
        const std::string plain = app.manager->createSession(app.home.root().string())->id();
        app.model->bootstrap();
        app.pump();
        QVERIFY(app.model->isDemoMode());
        QVERIFY(!app.model->showAuthSheet());
        QCOMPARE(app.model->statusMessage(), QStringLiteral("Demo mode · screenshot ready"));
        // Start-up rebuilds the showcase; the ordinary session stays out of the list.
        QVERIFY(app.model->rows()->rowCount() > 0);
        for (const DashboardRow& row : app.model->rows()->rows()) {
            QVERIFY(row.id != plain && row.id.starts_with("demo-show-"));
        }
    }

    void aSecondCallOnlyRefreshesTheRows() {
        AppHarness app;
        AppModel& model = *app.model;
        model.bootstrap();
        model.bootstrap(); // while the first waits: rows only
        app.pump();
        model.setShowAuthSheet(false);
        QSignalSpy status(&model, &AppModel::statusMessageChanged);
        QSignalSpy sheet(&model, &AppModel::showAuthSheetChanged);
        QSignalSpy finished(&model, &AppModel::bootstrapFinished);
        QCOMPARE(model.rows()->rowCount(), 0);

        app.manager->createSession(app.home.root().string());
        model.bootstrap();
        app.pump();
        QCOMPARE(model.rows()->rowCount(), 1);
        QCOMPARE(status.count(), 0);
        QCOMPARE(sheet.count(), 0);
        QCOMPARE(finished.count(), 0);
    }

    // The program begins the start-up before its window loads and the window asks for it again: a
    // start-up begun already is neither run again nor turned into a refresh.
    void startingItOnceMoreDoesNothing() {
        AppHarness app;
        AppModel& model = *app.model;
        QSignalSpy finished(&model, &AppModel::bootstrapFinished);
        model.startBootstrap();
        model.startBootstrap();
        app.pump();
        QCOMPARE(finished.count(), 1);
        app.manager->createSession(app.home.root().string());
        model.startBootstrap();
        app.pump();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(model.rows()->rowCount(), 0);
    }

    // The stored rows are read on the workers from the start, not after the start-up's earlier steps
    // came back to the GUI thread: a window loading meanwhile can take them for its first frame.
    void theRowsAreReadBeforeTheGuiThreadsFirstTurn() {
        std::vector<std::size_t> announced;
        AppHarness::Setup setup;
        setup.managerOptions = [&announced](SessionManager::Options& options) {
            options.rowsAnnounced = [&announced](const RowsAnnouncement& announcement) {
                announced.push_back(announcement.rows.size());
            };
        };
        AppHarness app(setup);
        SessionStore store([] { return std::string("zori-4.6"); }, app.core->paths());
        store.createSession(app.home.root().string(), "zori-4.6");
        app.model->startBootstrap();
        app.manualWorkers->runPending();
        QVERIFY(!announced.empty());
        QCOMPARE(announced.back(), std::size_t(1));
        QVERIFY(!app.model->isReady());
        app.pump();
        QVERIFY(app.model->isReady());
    }

    // Announced rows reach the model on the GUI thread, only the latest of them: at its next turn, or
    // at once when asked (as the window's content is about to be built); a hand-over taken early
    // leaves nothing for the turn, which so cannot put older rows back over newer ones.
    void announcedRowsAreHandedOverLatestOnly() {
        AppHarness app;
        AppModel& model = *app.model;
        const auto rowsOf = [](std::initializer_list<const char*> ids) {
            RowsAnnouncement announcement;
            for (const char* id : ids) {
                announcement.rows.push_back(DashboardRow{.id = id, .title = id, .cwd = "/w"});
            }
            return announcement;
        };
        const auto shownIds = [&model] {
            QStringList ids;
            for (const DashboardRow& row : model.rows()->rows()) {
                ids << QString::fromStdString(row.id);
            }
            return ids;
        };
        auto handOver = std::make_shared<RowsHandOver>();
        handOver->attach(&model);
        std::thread([&] {
            handOver->announce(rowsOf({"a", "b"}));
            handOver->announce(rowsOf({"c"}));
        }).join();
        QVERIFY(shownIds().isEmpty());
        handOver->handOver();
        QCOMPARE(shownIds(), QStringList{"c"});
        model.applyRows(rowsOf({"d"}).rows);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(shownIds(), QStringList{"d"});

        handOver->announce(rowsOf({"e"}));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(shownIds(), QStringList{"e"});
        // Once the model is let go, announcements reach nothing.
        handOver->attach(nullptr);
        handOver->announce(rowsOf({"f"}));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(shownIds(), QStringList{"e"});
    }

    void storedPreferencesApplyWithoutBeingSavedAgain() {
        // Equal to the defaults: nothing is assigned.
        {
            AppHarness app;
            UserPreferencesStore::save(app.core->paths(), UserPreferences::defaults());
            QSignalSpy changed(app.model.get(), &AppModel::userPreferencesChanged);
            app.model->bootstrap();
            app.pump();
            QCOMPARE(changed.count(), 0);
        }
        // Different: applied, and the files stay exactly as they were.
        AppHarness app;
        UserPreferences stored(false, true, {"use tabs"});
        UserPreferencesStore::save(app.core->paths(), stored);
        const auto memoryFile = UserPreferencesStore::memoryFileURL(app.core->paths());
        const auto before = std::filesystem::last_write_time(memoryFile);
        QSignalSpy changed(app.model.get(), &AppModel::userPreferencesChanged);
        app.model->bootstrap();
        app.pump();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(app.model->userPreferences().notes, QStringList{"use tabs"});
        QVERIFY(!app.model->userPreferences().noWarnings);
        QVERIFY(std::filesystem::last_write_time(memoryFile) == before);
    }

    // A catalogue server that never answers holds neither the window nor the GUI thread.
    void aSilentCatalogueServerDoesNotHoldStartUp() {
        FakeHttpServer server;
        auto gate = std::make_shared<FakeGate>();
        enqueueHeldList(server, FakeReply::withBody(200, R"({"data":[]})"), gate);

        QObject receiver;
        AppHarness::Setup setup = withStoredKey();
        setup.baseURL = server.baseUrl() + "/v1";
        setup.mainExecutor = std::make_shared<QtMainExecutor>(&receiver);
        setup.workers = std::make_shared<ThreadPoolExecutor>(4);
        AppHarness app(setup);

        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(16);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        QSignalSpy finished(app.model.get(), &AppModel::bootstrapFinished);
        sinceTick.start();
        ticker.start();
        app.model->bootstrap();
        QVERIFY(finished.wait(20000));
        QVERIFY(app.model->isReady());
        QCOMPARE(app.model->statusMessage(), QStringLiteral("Ready"));
        QVERIFY(server.waitForRequests(1, std::chrono::seconds(10)));
        QTest::qWait(100);
        ticker.stop();
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        gate->release();
    }
};

KESTRUNE_APP_TEST_MAIN(tst_appbootstrap, AppBootstrapTest)
#include "tst_appbootstrap.moc"
