// The provider and the model menus: the catalogue refresh against a fake model server in virtual
// time, the configuration's default model, and the provider change; one's own server's model list
// through the app model, Settings and the toolbar, each server's shape a fixture of the loopback server
// (empty, no list, the server's own order), a list that hangs then times out, and a slow list for a base
// no longer in force.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"

#include "Engine/Session/SessionActor.hpp"
#include "HarnessPump.hpp"
#include "UI/Session/Desk/ModelMenuList.hpp"
#include "UI/Session/Desk/SessionToolbarModel.hpp"
#include "UI/Sheets/SettingsViewModel.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/ListingModelServer.hpp"

#include <QSignalSpy>
#include <QtTest>

#include <fstream>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// The service's list: the newest model, by its version, is the catalogue's default.
FakeReply catalogue(const std::string& newest) {
    return FakeReply::withBody(200, R"({"data": [{"id": "zori-4.5", "name": "Zori 4.5"}, {"id": ")" + newest +
                                        R"(", "name": "Newest"}]})");
}

std::vector<std::string> idsOf(const ModelChoiceListModel& list) {
    std::vector<std::string> ids;
    for (const ModelChoice& choice : list.choices()) {
        ids.push_back(choice.id);
    }
    return ids;
}

// An app signed in with an API key, over a fake model server and a virtual clock.
struct CatalogueApp {
    explicit CatalogueApp(std::function<void(AppHarness::Setup&)> adjust = {}) : app(setup(adjust)) {}

    AppHarness::Setup setup(const std::function<void(AppHarness::Setup&)>& adjust) {
        AppHarness::Setup setup;
        setup.baseURL = server.baseUrl() + "/v1";
        setup.clock = clock;
        setup.services = [](CoreServices& core) {
            core.auth()->saveAPIKey("sk-test");
            core.config().reload();
        };
        if (adjust) {
            adjust(setup);
        }
        return setup;
    }

    std::size_t catalogueRequests() const {
        std::size_t count = 0;
        for (const RecordedRequest& request : server.requests()) {
            count += request.path == "/v1/models" ? 1 : 0;
        }
        return count;
    }

    void startUp() {
        app.model->bootstrap();
        app.pump();
    }

    FakeHttpServer server;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    AppHarness app;
};

// The on-device provider available, as on a system that has it.
RouterSystem onDeviceAvailable() {
    return {[] { return true; }, [] { return AppleIntelligenceSupport::available(); }};
}

using ListingState = ModelServerListing::State;

std::vector<std::string> shownIds(const ModelChoiceListModel& list) {
    std::vector<std::string> ids;
    for (const ModelChoice& choice : list.choices()) {
        ids.push_back(choice.id);
    }
    return ids;
}

// The model menu's rows as the open menu shows them.
QStringList toolbarRows(SessionToolbarModel& toolbar) {
    ModelMenuList& menu = *toolbar.modelMenu();
    menu.setOpen(true);
    QStringList rows;
    for (int row = 0; row < menu.rowCount(); ++row) {
        rows << menu.index(row).data(ModelMenuList::TitleRole).toString();
    }
    menu.setOpen(false);
    return rows;
}

QString placeOf(const ListingModelServer& server) {
    return QStringLiteral("127.0.0.1:") + QString::number(server.http().port());
}

// The server as the configured base, nobody signed in, with workers of their own: the list is asked
// on them while the test waits.
AppHarness::Setup ownServerSetup(const ListingModelServer& server) {
    AppHarness::Setup setup;
    setup.baseURL = server.baseUrl();
    setup.workers = std::make_shared<ThreadPoolExecutor>(2);
    return setup;
}

