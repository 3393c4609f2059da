// The credits sheet through its view model: the usage figures for ordinary and odd percentages, the
// details rows, the amounts, and the reload against a fake billing server (the usage, empty, loading
// and account cards, the warning, the last error and "Manage billing…"), then the sheet's keys.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "HarnessPump.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "Support/Base64.hpp"
#include "Support/Json.hpp"
#include "UI/Sheets/CreditsUsageModel.hpp"
#include "support/FakeHttpServer.hpp"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <limits>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Checks the credits view model at three levels. Its static helpers are called directly with
// hand-made balances; a model bound to a whole app then reloads from queued server replies; last,
// the QML sheet is shown in a window and driven by keys. In the reload tests the replies are
// queued first, `reload()` starts the work, and pumping the app lets it finish, so the state in
// between can be inspected. Each of these tests builds its own app and server, so no sign-in or
// queued reply carries over.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// The one 64-bit value whose magnitude does not fit the type, which makes it the hard case for
// amounts shown without a sign.
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Flattens the rows to strings so that a whole list fits in one comparison: a row becomes
// "Used=42%", a heading "# Plan", and every other kind "---".
QStringList rowTexts(const QVariantList& rows) {
    QStringList texts;
    for (const QVariant& row : rows) {
        const QVariantMap map = row.toMap();
        const QString kind = map.value("kind").toString();
        texts << (kind == "row"       ? map.value("label").toString() + "=" + map.value("value").toString()
                  : kind == "heading" ? "# " + map.value("label").toString()
                                      : QStringLiteral("---"));
    }
    return texts;
}

enum class Account { signedOut, apiKey, browserSession };

// An app whose model API and identity provider are one fake server, signed in as asked.
struct CreditsApp {
    // `setup()` runs while `app` is being initialised and already asks `server` for its URL, so it
    // may use no member declared after `server`.
    explicit CreditsApp(Account account, bool realThreads = false) : app(setup(account, realThreads)) {}

    AppHarness::Setup setup(Account account, bool realThreads) {
        AppHarness::Setup setup;
        setup.baseURL = server.baseUrl() + "/v1";
        setup.signInIssuer = server.baseUrl();
        if (realThreads) {
            // With threads of their own, the workers can wait for a held reply while the test
            // thread goes on checking the sheet.
            setup.workers = std::make_shared<ThreadPoolExecutor>(2);
        }
        // Captures the account and the issuer by value, because the callback is handed on in the
        // returned setup and must not refer to locals of this function.
        setup.services = [account, issuer = server.baseUrl()](CoreServices& core) {
            // The fake server stands in for the vEZ service, to which a browser sign-in goes.
            core.signInDestinations().answer(issuer, true);
            core.config().reload(); // the API base, as start-up reads it
            if (account == Account::apiKey) {
                core.auth()->saveAPIKey("sk-test");
            }
            if (account == Account::browserSession) {
                // Builds a token in the three-part JWT form, with header and claims in base64url.
                // The `exp` claim lies far in the future, so the sign-in does not count as
                // expired.
                const std::string token = base64UrlEncode(R"({"alg":"none"})") + "." +
                                          base64UrlEncode(R"({"sub":"user-1","exp":4102444800})") + ".c2ln";
                const Json entry = {{"key", token}, {"auth_mode", "oidc"}, {"email", "ada@example.com"}};
                // The entry is filed under issuer and client id joined by "::". The stream is a
                // temporary, so the file is flushed and closed at the end of this statement,
                // before `load()` below reads it.
                std::ofstream(core.paths().authFile())
                    << Json{{issuer + "::" + std::string(OAuthBrowserLogin::clientId), entry}}.dump();
                core.auth()->load();
            }
        };
        return setup;
    }

    // Queues one reply for each of the two endpoints, enough for a single reload. The gate holds
    // back only the billing reply; the top-up rule is answered at once.
    void queueBilling(const std::string& billing, const std::string& rule,
                      std::shared_ptr<FakeGate> hold = {}) {
        FakeReply reply = FakeReply::withBody(200, billing);
        reply.hold = std::move(hold);
        server.enqueue("/v1/billing", reply);
        server.enqueue("/v1/auto-topup-rule", FakeReply::withBody(200, rule));
    }

    // Must stay above `app`: members are initialised in declaration order, and the app's setup
    // needs the server's URL. Destruction runs the other way, so the server also outlives the app.
    FakeHttpServer server;
    AppHarness app;
};

} // namespace

class CreditsUsageTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function. The expected time text is formatted with the
    // default locale, so it is fixed here and does not depend on the machine.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The percentage, its colour and the bar, for ordinary and odd figures: nothing stops the sheet.
    void theUsageFiguresForEveryPercentage() {
        struct Case {
            double percent;
            QString text, tone;
            std::optional<double> fraction;
        };
        // The text drops decimals (79.9 gives "79%") and stops at the 64-bit limits for infinite
        // or huge figures. The tone turns orange at 80 and red at 100. The bar's fraction is kept
        // within 0 to 1, so 150 gives 1.0 and -5 gives 0.0, and only a figure that is not a number
        // has no fraction at all.
        const Case cases[] = {
            {79.9, "79%", "secondary", 0.799},
            {80, "80%", "orange", 0.8},
            {100, "100%", "red", 1.0},
            {150, "150%", "red", 1.0},
            {0.2, "0%", "secondary", 0.002},
            {0, "0%", "secondary", 0.0},
            {-5, "-5%", "secondary", 0.0},
            {notANumber, "—", "secondary", std::nullopt},
            {infinity, "9223372036854775807%", "red", 1.0},
            {-infinity, "-9223372036854775808%", "secondary", 0.0},
            {1e30, "9223372036854775807%", "red", 1.0},
            {-1e30, "-9223372036854775808%", "secondary", 0.0},
        };
        for (const Case& c : cases) {
            const QByteArray name = QByteArray::number(c.percent);
            CreditBalance balance;
            balance.usagePct = c.percent;
            QVERIFY2(CreditsUsageModel::integerPercent(c.percent) == c.text, name);
            QVERIFY2(CreditsUsageModel::usageToneOf(balance) == c.tone, name);
            const std::optional<double> fraction = CreditsUsageModel::usageFraction(c.percent);
            // Comparing presence first makes the dereference of `c.fraction` below valid, since a
            // mismatch ends the test here.
            QVERIFY2(fraction.has_value() == c.fraction.has_value(), name);
            if (fraction) {
                QVERIFY2(std::abs(*fraction - *c.fraction) < 1e-9, name);
            }
        }
        // Whole dollars lose their decimals, other amounts keep two, and the sign is dropped: -250
        // cents reads "$2.50".
        QCOMPARE(CreditsUsageModel::centsText(1000), QStringLiteral("$10"));
        QCOMPARE(CreditsUsageModel::centsText(1050), QStringLiteral("$10.50"));
        QCOMPARE(CreditsUsageModel::centsText(-250), QStringLiteral("$2.50"));
        // The magnitude would be 9223372036854775808 cents, one more than the type holds, so the
        // text shows the largest value instead and ends in .07, not .08.
        QCOMPARE(CreditsUsageModel::centsText(int64Min), QStringLiteral("$92233720368547758.07"));
    }

    void theDetailsRowsFollowTheBalance() {
        CreditBalance full;
        full.usagePct = 42.9;
        // Differs from the usage only after the decimal point, so both rows read 42%: the
        // effective row is shown even when its text matches the one above.
        full.effectiveUsagePct = 42.1;
        full.periodEndDisplay = "March 1, 00:00";
        full.prepaidBalanceCents = -250;
        full.payAsYouGo = true;
        full.onDemandUsedCents = 1050;
        full.onDemandCapCents = int64Min;
        full.subscriptionTier = "Pro";
        full.isUnifiedBillingUser = true;
        full.fetchedAt = Date(std::chrono::milliseconds(0));
        // Converts the epoch to local time in the same locale as the rows, so the expectation
        // holds in any time zone.
        const QString time =
            QLocale().toString(QDateTime::fromMSecsSinceEpoch(0).time(), QLocale::ShortFormat);
        const AutoTopupInfo rule{true, 2500, 10000};
        QCOMPARE(
            rowTexts(CreditsUsageModel::detailRowsOf(full, rule)),
            QStringList({"# Plan allowance", "Used=42%", "Effective (incl. on-demand)=42%",
                         "Next reset=March 1, 00:00", "---", "# Prepaid credits", "Balance=$2.50",
                         "Auto top-up=$25", "Max monthly top-up=$100", "---", "# Pay-as-you-go",
                         "On-demand=$10.50 of $92233720368547758.07", "---", "# Plan", "Subscription=Pro",
                         "Billing model=Unified credits pool", "Last updated=" + time}));

        // The sparse counterpart: no effective or reset row, no prepaid section for a zero
        // balance, and unset on-demand amounts shown as $0. An empty tier also drops the "Plan"
        // heading, so the billing model follows the on-demand row directly.
        CreditBalance bare;
        bare.usagePct = notANumber;
        bare.effectiveUsagePct = notANumber;
        bare.prepaidBalanceCents = 0;
        bare.payAsYouGo = true;
        bare.subscriptionTier = "";
        bare.isUnifiedBillingUser = false;
        bare.fetchedAt = Date(std::chrono::milliseconds(0));
        QCOMPARE(rowTexts(CreditsUsageModel::detailRowsOf(bare, std::nullopt)),
                 QStringList({"# Plan allowance", "Used=—", "---", "# Pay-as-you-go", "On-demand=$0 of $0",
                              "Billing model=Legacy on-demand", "Last updated=" + time}));

        // A prepaid balance with each kind of missing top-up.
        CreditBalance prepaid = bare;
        prepaid.payAsYouGo = false;
        prepaid.isUnifiedBillingUser.reset();
        prepaid.prepaidBalanceCents = 1200;
        // No rule, a rule switched off, and a rule switched on without an amount must all read as
        // "Disabled".
        for (const std::optional<AutoTopupInfo>& none :
             {std::optional<AutoTopupInfo>(), std::optional(AutoTopupInfo{false, 2500, 10000}),
              std::optional(AutoTopupInfo{true, std::nullopt, 10000})}) {
            // `mid(2, 4)` skips the allowance heading and the "Used" row and compares just the
            // four rows after them.
            QCOMPARE(rowTexts(CreditsUsageModel::detailRowsOf(prepaid, none)).mid(2, 4),
                     QStringList({"---", "# Prepaid credits", "Balance=$12", "Auto top-up=Disabled"}));
        }
    }

    // A browser account with low credits: the usage card, the rows, a critical warning, the account.
    void aReloadShowsUsageWithItsWarning() {
        CreditsApp credits(Account::browserSession);
        // At 100 percent the tone is red and the warning critical; the 500 cents of prepaid
        // balance become the "$5" in the warning text.
        credits.queueBilling(
            R"({"config": {"creditUsagePercent": 100, "prepaidBalance": 500}})",
            R"({"rule": {"enabled": true, "topupAmount": 2500, "maxAmountPerMonth": 10000}})");
        CreditsUsageModel sheet;
        sheet.setApp(credits.app.model.get());
        // The account line stays a dash until the first reload has finished, although the app is
        // already signed in.
        QCOMPARE(sheet.signedInAs(), QStringLiteral("—"));
        QCOMPARE(sheet.block(), QStringLiteral("empty"));
        QSignalSpy reloaded(&sheet, &CreditsUsageModel::reloaded);
        sheet.reload();
        QVERIFY(sheet.isRefreshing());
        QCOMPARE(sheet.block(), QStringLiteral("loading"));
        sheet.reload(); // a second press while one runs starts nothing
        // The reload does its work during the pump, which is why the loading state could be
        // checked right after the call. Exactly one `reloaded` signal afterwards shows that the
        // second press was ignored.
        credits.app.pump();
        QCOMPARE(reloaded.count(), 1);
        QVERIFY(!sheet.isRefreshing());
        QCOMPARE(sheet.block(), QStringLiteral("usage"));
        QCOMPARE(sheet.percentText(), QStringLiteral("100%"));
        QCOMPARE(sheet.usageTone(), QStringLiteral("red"));
        QVERIFY(sheet.showBar());
        QCOMPARE(sheet.limitLabel(), QStringLiteral("Usage"));
        QVERIFY(sheet.hasWarning());
        QCOMPARE(sheet.warningText(), QStringLiteral("Credits left: $5"));
        QVERIFY(sheet.warningCritical());
        QCOMPARE(sheet.signedInAs(), QStringLiteral("ada@example.com"));
        QCOMPARE(sheet.authText(), QStringLiteral("Zori account"));
        QVERIFY(!sheet.showNote());
        QCOMPARE(sheet.accountError(), QString());
        QVERIFY(rowTexts(sheet.detailRows()).contains("Auto top-up=$25"));

        QList<QUrl> opened;
        // Replaces the opener before the page is requested, so the test records the URL and can
        // compare it.
        sheet.setUrlOpener([&](const QUrl& url) { opened << url; });
        sheet.openBillingPage();
        QCOMPARE(opened, QList<QUrl>({QUrl("https://vez.ai/account/usage")}));
    }

    // Without a balance: the empty card with the hint, or with the last error (also an empty one) in
    // the empty card and, when not empty, in red on the account card.
    void theEmptyAndAccountCards() {
        {
            CreditsApp credits(Account::signedOut);
            CreditsUsageModel sheet;
            sheet.setApp(credits.app.model.get());
            sheet.reload();
            credits.app.pump();
            QCOMPARE(sheet.block(), QStringLiteral("empty"));
            QCOMPARE(sheet.emptyText(),
                     QStringLiteral("Sign in with a Zori account to see coding credits, or try refresh."));
            QCOMPARE(sheet.signedInAs(), QStringLiteral("—"));
            QCOMPARE(sheet.authText(), QString());
            QVERIFY(sheet.showNote());
            QCOMPARE(sheet.accountError(), QString());
        }
        {
            CreditsApp credits(Account::apiKey);
            CreditsUsageModel sheet;
            sheet.setApp(credits.app.model.get());
            sheet.reload();
            credits.app.pump();
            QCOMPARE(sheet.signedInAs(), QStringLiteral("API key (no personal credit pool)"));
            QCOMPARE(sheet.authText(), QStringLiteral("API key"));
            QVERIFY(sheet.showNote());
        }
        {
            CreditsApp credits(Account::browserSession);
            // Both endpoints fail, so the reload ends with an error and no balance.
            credits.server.enqueue("/v1/billing", FakeReply::withBody(500, "down"));
            credits.server.enqueue("/v1/auto-topup-rule", FakeReply::withBody(500, "down"));
            CreditsUsageModel sheet;
            sheet.setApp(credits.app.model.get());
            sheet.reload();
            credits.app.pump();
            QCOMPARE(sheet.block(), QStringLiteral("empty"));
            QVERIFY(!sheet.emptyText().isEmpty());
            // The wording of the error is left open; what counts is that it replaces the sign-in
            // hint and that the account card repeats the same text.
            QVERIFY(sheet.emptyText() !=
                    QStringLiteral("Sign in with a Zori account to see coding credits, or try refresh."));
            QCOMPARE(sheet.accountError(), sheet.emptyText());
            QCOMPARE(sheet.signedInAs(), QStringLiteral("ada@example.com"));
        }
    }

    // While the billing reply is held the loading card shows and the refresh is disabled.
    void aHeldReloadShowsTheLoadingCard() {
        // Real worker threads are needed here, because the billing reply stays blocked until the
        // test itself opens the gate.
        CreditsApp credits(Account::browserSession, true);
        auto gate = std::make_shared<FakeGate>();
        credits.queueBilling(R"({"config": {"creditUsagePercent": 12}})", R"({"rule": {"enabled": false}})",
                             gate);
        CreditsUsageModel sheet;
        sheet.setApp(credits.app.model.get());
        QSignalSpy reloaded(&sheet, &CreditsUsageModel::reloaded);
        sheet.reload();
        // Gives the workers time to send the request; the pump then runs whatever has come back,
        // and the sheet must still be loading.
        QTest::qWait(100);
        credits.app.pump();
        QCOMPARE(sheet.block(), QStringLiteral("loading"));
        QVERIFY(sheet.isRefreshing());
        gate->release();
        // After the release the reply arrives from another thread at no fixed moment, so the app
        // is pumped until the signal has come instead of just once.
        QVERIFY(pumpUntil(credits.app, [&] { return reloaded.count() == 1; }));
        QCOMPARE(sheet.block(), QStringLiteral("usage"));
        QCOMPARE(sheet.percentText(), QStringLiteral("12%"));
        QVERIFY(!sheet.hasWarning());
    }

    // The sheet itself: Tab reaches its buttons, Return is "Done".
    void theKeysOfTheSheet() {
        CreditsApp credits(Account::signedOut);
        QQuickView view;
        addViewModules(*view.engine());
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Kestrune.Sheets\nCreditsUsageSheet { }",
                          QUrl(QStringLiteral("qrc:/test/Credits.qml")));
        // The app is passed as an initial property so that the sheet's bindings have it from the
        // start, not only after creation.
        QObject* root = component.createWithInitialProperties(
            {{"app", QVariant::fromValue<QObject*>(credits.app.model.get())}});
        QVERIFY2(root, qPrintable(component.errorString()));
        // Gives the view the finished root object; the empty URL means there is no source to load.
        view.setContent(QUrl(), &component, root);
        auto* sheet = qobject_cast<QQuickItem*>(root);
        view.resize(520, 640);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        credits.app.pump();
        view.show();
        view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QVERIFY(findItem(sheet, "emptyCard")->isVisible());
        sheet->forceActiveFocus();
        QStringList reached;
        // Six presses are more than the three buttons need. Neither the order nor the other stops
        // on the way are fixed, only that each button gets the focus at some point.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(&view, Qt::Key_Tab);
            reached << view.activeFocusItem()->objectName();
        }
        for (const char* name : {"refreshButton", "manageBillingButton", "doneButton"}) {
            QVERIFY2(reached.contains(QString::fromLatin1(name)), name);
        }
        // Takes the focus off whichever item the last Tab reached, so that Return goes to the
        // sheet and not to a focused button.
        sheet->forceActiveFocus();
        // The signal belongs to the QML type and not to `QQuickItem`, so it can only be looked up
        // by name at run time.
        QSignalSpy finished(sheet, SIGNAL(finished()));
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
    }
};

KESTRUNE_APP_TEST_MAIN(tst_creditsusage, CreditsUsageTest)
#include "tst_creditsusage.moc"
