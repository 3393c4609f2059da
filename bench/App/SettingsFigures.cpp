// Figures of the settings window and the credits sheet (not part of the product):
// - the settings view shown (its `appear`) until the stored values are in the view model, and until
//   the next frame shows them, against one `ConfigStore::config()` read;
// - a credits reload of the sheet against a fake billing server, until the sheet has its figures and
//   account, against `BillingService::refresh` alone on the same server.
//   QT_QPA_PLATFORM=offscreen SettingsFigures    (a frame: the window grabbed, which renders it)
#include "../../tests/App/AppHarness.hpp"
#include "Figures.hpp"

#include "App/KestruneApp.hpp"
#include "App/QtMainExecutor.hpp"
#include "Support/Base64.hpp"
#include "Support/Json.hpp"
#include "UI/Sheets/CreditsUsageModel.hpp"
#include "UI/Sheets/SettingsViewModel.hpp"
#include "support/FakeHttpServer.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <fstream>

using namespace kestrune;
using namespace kestrune::figures;

namespace {

// Prints the p50 and p99 of a list of samples for two measurements that run one after the other,
// each on an app harness of its own. settingsShown stores a permission mode, lets the settings
// view appear, and times the step up to the model's values and up to a grabbed frame.
// creditsReload runs the sheet's reload against a local fake server and waits for its signal
// through the Qt event loop. Each is paired with an anchor, a plain config read or a billing
// refresh, taken in the same round, and a wrong value on either screen ends the program.
void report(const char* what, const std::vector<Stopwatch::duration>& times) {
    std::printf("%-52s p50 %9.1f us   p99 %9.1f us\n", what, percentileMicroseconds(times, 0.5),
                percentileMicroseconds(times, 0.99));
}

void settingsShown() {
    testkit::AppHarness::Setup setup;
    setup.services = [](CoreServices& core) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // reload() reads it.
        std::ofstream(core.paths().configFile())
            << "[ui]\npermission_mode = \"auto\"\n[endpoints]\ncli_chat_proxy_base_url = "
               "\"https://b.example/v1\"\n";
        core.config().reload();
    };
    testkit::AppHarness app(std::move(setup));
    QQmlEngine engine;
    // The engine needs the view modules before the component is created, because its QML imports
    // Kestrune.Sheets.
    addViewModules(engine);
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Kestrune.Sheets\nWindow { width: 640; height: 720; visible: true;"
        " property alias view: view; SettingsView { id: view; anchors.fill: parent } }",
        QUrl(QStringLiteral("qrc:/bench/Settings.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    // Null both when the component failed to create and when its root is not a window; errorString
    // tells of the first.
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    auto* settings = root->property("view").value<QObject*>()->property("model").value<SettingsViewModel*>();
    // A grab before the loop keeps the cost of the first render out of the samples.
    window->grabWindow();
    std::vector<Stopwatch::duration> toValues, toFrame, configRead;
    for (int i = 0; i < 200; ++i) {
        // Each showing has another stored mode to draw.
        const PermissionMode stored = i % 2 ? PermissionMode::ask : PermissionMode::auto_;
        app.core->config().setPermissionMode(stored);
        const auto start = Stopwatch::now();
        settings->appear();
        // Taken as soon as appear() returns, so the stored values have to be in the model by then.
        // toFrame below runs from the same start and therefore includes this time.
        toValues.push_back(Stopwatch::now() - start);
        QCoreApplication::processEvents();
        window->grabWindow();
        toFrame.push_back(Stopwatch::now() - start);
        if (settings->permissionMode() != stored) {
            std::fprintf(stderr, "the stored mode is not shown\n");
            std::exit(1);
        }
        // Work still queued in the harness runs here, outside the timed spans, before the config
        // read is measured.
        app.pump();
        const auto readStart = Stopwatch::now();
        const ZoriConfig config = app.core->config().config();
        configRead.push_back(Stopwatch::now() - readStart);
        if (config.baseURL.empty()) {
            std::exit(1);
        }
    }
    report("settings shown: stored values in the view model", toValues);
    report("settings shown: next frame drawn with them", toFrame);
    report("anchor: one ConfigStore::config() read", configRead);
}

void creditsReload() {
    testkit::FakeHttpServer server;
    // The loop below makes 150 reloads and 150 refreshes, 300 rounds in all; at one request per
    // path each, 400 replies leave 100 to spare.
    for (int i = 0; i < 400; ++i) {
        server.enqueue("/v1/billing",
                       testkit::FakeReply::withBody(
                           200, R"({"config": {"creditUsagePercent": 42, "prepaidBalance": 1200}})"));
        server.enqueue(
            "/v1/auto-topup-rule",
            testkit::FakeReply::withBody(200, R"({"rule": {"enabled": true, "topupAmount": 2500}})"));
    }
    // Declared before the harness, so the object the main executor posts to outlives the app that
    // uses it.
    QObject receiver;
    testkit::AppHarness::Setup setup;
    // Results come back through Qt's event loop and the work runs on two real threads, so the wait
    // below has to process events.
    setup.mainExecutor = std::make_shared<QtMainExecutor>(&receiver);
    setup.workers = std::make_shared<ThreadPoolExecutor>(2);
    setup.baseURL = server.baseUrl() + "/v1";
    setup.signInIssuer = server.baseUrl();
    setup.services = [issuer = server.baseUrl()](CoreServices& core) {
        core.config().reload(); // the API base, as start-up reads it
        // Three parts joined by dots, the first two being base64url-encoded JSON for the header
        // and the claims.
        const std::string token = base64UrlEncode(R"({"alg":"none"})") + "." +
                                  base64UrlEncode(R"({"sub":"user-1","exp":4102444800})") + ".c2ln";
        const Json entry = {{"key", token}, {"auth_mode", "oidc"}, {"email", "ada@example.com"}};
        // The entry is keyed by issuer and client id, with the same issuer address as signInIssuer
        // above. The file is closed at the end of the statement, before load() reads it.
        std::ofstream(core.paths().authFile())
            << Json{{issuer + "::" + std::string(OAuthBrowserLogin::clientId), entry}}.dump();
        core.auth()->load();
    };
    testkit::AppHarness app(std::move(setup));
    CreditsUsageModel sheet;
    sheet.setApp(app.model.get());
    std::vector<Stopwatch::duration> reloads, refreshes;
    for (int i = 0; i < 150; ++i) {
        bool done = false;
        // Connected before reload(), so a signal sent during that call is not missed. The lambda
        // refers to this round's `done`, so it is disconnected before the variable goes out of
        // scope.
        auto connection = QObject::connect(&sheet, &CreditsUsageModel::reloaded, [&] { done = true; });
        const auto start = Stopwatch::now();
        sheet.reload();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        reloads.push_back(Stopwatch::now() - start);
        QObject::disconnect(connection);
        // 42 is the creditUsagePercent the fake server sends, so a match shows that the reply
        // reached the sheet.
        if (sheet.percentText() != QStringLiteral("42%")) {
            std::fprintf(stderr, "the figures are not shown\n");
            std::exit(1);
        }
        const auto refreshStart = Stopwatch::now();
        // Called directly on this thread, so the sample ends when refresh returns, without the
        // sheet or its signal.
        app.core->billing().refresh(true);
        refreshes.push_back(Stopwatch::now() - refreshStart);
    }
    report("credits reload: sheet figures and account", reloads);
    report("anchor: BillingService::refresh alone", refreshes);
}

} // namespace

int main(int argc, char* argv[]) {
    // The application object has to exist before the windows, the QML engine and the event
    // processing of both measurements.
    QGuiApplication application(argc, argv);
    settingsShown();
    creditsReload();
    return 0;
}