// Answers as the real client does, but gives up on every model list, once let go, as the client does
// when the server sends nothing for the request's whole timeout.
class ListGivingUpHttp : public HttpClient {
  public:
    HttpResponse send(const HttpRequest& request, std::stop_token stop) override {
        if (!request.url.ends_with("/models")) {
            return real_->send(request, stop);
        }
        while (!giveUp_.waitFor(std::chrono::milliseconds(10))) {
            if (stop.stop_requested()) {
                throw HttpError(HttpError::Kind::cancelled, "GET " + request.url + " was stopped");
            }
        }
        throw HttpError(HttpError::Kind::timeout, "GET " + request.url + " failed: Operation timed out");
    }
    void stream(const HttpRequest& request,
                std::function<void(int status, const std::vector<HttpHeader>& headers)> onResponse,
                std::function<bool(std::string_view chunk)> onData, std::stop_token stop) override {
        real_->stream(request, std::move(onResponse), std::move(onData), stop);
    }
    void giveUp() { giveUp_.release(); }

  private:
    std::shared_ptr<HttpClient> real_ = makeCurlHttpClient();
    FakeGate giveUp_;
};

// The cards of a session once its turn has ended, as one text.
QString cardsAfterTurn(AppHarness& app, SessionActor& session, const std::string& prompt) {
    session.submit(prompt, {}, SubmitMode::auto_);
    if (!pumpUntil(app, [&] { return !session.snapshot()->isRunning; })) {
        return QStringLiteral("(the turn never ended)");
    }
    QString text;
    for (const auto& card : session.snapshot()->scrollback) {
        text += QString::fromStdString(card->title + "\n" + card->body + "\n");
    }
    return text;
}

} // namespace

class ModelListTest : public QObject {
    Q_OBJECT

  private slots:
    // Fetches are at least 8 seconds apart while a list is shown; a refresh without the flag never
    // fetches; a failed fetch keeps the list.
    void catalogueFetchesAreThrottled() {
        CatalogueApp catalogueApp;
        AppHarness& app = catalogueApp.app;
        catalogueApp.server.enqueue("/v1/models", catalogue("zori-4.6"));
        catalogueApp.startUp();
        QCOMPARE(catalogueApp.catalogueRequests(), 1u);
        QCOMPARE(idsOf(*app.model->availableModels()), (std::vector<std::string>{"zori-4.6", "zori-4.5"}));

        struct Step {
            std::chrono::milliseconds after;
            bool fetch;
            std::size_t requests;
        };
        const Step steps[] = {
            {3s, true, 1},     // within 8 s of the last fetch
            {0s, false, 1},    // cache only
            {6s, true, 2},     // 9 s after it
            {1s, true, 2},     // the activation just after: one request in all
            {6999ms, true, 2}, // still within 8 s
            {1ms, true, 3},    // 8 s after
        };
        for (const Step& step : steps) {
            catalogueApp.server.enqueue("/v1/models", catalogue("zori-4.6"));
            catalogueApp.clock->advance(step.after);
            app.model->refreshAvailableModels(step.fetch);
            app.pump();
            QCOMPARE(catalogueApp.catalogueRequests(), step.requests);
        }

        catalogueApp.server.enqueue("/v1/models", FakeReply::withBody(500, "down"));
        catalogueApp.clock->advance(9s);
        app.model->refreshAvailableModels(true);
        app.pump();
        QCOMPARE(catalogueApp.catalogueRequests(), 4u);
        QCOMPARE(idsOf(*app.model->availableModels()), (std::vector<std::string>{"zori-4.6", "zori-4.5"}));
    }

    // The toolbar fetches the list when a selection begins (a session comes into view), not when the
    // window is made, nor at a switch between sessions.
    void theToolbarFetchesWhenASessionComesIntoView() {
        CatalogueApp catalogueApp;
        AppHarness& app = catalogueApp.app;
        catalogueApp.server.enqueue("/v1/models", catalogue("zori-4.6"));
        catalogueApp.startUp();
        const std::string first = app.manager->createSession(app.home.root().string())->id();
        const std::string second = app.manager->createSession(app.home.root().string())->id();
        app.pump();
        const std::size_t atStart = catalogueApp.catalogueRequests();
        const auto afterThrottle = [&] {
            catalogueApp.server.enqueue("/v1/models", catalogue("zori-4.6"));
            catalogueApp.clock->advance(9s);
        };

        afterThrottle();
        SessionToolbarModel toolbar;
        toolbar.setApp(app.model.get());
        app.pump();
        QCOMPARE(catalogueApp.catalogueRequests(), atStart);

        app.model->selectSession(QString::fromStdString(first));
        app.pump();
        QCOMPARE(catalogueApp.catalogueRequests(), atStart + 1);
        afterThrottle();
        app.model->selectSession(QString::fromStdString(second));
        app.pump();
        QCOMPARE(catalogueApp.catalogueRequests(), atStart + 1);
        app.model->selectSession(QString());
        app.pump();
        app.model->selectSession(QString::fromStdString(first));
        app.pump();
        QCOMPARE(catalogueApp.catalogueRequests(), atStart + 2);
    }

