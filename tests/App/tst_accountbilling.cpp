// The account and the credits: the billing refresh and its poll in virtual time, the refresh after
// each session's turns, saving a key, the browser sign-in against a fake identity provider, signing
// out and the usage card.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "HarnessPump.hpp"

#include "Engine/Session/SessionActor.hpp"
#include "Support/Base64.hpp"
#include "Support/Json.hpp"
#include "UI/Sheets/AuthSheetModel.hpp"
#include "support/FakeHttpServer.hpp"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

std::string unsignedToken(const Json& claims) {
    return base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + base64UrlEncode(claims.dump()) + ".c2ln";
}

// A token that outlives every test.
std::string lastingToken() {
    return unsignedToken({{"sub", "user-1"}, {"exp", 4102444800}});
}

std::string authFileKey(const std::string& issuer) {
    return issuer + "::" + std::string(OAuthBrowserLogin::clientId);
}

// The model with the after-turn hook in reach.
class TurnBillingModel : public AppModel {
  public:
    using AppModel::AppModel;
    using AppModel::refreshBillingAfterTurn;
};

enum class Account { signedOut, apiKey, browserSession };

// An app over one fake server that is model API and identity provider at once, in virtual time.
struct AccountApp {
    explicit AccountApp(Account account, std::function<void(AppHarness::Setup&)> adjust = {})
        : app(setup(account, adjust)) {}

    AppHarness::Setup setup(Account account, const std::function<void(AppHarness::Setup&)>& adjust) {
        AppHarness::Setup setup;
        setup.baseURL = server.baseUrl() + "/v1";
        setup.clock = clock;
        setup.signInIssuer = server.baseUrl();
        setup.openUrl = [this](const std::string& url) {
            if (browser) {
                browser(url);
            }
        };
        setup.makeModel = [](AppModel::Services services) {
            return std::make_unique<TurnBillingModel>(services);
        };
        setup.services = [account, issuer = server.baseUrl()](CoreServices& core) {
            // The fake server stands in for the vEZ service, to which a browser sign-in goes.
            core.signInDestinations().answer(issuer, true);
            if (account == Account::apiKey) {
                core.auth()->saveAPIKey("sk-test");
            }
            if (account == Account::browserSession) {
                Json entry = {{"key", lastingToken()}, {"auth_mode", "oidc"}, {"user_id", "user-1"}};
                std::ofstream(core.paths().authFile()) << Json{{authFileKey(issuer), entry}}.dump();
            }
        };
        if (adjust) {
            adjust(setup);
        }
        return setup;
    }

    TurnBillingModel& model() { return static_cast<TurnBillingModel&>(*app.model); }

    // The refreshes the start made are counted apart (`startRefreshes`).
    void startUp() {
        app.model->bootstrap();
        app.pump();
        startRefreshes = requests("/v1/billing");
    }

    // The start opens no sign-in sheet for a server the program cannot tell from one's own, as the
    // fake service is: the user opens it. What the status line said then.
    QString openSignIn() {
        app.model->setShowAuthSheet(true);
        return app.model->statusMessage();
    }

    // Enough successful billing answers for every refresh of a test: $12 prepaid, top-up on.
    void queueBalances(int count = 12) {
        for (int i = 0; i < count; ++i) {
            server.enqueue("/v1/billing",
                           FakeReply::withBody(200, R"({"config": {"prepaidBalance": 1200}})"));
            server.enqueue("/v1/auto-topup-rule",
                           FakeReply::withBody(200, R"({"rule": {"enabled": true, "topupAmount": 2500}})"));
        }
    }

