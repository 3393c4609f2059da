// Draws the settings view and the credits sheet over a real app model on a temporary home, for the
// screenshots: OUT.png light|dark settings-signed-in|settings-signed-out|settings-demo|
// credits-warning|credits-empty. The settings view is drawn tall enough to show every section.
// "settings-check-keys" shows it for real key presses with the focus in the API base field, over a
// server that answers chat completions only under /v1, and prints the endpoint line and the stored
// base once that base is stored (or after 20 s).
#include "../App/AppHarness.hpp"
#include "Showcase.hpp"

#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "App/SchemePalette.hpp"
#include "Support/Base64.hpp"
#include "Support/Json.hpp"
#include "UI/Sheets/CreditsUsageModel.hpp"
#include "UI/Sheets/SettingsViewModel.hpp"
#include "support/FakeHttpServer.hpp"

#include <QDateTime>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <fstream>

using namespace kestrune;

// Draws the settings view or the credits sheet over an app whose server, configuration and sign-in
// are all set up here. The fake server comes first because its address goes into the setup, the
// stored sign-in and the expected result of the key check. A hook in the setup writes the
// configuration and sign-in files and loads them into the core. The page is then created on the
// finished app model. Most states end by saving a picture; `settings-check-keys` runs its own
// event loop and prints its result instead, though it still takes the output argument.
int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QByteArray state = argc == 4 ? QByteArray(argv[3]) : QByteArray();
    const bool settings = state.startsWith("settings-");
    const QStringList states{"settings-signed-in", "settings-signed-out", "settings-demo",
                             "credits-warning",    "credits-empty",       "settings-check-keys"};
    const bool checkKeys = state == "settings-check-keys";
    // A wrong argument count leaves `state` empty, which is not a listed state, so the usage text
    // is printed before `argv[2]` is looked at.
    if (!states.contains(QString::fromLatin1(state)) ||
        (QByteArray(argv[2]) != "light" && QByteArray(argv[2]) != "dark")) {
        std::fprintf(stderr, "usage: %s OUT.png light|dark %s\n", argv[0], qPrintable(states.join('|')));
        return 2;
    }
    // The other states start without a token, which is how `credits-empty` comes to differ from
    // `credits-warning` over the same server replies.
    const bool signedIn = state == "settings-signed-in" || state == "credits-warning";

    testkit::FakeHttpServer server;
    // Queued before the app exists, so the replies are ready for its first request. Usage is at
    // 100 percent for the warning state.
    server.enqueue("/v1/billing", testkit::FakeReply::withBody(
                                      200, R"({"config": {"creditUsagePercent": 100, "prepaidBalance": 480,
                                "currentPeriod": {"type": "MONTHLY", "end": "2026-12-31T00:00:00Z"},
                                "isUnifiedBillingUser": true}, "subscriptionTier": "Pro"})"));
    server.enqueue(
        "/v1/auto-topup-rule",
        testkit::FakeReply::withBody(
            200, R"({"rule": {"enabled": true, "topupAmount": 2500, "maxAmountPerMonth": 10000}})"));
    if (checkKeys) {
        // Without `/v1` the path is not found; with it the server answers 400, which rejects the
        // request but shows that the path exists. That difference is what the endpoint check has
        // to go by.
        server.enqueue("/chat/completions", testkit::FakeReply::withBody(404, "404 page not found"));
        server.enqueue("/v1/chat/completions", testkit::FakeReply::withBody(400, "{}"));
    }
    // Declared before the app so that it outlives it: the main executor holds its address.
    QObject receiver;
    testkit::AppHarness::Setup setup;
    setup.mainExecutor = std::make_shared<QtMainExecutor>(&receiver);
    setup.workers = std::make_shared<ThreadPoolExecutor>(2);
    setup.baseURL = server.baseUrl() + "/v1";
    setup.signInIssuer = server.baseUrl();
    // The address is captured by value, since the hook is stored in the setup and called later.
    setup.services = [signedIn, checkKeys, issuer = server.baseUrl()](CoreServices& core) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement. `reload` then reads it whole; writing alone would not change the
        // configuration in memory.
        std::ofstream(core.paths().configFile()) << "[ui]\npermission_mode = \"auto\"\n";
        core.config().reload();
        if (checkKeys) {
            // Replaces the base from the setup, which ends in `/v1`, with the bare server address,
            // so the check starts from the wrong base and has something to correct.
            core.config().setBaseURL(issuer);
        }
        if (signedIn) {
            // Three parts joined by dots, as in a JWT. The expiry is counted from the current
            // time, 7,300 seconds or 2 h 1 min 40 s ahead, so the token is still valid whenever
            // the tool runs.
            const std::string token =
                base64UrlEncode(R"({"alg":"none"})") + "." +
                base64UrlEncode(
                    Json{{"sub", "user-1"}, {"exp", QDateTime::currentSecsSinceEpoch() + 7300}}.dump()) +
                ".c2ln";
            const Json entry = {{"key", token}, {"auth_mode", "oidc"}, {"email", "ada@example.com"}};
            // The entry's key joins the issuer and the client id. The issuer must be the same
            // address as `signInIssuer` above, and the file must be written before `load` reads
            // it.
            std::ofstream(core.paths().authFile())
                << Json{{issuer + "::" + std::string(OAuthBrowserLogin::clientId), entry}}.dump();
            core.auth()->load();
        }
    };
    testkit::AppHarness app(std::move(setup));
    app.model->setAppearance(QByteArray(argv[2]) == "dark" ? Enums::Appearance::Dark
                                                           : Enums::Appearance::Light);
    // Put in place directly, as no reply with a model list is queued on the server.
    app.model->availableModels()->apply(
        {{"zori-4.6", "Zori 4.6", "", true, {}, {}}, {"zori-4.6-mini", "Zori 4.6 mini", "", false, {}, {}}});
    if (state == "settings-demo") {
        app.model->enterDemoMode();
    }

    QQuickView view;
    addViewModules(*view.engine());
    QQmlComponent component(view.engine());
    component.setData(QByteArray("import QtQuick\nimport Kestrune.Sheets\n") +
                          (settings ? "SettingsView { }" : "CreditsUsageSheet { }"),
                      QUrl(QStringLiteral("qrc:/showcase/Settings.qml")));
    QObject* root =
        component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(app.model.get())}});
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    if (settings) {
        root->property("model").value<SettingsViewModel*>()->appear();
        // Here the page follows the window, the reverse of a window that fits its content, so the
        // height must be chosen large enough for the whole view.
        view.resize(640, 2300);
    } else {
        view.resize(520, 780);
    }
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    applyScheme(view, app.model->colorScheme());
    view.show();
    if (checkKeys) {
        view.resize(640, 900);
        view.setTitle(QStringLiteral("Settings check keys"));
        auto* settingsModel = root->property("model").value<SettingsViewModel*>();
        root->findChild<QQuickItem*>(QStringLiteral("baseURLField"))->forceActiveFocus(Qt::TabFocusReason);
        const std::string better = server.baseUrl() + "/v1";
        QTimer poll;
        // Looks at the stored configuration and not at the field's text, so typing the right base
        // is not enough: it has to be saved. The captured references stay valid because `exec`
        // returns before this block ends.
        QObject::connect(&poll, &QTimer::timeout, &application, [&] {
            if (app.core->config().config().baseURL == better) {
                application.quit();
            }
        });
        poll.start(100);
        // Success and the time limit both end the loop through the same `quit`, so the stored base
        // is compared once more below to tell them apart.
        QTimer::singleShot(20000, &application, &QGuiApplication::quit);
        application.exec();
        // The exit code is 0 either way; a script has to read the second line printed here.
        std::printf("%s\n%s\n", qPrintable(settingsModel->endpointText()),
                    app.core->config().config().baseURL == better ? "stored with /v1" : "not stored");
        return 0;
    }
    return testkit::saveWhenDrawn(application, view, QString::fromUtf8(argv[1]), 2500);
}