    // Before any list is shown, every refresh fetches, however close together.
    void anEmptyListFetchesAnyway() {
        CatalogueApp catalogueApp;
        catalogueApp.server.enqueue("/v1/models", catalogue("zori-4.6"));
        catalogueApp.server.enqueue("/v1/models", catalogue("zori-4.6"));
        QCOMPARE(catalogueApp.app.model->availableModels()->count(), 0);
        catalogueApp.app.model->refreshAvailableModels(true);
        catalogueApp.app.model->refreshAvailableModels(true);
        catalogueApp.app.pump();
        QCOMPARE(catalogueApp.catalogueRequests(), 2u);
    }

    void demoModeShowsOnlyTheDemoGuide() {
        CatalogueApp catalogueApp([](AppHarness::Setup& setup) {
            setup.defaults = [](Defaults& d) { d.set("kestrune.demoMode", true); };
        });
        catalogueApp.startUp();
        catalogueApp.app.model->refreshAvailableModels(true);
        catalogueApp.app.pump();
        QCOMPARE(idsOf(*catalogueApp.app.model->availableModels()), std::vector<std::string>{"demo-guide"});
        QCOMPARE(catalogueApp.catalogueRequests(), 0u);
    }

    // A default in config.toml is the user's: refreshes and fetches never replace it. Without one, the
    // loopback catalogue is a server of one's own, whose models are not ranked for the user: there is
    // no default (never the service's) until the user picks one of its models (restarts alike), and the
    // file stays as it was.
    void theConfiguredDefaultModelSurvivesRefreshes_data() {
        QTest::addColumn<QString>("configText");
        QTest::addColumn<QString>("afterStart");
        QTest::addColumn<QString>("afterFetch");
        QTest::newRow("the user's default") << "[models]\ndefault = \"zori-4.5\"\n"
                                            << "zori-4.5"
                                            << "zori-4.5";
        QTest::newRow("none named") << "# mine\n"
                                    << ""
                                    << "";
    }

    void theConfiguredDefaultModelSurvivesRefreshes() {
        QFETCH(QString, configText);
        QFETCH(QString, afterStart);
        QFETCH(QString, afterFetch);
        CatalogueApp catalogueApp([&](AppHarness::Setup& setup) {
            setup.services = [text = configText.toStdString()](CoreServices& core) {
                core.auth()->saveAPIKey("sk-test");
                std::ofstream(core.paths().configFile()) << text;
            };
        });
        AppHarness& app = catalogueApp.app;
        catalogueApp.server.enqueue("/v1/models", catalogue("zori-4.6"));
        catalogueApp.startUp();
        QCOMPARE(QString::fromStdString(app.core->config().config().defaultModel), afterStart);

        catalogueApp.server.enqueue("/v1/models", catalogue("zori-4.7"));
        catalogueApp.clock->advance(10s);
        app.model->refreshAvailableModels(true);
        app.pump();
        QCOMPARE(app.model->availableModels()->choices().front().id, std::string("zori-4.7"));
        QVERIFY(app.model->availableModels()->choices().front().isDefault);
        QCOMPARE(QString::fromStdString(app.core->config().config().defaultModel), afterFetch);
        QCOMPARE(QString::fromStdString(app.home.dir().read("zori/config.toml")), configText);

        // The next start reads the same default.
        ConfigStore restarted(nullptr, app.core->paths());
        restarted.reload();
        QCOMPARE(QString::fromStdString(restarted.config().defaultModel), afterFetch);
    }