    std::size_t requests(const std::string& path) const {
        std::size_t count = 0;
        for (const RecordedRequest& request : server.requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }
    // The billing refreshes since the start.
    std::size_t billingRefreshes() const { return requests("/v1/billing") - startRefreshes; }

    // Pumps while the sign-in thread works, until `done`.
    bool pumpUntil(const std::function<bool()>& done) { return testkit::pumpUntil(app, done); }

    // The identity provider's side of a sign-in whose id token names `email` (none when empty).
    void scriptIdentityProvider(const std::string& email) {
        server.enqueue(
            "/.well-known/openid-configuration",
            FakeReply::withBody(200, Json{{"authorization_endpoint", server.baseUrl() + "/authorize"},
                                          {"token_endpoint", server.baseUrl() + "/token"}}
                                         .dump()));
        Json identity = {{"sub", "user-9"}};
        if (!email.empty()) {
            identity["email"] = email;
        }
        server.enqueue("/token", FakeReply::withBody(200, Json{{"access_token", lastingToken()},
                                                               {"refresh_token", "refresh-1"},
                                                               {"id_token", unsignedToken(identity)},
                                                               {"expires_in", 3600}}
                                                              .dump()));
    }

    FakeHttpServer server;
    std::size_t startRefreshes = 0;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // What the "browser" does with the authorisation page.
    std::function<void(const std::string&)> browser;
    AppHarness app;
};

// The browser that signs in at once: straight to the loopback redirect with `query`.
void redirect(const std::string& authorizationUrl, const QString& query) {
    const QUrlQuery items(QUrl(QString::fromStdString(authorizationUrl)));
    const QUrl redirectUri(items.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    const QString state = items.queryItemValue("state", QUrl::FullyDecoded);
    const std::string request = "GET /callback?" + QString(query).replace("{state}", state).toStdString() +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(redirectUri.port()));
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
        char answer[1024];
        while (::recv(socket, answer, sizeof answer, 0) > 0) {
        }
    }
    ::close(socket);
}

std::shared_ptr<SessionActor> bindNewSession(AppHarness& app) {
    const std::string workspace = (app.home.root() / "ws").string();
    std::filesystem::create_directories(workspace);
    const std::string id = app.core->sessions().createSession(workspace, "zori-4.6").info.id;
    app.model->bootstrap();
    app.pump();
    app.model->selectSession(QString::fromStdString(id));
    app.pump();
    return app.model->boundSession();
}

} // namespace

class AccountBillingTest : public QObject {
    Q_OBJECT

  private slots:
    // Every refresh replaces the poll: two within a second leave one, 30 s after the second; an
    // account on an API key has no usage figures, which ends the poll.
    void theCreditPollFollowsTheLastRefresh() {
        AccountApp accountApp(Account::browserSession);
        AppHarness& app = accountApp.app;
        accountApp.startUp();
        accountApp.queueBalances();
        app.model->refreshBilling();
        app.pump();
        accountApp.clock->advance(500ms);
        app.model->refreshBilling();
        app.pump();
        QCOMPARE(accountApp.billingRefreshes(), 2u);
        QVERIFY(app.model->creditBalance().present());
        QCOMPARE(app.model->creditBalance().prepaidBalanceCents(), 1200);
        QVERIFY(app.model->autoTopupInfo().enabled());
        QVERIFY(app.model->usageVisible());

        struct Step {
            std::chrono::milliseconds after;
            std::size_t refreshes;
        };
        const Step steps[] = {
            {29500ms, 2},           // 30 s after the first: its poll is gone
            {499ms, 2},   {1ms, 3}, // 30 s after the second
            {29999ms, 3}, {1ms, 4}, // and every 30 s on while the service wants it
        };
        for (const Step& step : steps) {
            accountApp.clock->advance(step.after);
            app.pump();
            QCOMPARE(accountApp.billingRefreshes(), step.refreshes);
        }

        app.model->saveAPIKey(QStringLiteral("sk-new"));
        app.pump();
        QVERIFY(!app.model->usageVisible());
        accountApp.clock->advance(120s);
        app.pump();
        QCOMPARE(accountApp.billingRefreshes(), 4u);
    }

    // Turn numbers count per session from the start: a second session's first turn refreshes too,
    // and a session forgotten (deactivated or deleted) counts afresh.
    // Signed in with the service, also in demo mode, the start refreshes the credits once.
    void theStartRefreshesTheCreditsOnlyWhenSignedIn_data() {
        QTest::addColumn<int>("account");
        QTest::addColumn<bool>("demoMode");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("signed out") << static_cast<int>(Account::signedOut) << false << 0;
        QTest::newRow("api key (no usage figures)") << static_cast<int>(Account::apiKey) << false << 0;
        QTest::newRow("browser session") << static_cast<int>(Account::browserSession) << false << 1;
        QTest::newRow("browser session, demo mode") << static_cast<int>(Account::browserSession) << true << 1;
    }
    void theStartRefreshesTheCreditsOnlyWhenSignedIn() {
        QFETCH(int, account);
        QFETCH(bool, demoMode);
        QFETCH(int, refreshes);
        AccountApp accountApp(static_cast<Account>(account), [demoMode](AppHarness::Setup& setup) {
            setup.defaults = [demoMode](Defaults& defaults) { defaults.set("kestrune.demoMode", demoMode); };
        });
        accountApp.queueBalances();
        accountApp.startUp();
        QCOMPARE(accountApp.startRefreshes, static_cast<std::size_t>(refreshes));
    }