    void choosingTheCurrentProviderStartsNothing() {
        CatalogueApp catalogueApp;
        AppModel& model = *catalogueApp.app.model;
        QSignalSpy changed(&model, &AppModel::inferenceProviderChanged);
        model.selectInferenceProvider(Enums::InferenceProvider::Zori);
        // Below the on-device system, asking for it keeps Zori and changes nothing either.
        model.selectInferenceProvider(Enums::InferenceProvider::AppleIntelligence);
        model.chooseAppleIntelligence();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(catalogueApp.app.manualMain->pendingCount(), 0u);
        QCOMPARE(catalogueApp.app.manualWorkers->pendingCount(), 0u);
        QVERIFY(!catalogueApp.app.defaults->contains("kestrune.inferenceProvider"));
        QCOMPARE(model.statusMessage(), QString());
    }

    // The bound session takes the new provider and is shown with it before the model list changes;
    // back on Zori the list is fetched again.
    void aProviderChangeRepublishesTheBoundSessionFirst() {
        CatalogueApp catalogueApp([](AppHarness::Setup& setup) { setup.routerSystem = onDeviceAvailable(); });
        AppHarness& app = catalogueApp.app;
        catalogueApp.server.enqueue("/v1/models", catalogue("zori-4.6"));
        catalogueApp.startUp();
        const std::string workspace = (app.home.root() / "ws").string();
        std::filesystem::create_directories(workspace);
        const std::string id = app.core->sessions().createSession(workspace, "zori-4.6").info.id;
        app.model->bootstrap();
        app.pump();
        app.model->selectSession(QString::fromStdString(id));
        app.pump();
        QVERIFY(app.model->boundSession());

        std::vector<std::string> modelWhenListChanged;
        const auto record = [&] {
            const auto& shown = app.model->activeSessionSnapshot();
            modelWhenListChanged.push_back(shown ? shown->model : "");
        };
        connect(app.model->availableModels(), &QAbstractItemModel::rowsRemoved, this, record);
        connect(app.model->availableModels(), &QAbstractItemModel::rowsInserted, this, record);

        app.model->selectInferenceProvider(Enums::InferenceProvider::AppleIntelligence);
        QCOMPARE(app.model->inferenceProvider(), Enums::InferenceProvider::AppleIntelligence);
        QVERIFY(modelWhenListChanged.empty()); // applied as a later task
        app.pump();
        QVERIFY(!modelWhenListChanged.empty());
        for (const std::string& shownModel : modelWhenListChanged) {
            QCOMPARE(shownModel, std::string("apple-intelligence"));
        }
        QCOMPARE(idsOf(*app.model->availableModels()), std::vector<std::string>{"apple-intelligence"});
        QCOMPARE(app.defaults->stringValue("kestrune.inferenceProvider"),
                 std::optional<std::string>("appleIntelligence"));

        const std::size_t before = catalogueApp.catalogueRequests();
        catalogueApp.server.enqueue("/v1/models", catalogue("zori-4.6"));
        catalogueApp.clock->advance(10s);
        app.model->selectInferenceProvider(Enums::InferenceProvider::Zori);
        app.pump();
        QCOMPARE(catalogueApp.catalogueRequests(), before + 1);
        QCOMPARE(idsOf(*app.model->availableModels()), (std::vector<std::string>{"zori-4.6", "zori-4.5"}));

        // The sign-in sheet's choice of the on-device provider.
        app.model->setShowAuthSheet(true);
        app.model->chooseAppleIntelligence();
        QCOMPARE(app.model->statusMessage(), QStringLiteral("Apple Intelligence · Private Cloud Compute"));
        QVERIFY(!app.model->showAuthSheet());
        QCOMPARE(idsOf(*app.model->availableModels()), std::vector<std::string>{"apple-intelligence"});
        QCOMPARE(app.defaults->value("kestrune.choseAppleIntelligence"), std::optional<Json>(true));
        app.pump();
        QCOMPARE(app.model->activeSessionSnapshot()->model, std::string("apple-intelligence"));
    }

    // Settings and the toolbar show what the server gave, in its order: an empty list as empty (never
    // the service's model in its place) with what to do; a reply that is no list as such; no sign-in
    // sheet in any case, since the configuration names the server.
    void eachListShapeIsShownAsTheServerGaveIt_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("settingsSays");
        QTest::addColumn<QStringList>("toolbarSays");
        const QString empty = QStringLiteral(
            "%1 lists no models. Load or pull a model there and refresh the list, or type its id.");
        const QStringList emptyRow{
            "%1 lists no models — load or pull a model there, or type its id in Settings → Models"};
        QTest::newRow("Ollama, nothing pulled")
            << "models_empty_ollama.json" << 200 << QStringList{} << empty << emptyRow;
        QTest::newRow("LM Studio, nothing loaded")
            << "models_empty_lmstudio.json" << 200 << QStringList{} << empty << emptyRow;
        QTest::newRow("a web page") << "models_not_json.html" << 200 << QStringList{}
                                    << "%1 did not list its models: its answer is not a model list. Type the "
                                       "model’s id as the server knows it, or refresh the list."
                                    << QStringList{"%1 did not list its models: its answer is not a model "
                                                   "list — type the model's id in Settings → Models"};
        QTest::newRow("only Ollama's own /api/tags")
            << "ollama_no_openai_path.txt" << 404 << QStringList{}
            << "%1 did not list its models: it answered HTTP 404. Type the model’s id as the server knows "
               "it, or refresh the list."
            << QStringList{"%1 did not list its models: it answered HTTP 404 — type the model's id in "
                           "Settings → Models"};
        const QStringList ordered{"qwen2.5-coder:7b", "llama3.2:1b", "deepseek-r1:8b"};
        QTest::newRow("three, in the server's order")
            << "models_in_server_order.json" << 200 << ordered << QString() << ordered;
    }
    void eachListShapeIsShownAsTheServerGaveIt() {
        QFETCH(QString, fixture);
        QFETCH(int, status);
        QFETCH(QStringList, titles);
        QFETCH(QString, settingsSays);
        QFETCH(QStringList, toolbarSays);
        ListingModelServer server({});
        server.listWith(ListingModelServer::listingFixture(fixture.toStdString(), status));
        AppHarness app(ownServerSetup(server));
        app.model->bootstrap();
        QVERIFY(pumpUntil(app, [&] {
            const ListingState state = app.model->modelServerListing().state;
            return state == ListingState::listed || state == ListingState::failed;
        }));
        SettingsViewModel settings;
        settings.setApp(app.model.get());
        settings.appear();
        app.pump();
        SessionToolbarModel toolbar;
        toolbar.setApp(app.model.get());
        const QString place = placeOf(server);

        QCOMPARE(settings.modelTitles(), titles);
        QCOMPARE(settings.modelListingText(), settingsSays.arg(place));
        QVERIFY(!settings.modelTitles().join(' ').contains(QStringLiteral("Zori")));
        QCOMPARE(settings.needsModelPick(), !titles.isEmpty());
        if (titles.isEmpty()) {
            QVERIFY(shownIds(*app.model->availableModels()).empty());
        } else {
            QVERIFY(settings.modelPickText().contains(QStringLiteral(" lists 3 models")));
        }
        QCOMPARE(toolbarRows(toolbar), toolbarSays.replaceInStrings(QStringLiteral("%1"), place));
        QVERIFY(!app.model->showAuthSheet());
    }

    // While the list hangs, a session sends nothing under a model the server did not list or the user did
    // not name, and says why; the model named in config.toml is sent. When the list times out, the
    // status line, Settings and the toolbar say so, and the sign-in sheet never opens.
    void aHangingListSendsOnlyTheNamedModelAndNeverOpensTheSignInSheet_data() {
        QTest::addColumn<QString>("named");
        QTest::newRow("no model named") << QString();
        QTest::newRow("the model named") << "alpha-7b";
    }
    void aHangingListSendsOnlyTheNamedModelAndNeverOpensTheSignInSheet() {
        QFETCH(QString, named);
        ListingModelServer server({"alpha-7b", "beta-13b"});
        auto http = std::make_shared<ListGivingUpHttp>();
        AppHarness::Setup setup = ownServerSetup(server);
        setup.coreOptions = [http](CoreServices::Options& options) { options.http = http; };
        setup.services = [named = named.toStdString()](CoreServices& core) {
            if (!named.empty()) {
                std::ofstream(core.paths().configFile(), std::ios::app)
                    << "[models]\ndefault = \"" << named << "\"\n";
                core.config().reload();
            }
        };
        AppHarness app(std::move(setup));
        bool everShown = false;
        QObject::connect(app.model.get(), &AppModel::showAuthSheetChanged, app.model.get(),
                         [&] { everShown = everShown || app.model->showAuthSheet(); });
        app.model->bootstrap();
        // Asked once the window is ready.
        QVERIFY(pumpUntil(app, [&] {
            return app.model->isReady() && app.model->modelServerListing().state == ListingState::asking;
        }));

        const std::shared_ptr<SessionActor> session = app.manager->createSession(app.home.root().string());
        const QString cards = cardsAfterTurn(app, *session, "Hello while the list hangs");
        if (named.isEmpty()) {
            QVERIFY2(cards.contains(QStringLiteral("has not listed its models and no model is named in "
                                                   "Settings → Models, so nothing was sent.")),
                     qPrintable(cards));
            QVERIFY(server.askedModels().empty());
        } else {
            QVERIFY2(cards.contains(QStringLiteral("Answered by alpha-7b.")), qPrintable(cards));
            QCOMPARE(server.askedModels(), std::vector<std::string>{"alpha-7b"});
        }

        SettingsViewModel settings;
        settings.setApp(app.model.get());
        settings.appear();
        SessionToolbarModel toolbar;
        toolbar.setApp(app.model.get());
        const QString place = placeOf(server);
        QCOMPARE(settings.modelsCaption(),
                 QStringLiteral("Asking ") + place + QStringLiteral(" for its models…"));
        QVERIFY(settings.modelTitles().isEmpty());
        QCOMPARE(toolbarRows(toolbar), QStringList{"Asking " + place + " for its models…"});

        http->giveUp();
        QVERIFY(
            pumpUntil(app, [&] { return app.model->modelServerListing().state == ListingState::failed; }));
        app.pump();
        const QString timedOut = place + QStringLiteral(" did not list its models: no answer within 60 s");
        QCOMPARE(app.model->statusMessage(), timedOut);
        QCOMPARE(settings.modelListingText(),
                 timedOut +
                     QStringLiteral(". Type the model’s id as the server knows it, or refresh the list."));
        QCOMPARE(toolbarRows(toolbar),
                 QStringList{timedOut + QStringLiteral(" — type the model's id in Settings → Models")});
        QVERIFY(!app.model->showAuthSheet());
        QVERIFY(!everShown);

        // A refresh of the app's own (a window activated, a session shown) leaves the failure shown;
        // asked for, the list is asked again.
        app.model->refreshAvailableModels(true);
        QCOMPARE(app.model->modelServerListing().state, ListingState::failed);
        app.model->refetchAvailableModels();
        QCOMPARE(app.model->modelServerListing().state, ListingState::asking);
    }

    // A refresh still out for the base in force before (held by the server) lands after the new base's
    // list: what it brings is dropped, and the new base's list stays shown, cached and remembered.
    void aSlowListForAnOlderBaseLandsLastAndIsDropped() {
        ListingModelServer older({"zori-4.5"});
        auto gate = std::make_shared<FakeGate>();
        FakeReply held = FakeReply::withBody(200, R"({"object":"list","data":[{"id":"zori-4.5"}]})");
        held.hold = gate;
        older.listWith(held);
        ListingModelServer newer({"beta-13b", "alpha-7b"});
        AppHarness::Setup setup = ownServerSetup(older);
        setup.services = [](CoreServices& core) { core.config().reload(); };
        AppHarness app(std::move(setup));
        bool olderLanded = false;
        app.model->refetchAvailableModels([&] { olderLanded = true; });
        QVERIFY(pumpUntil(app, [&] { return !older.http().requests().empty(); }));

        SettingsViewModel settings;
        settings.setApp(app.model.get());
        settings.appear();
        settings.setBaseURL(QString::fromStdString(newer.baseUrl()));
        QVERIFY(settings.commitBaseURL());
        QVERIFY(pumpUntil(app, [&] { return !settings.askingModels(); }));
        const QStringList newerTitles{"beta-13b", "alpha-7b"};
        QCOMPARE(settings.modelTitles(), newerTitles);

        gate->release();
        QVERIFY(pumpUntil(app, [&] { return olderLanded; }));
        QCOMPARE(settings.modelTitles(), newerTitles);
        std::vector<std::string> shown = shownIds(*app.model->availableModels());
        std::ranges::sort(shown);
        QCOMPARE(shown, (std::vector<std::string>{"alpha-7b", "beta-13b"}));
        QCOMPARE(app.model->modelServerListing().ids, (std::vector<std::string>{"beta-13b", "alpha-7b"}));
        QVERIFY(app.core->catalog().listedAt(newer.baseUrl()).has_value());
        QCOMPARE(app.model->answeringModelServer(), QString::fromStdString(newer.baseUrl()));
    }

    // The same server asked twice, the first ask held until the second has answered: whatever the first
    // brings (an older list, or a failure) lands last and is dropped; the second's list stays shown,
    // listed and cached, the one the client goes by.
    void aSlowerEarlierAskOfTheSameServerLandsLastAndIsDropped_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("an older list") << 200 << R"({"object":"list","data":[{"id":"zori-4.5"}]})";
        QTest::newRow("a failure") << 503 << "busy";
    }
    void aSlowerEarlierAskOfTheSameServerLandsLastAndIsDropped() {
        QFETCH(int, status);
        QFETCH(QString, body);
        ListingModelServer server({"beta-13b", "alpha-7b"});
        auto gate = std::make_shared<FakeGate>();
        FakeReply held = FakeReply::withBody(status, body.toStdString());
        held.hold = gate;
        server.listWith(held);
        AppHarness::Setup setup = ownServerSetup(server);
        setup.workers = std::make_shared<ThreadPoolExecutor>(3);
        setup.services = [](CoreServices& core) { core.config().reload(); };
        AppHarness app(std::move(setup));
        bool earlierLanded = false;
        app.model->refetchAvailableModels([&] { earlierLanded = true; });
        QVERIFY(pumpUntil(app, [&] { return server.http().requests().size() == 1; }));

        server.listWith(
            FakeReply::withBody(200, R"({"object":"list","data":[{"id":"beta-13b"},{"id":"alpha-7b"}]})"));
        bool laterLanded = false;
        app.model->refetchAvailableModels([&] { laterLanded = true; });
        QVERIFY(pumpUntil(app, [&] { return laterLanded; }));
        const std::vector<std::string> later{"beta-13b", "alpha-7b"};
        QCOMPARE(app.model->modelServerListing().ids, later);

        gate->release();
        QVERIFY(pumpUntil(app, [&] { return earlierLanded; }));
        app.pump();
        QCOMPARE(app.model->modelServerListing().state, ListingState::listed);
        QCOMPARE(app.model->modelServerListing().ids, later);
        std::vector<std::string> shown = shownIds(*app.model->availableModels());
        std::ranges::sort(shown);
        QCOMPARE(shown, (std::vector<std::string>{"alpha-7b", "beta-13b"}));
        QCOMPARE(app.core->catalog().listedAt(server.baseUrl()), std::optional(shown));
    }
};

KESTRUNE_APP_TEST_MAIN(tst_modellist, ModelListTest)
#include "tst_modellist.moc"