    void theCreditsAreRefreshedOnceForEachTurnOfEachSession() {
        AccountApp accountApp(Account::browserSession);
        accountApp.startUp();
        accountApp.queueBalances();
        struct Step {
            const char* what;
            const char* session;
            std::int64_t epoch;
            std::size_t refreshes;
        };
        const Step steps[] = {
            {"turn 0", "a", 0, 0},
            {"a's first turn", "a", 1, 1},
            {"the same turn again", "a", 1, 1},
            {"b's first turn", "b", 1, 2},
            {"a's second turn", "a", 2, 3},
            {"b's first turn again", "b", 1, 3},
        };
        for (const Step& step : steps) {
            accountApp.model().refreshBillingAfterTurn(step.session, step.epoch);
            accountApp.app.pump();
            QVERIFY2(accountApp.billingRefreshes() == step.refreshes, step.what);
        }
        accountApp.model().forgetSession("a");
        accountApp.model().refreshBillingAfterTurn("a", 1);
        accountApp.app.pump();
        QCOMPARE(accountApp.billingRefreshes(), 4u);
    }

    void turnsRefreshNothingSignedOutOrInDemoMode_data() {
        QTest::addColumn<int>("account");
        QTest::addColumn<bool>("demoMode");
        QTest::newRow("signed out") << static_cast<int>(Account::signedOut) << false;
        QTest::newRow("demo mode") << static_cast<int>(Account::browserSession) << true;
    }

    void turnsRefreshNothingSignedOutOrInDemoMode() {
        QFETCH(int, account);
        QFETCH(bool, demoMode);
        AccountApp accountApp(static_cast<Account>(account), [demoMode](AppHarness::Setup& setup) {
            setup.defaults = [demoMode](Defaults& defaults) { defaults.set("kestrune.demoMode", demoMode); };
        });
        accountApp.startUp();
        accountApp.queueBalances();
        accountApp.model().refreshBillingAfterTurn("a", 1);
        accountApp.app.pump();
        QCOMPARE(accountApp.billingRefreshes(), 0u);
    }

    // Off the on-device provider and back: the credits are cleared, then refreshed only while
    // someone is signed in.
    void aProviderChangeRefreshesBillingOnlyWhenSignedIn_data() {
        QTest::addColumn<int>("account");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("browser session") << static_cast<int>(Account::browserSession) << 2;
        QTest::newRow("signed out") << static_cast<int>(Account::signedOut) << 0;
    }

    void aProviderChangeRefreshesBillingOnlyWhenSignedIn() {
        QFETCH(int, account);
        QFETCH(int, refreshes);
        AccountApp accountApp(static_cast<Account>(account), [](AppHarness::Setup& setup) {
            setup.routerSystem =
                RouterSystem{[] { return true; }, [] { return AppleIntelligenceSupport::available(); }};
        });
        AppHarness& app = accountApp.app;
        accountApp.startUp();
        accountApp.queueBalances();
        app.model->refreshBilling();
        app.pump();
        app.model->selectInferenceProvider(Enums::InferenceProvider::AppleIntelligence);
        app.pump();
        QVERIFY(!app.model->creditBalance().present());
        QVERIFY(!app.model->usageVisible());
        app.model->selectInferenceProvider(Enums::InferenceProvider::Zori);
        app.pump();
        QCOMPARE(accountApp.billingRefreshes(), static_cast<std::size_t>(refreshes));
    }

    void anEmptyKeyKeepsTheSheetOpen() {
        AccountApp accountApp(Account::signedOut);
        AppHarness& app = accountApp.app;
        accountApp.startUp();
        accountApp.openSignIn();
        const std::size_t catalogue = accountApp.requests("/v1/models");
        app.model->saveAPIKey(QStringLiteral("  \n"));
        app.pump();
        QCOMPARE(app.model->statusMessage(), QStringLiteral("API key is empty"));
        QVERIFY(app.model->showAuthSheet());
        QVERIFY(!app.model->account().isSignedIn);
        QCOMPARE(accountApp.requests("/v1/models"), catalogue);

        // A real key: signed in, the sheet closed, and the catalogue fetched at once.
        app.model->saveAPIKey(QStringLiteral(" sk-live "));
        app.pump();
        QCOMPARE(app.model->statusMessage(), QStringLiteral("API key saved"));
        QVERIFY(!app.model->showAuthSheet());
        QVERIFY(app.model->account().isSignedIn);
        QCOMPARE(app.model->account().source, QStringLiteral("apiKey"));
        QCOMPARE(accountApp.requests("/v1/models"), catalogue + 1);
    }

    // A key the keyring refuses still signs in for this run, and the status line says it was not kept.
    void aKeyTheKeyringRefusesIsUsedForThisRun() {
        AccountApp accountApp(Account::signedOut);
        AppHarness& app = accountApp.app;
        accountApp.startUp();
        app.secrets->setFailStores(true);
        app.model->saveAPIKey(QStringLiteral("sk-live"));
        app.pump();
        QCOMPARE(app.model->statusMessage(),
                 QStringLiteral("Could not store the key in the keyring: The keyring refused the item"));
        QVERIFY(!app.model->showAuthSheet());
        QVERIFY(app.model->account().isSignedIn);
        QCOMPARE(app.model->account().source, QStringLiteral("apiKey"));
    }

    void theBrowserSignInSaysWhoSignedIn_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("status");
        QTest::newRow("with an e-mail address") << "ada@example.com"
                                                << "Signed in as ada@example.com";
        QTest::newRow("without") << ""
                                 << "Signed in";
    }

    void theBrowserSignInSaysWhoSignedIn() {
        QFETCH(QString, email);
        QFETCH(QString, status);
        AccountApp accountApp(Account::signedOut);
        AppHarness& app = accountApp.app;
        accountApp.startUp();
        accountApp.scriptIdentityProvider(email.toStdString());
        accountApp.browser = [](const std::string& url) { redirect(url, "code=c&state={state}"); };
        QSignalSpy finished(app.model.get(), &AppModel::signInFinished);
        app.model->signInWithBrowser();
        QVERIFY(accountApp.pumpUntil([&] { return finished.count() == 1; }));
        QCOMPARE(finished.at(0).at(0).toString(), QString());
        QCOMPARE(app.model->statusMessage(), status);
        QVERIFY(!app.model->showAuthSheet());
        QVERIFY(app.model->account().isSignedIn);
    }

    void aRefusedSignInReportsItsErrorAndChangesNothing() {
        AccountApp accountApp(Account::signedOut);
        AppHarness& app = accountApp.app;
        accountApp.startUp();
        const QString status = accountApp.openSignIn();
        accountApp.scriptIdentityProvider("ada@example.com");
        accountApp.browser = [](const std::string& url) { redirect(url, "error=access_denied"); };
        QSignalSpy finished(app.model.get(), &AppModel::signInFinished);
        app.model->signInWithBrowser();
        QVERIFY(accountApp.pumpUntil([&] { return finished.count() == 1; }));
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("Access denied: access_denied"));
        QCOMPARE(app.model->statusMessage(), status);
        QVERIFY(app.model->showAuthSheet());
    }

    // The user cancelled; a success that was already on its way changes nothing.
    void aSignInCancelledThenSucceedingChangesNothing() {
        AccountApp accountApp(Account::signedOut);
        AppHarness& app = accountApp.app;
        accountApp.startUp();
        const QString status = accountApp.openSignIn();
        accountApp.scriptIdentityProvider("ada@example.com");
        accountApp.browser = [](const std::string& url) { redirect(url, "code=c&state={state}"); };
        QSignalSpy finished(app.model.get(), &AppModel::signInFinished);
        app.model->signInWithBrowser();
        // The attempt has ended on its thread and its outcome waits for the GUI thread.
        for (int i = 0; i < 500 && app.manualMain->pendingCount() == 0; ++i) {
            app.manualWorkers->runPending();
            QTest::qWait(10);
        }
        QVERIFY(app.core->auth()->credentials().has_value());
        app.model->cancelSignIn();
        app.pump();
        QCOMPARE(finished.count(), 0);
        QVERIFY(!app.model->account().isSignedIn);
        QCOMPARE(app.model->statusMessage(), status);
        QVERIFY(app.model->showAuthSheet());
    }

    // A sign-in from the settings while the sign-in sheet waits stops the sheet's attempt: the sheet
    // waits no more and says the other one took over, and that one's outcome is not taken for its own.
    void aSignInFromTheSettingsTakesOverTheSheetsAndTheSheetSaysSo() {
        AccountApp accountApp(Account::signedOut);
        AppHarness& app = accountApp.app;
        accountApp.startUp();
        accountApp.scriptIdentityProvider("ada@example.com");
        // The sheet's browser window is left waiting; the settings' one is refused (or the attempt
        // fails before it opens one).
        std::atomic<int> windows = 0;
        accountApp.browser = [&](const std::string& url) {
            if (++windows == 2) {
                redirect(url, "error=access_denied");
            }
        };
        AuthSheetModel sheet;
        sheet.setSystemFacts({false, {}});
        sheet.setApp(app.model.get());
        QSignalSpy sheetDone(&sheet, &AuthSheetModel::finished);
        QSignalSpy finished(app.model.get(), &AppModel::signInFinished);
        sheet.signIn();
        QVERIFY(sheet.isSigningIn());
        QVERIFY(accountApp.pumpUntil([&] { return windows == 1; }));

        app.model->signInWithBrowser();
        QVERIFY(!sheet.isSigningIn());
        const QString tookOver = QStringLiteral(
            "The sign-in started from Settings took over — finish it in the browser window it opened");
        QCOMPARE(sheet.message(), tookOver);
        QVERIFY(accountApp.pumpUntil([&] { return finished.count() == 1; }));
        QVERIFY(!finished.at(0).at(0).toString().isEmpty());
        QCOMPARE(sheet.message(), tookOver);
        QCOMPARE(sheetDone.count(), 0);
        QVERIFY(app.model->showAuthSheet());

        // The sheet's own attempt after a cancel is no takeover.
        windows = 0;
        sheet.signIn();
        sheet.cancelSignIn();
        sheet.signIn();
        QVERIFY(sheet.isSigningIn());
        QVERIFY(sheet.message().isEmpty());
        sheet.cancelSignIn();
    }

    void aFailedSignOutSaysSoAndStillClearsTheCredits() {
        AccountApp accountApp(Account::browserSession);
        AppHarness& app = accountApp.app;
        accountApp.startUp();
        accountApp.queueBalances();
        app.model->refreshBilling();
        app.pump();
        QVERIFY(app.model->creditBalance().present());
        // Another program left auth.json broken: the sign-in record cannot be removed from it.
        std::ofstream(app.core->paths().authFile()) << "{ broken";

        app.model->signOut(true);
        app.pump();
        QCOMPARE(app.model->statusMessage(),
                 QStringLiteral("Sign out failed: The file \"auth.json\" is not valid JSON."));
        QVERIFY(app.model->account().isSignedIn);
        QVERIFY(!app.model->creditBalance().present());
        QVERIFY(!app.model->autoTopupInfo().present());
        QVERIFY(!app.model->usageVisible());
        QVERIFY(app.model->showAuthSheet());
    }

    // The sign-out command opens the sign-in sheet; the settings' sign-out does not.
    void signingOut_data() {
        QTest::addColumn<bool>("openSheet");
        QTest::newRow("from the command") << true;
        QTest::newRow("from the settings") << false;
    }

    void signingOut() {
        QFETCH(bool, openSheet);
        AccountApp accountApp(Account::apiKey);
        AppHarness& app = accountApp.app;
        accountApp.startUp();
        QVERIFY(!app.model->showAuthSheet());
        app.model->signOut(openSheet);
        app.pump();
        QCOMPARE(app.model->statusMessage(), QStringLiteral("Signed out"));
        QVERIFY(!app.model->account().isSignedIn);
        QCOMPARE(app.model->showAuthSheet(), openSheet);
    }

    void theUsageCommandAddsAUsageCard() {
        AccountApp accountApp(Account::apiKey);
        AppHarness& app = accountApp.app;
        accountApp.startUp();
        std::shared_ptr<SessionActor> session = bindNewSession(app);
        QVERIFY(session);
        app.model->addUsageCard(session);
        app.pump();
        QCOMPARE(app.model->statusMessage(), QString());
        const Scrollback::Card& card = app.model->activeSessionSnapshot()->scrollback.back();
        QCOMPARE(card->title, std::string("Usage"));
        QCOMPARE(card->body, "Usage is shown when signed in with a Zori account (browser session).\n"
                             "API keys do not expose the personal coding-credit pool.\n\nManage billing: " +
                                 std::string(BillingService::usagePage));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_accountbilling, AccountBillingTest)
#include "tst_accountbilling.moc"
