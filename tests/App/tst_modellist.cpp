// The provider and the model menus: the catalogue refresh against a fake model server in virtual
// time, the configuration's default model, and the provider change.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"

#include "Engine/Session/SessionActor.hpp"
#include "UI/Session/Desk/SessionToolbarModel.hpp"
#include "support/FakeHttpServer.hpp"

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
    // loopback catalogue is a server of one's own, whose models are not ranked for the user: the
    // default stays until the user picks one of its models (restarts alike), and the file stays as it
    // was.
    void theConfiguredDefaultModelSurvivesRefreshes_data() {
        QTest::addColumn<QString>("configText");
        QTest::addColumn<QString>("afterStart");
        QTest::addColumn<QString>("afterFetch");
        QTest::newRow("the user's default") << "[models]\ndefault = \"zori-4.5\"\n"
                                            << "zori-4.5"
                                            << "zori-4.5";
        QTest::newRow("none named") << "# mine\n"
                                    << "zori-4.6"
                                    << "zori-4.6";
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
};

KESTRUNE_APP_TEST_MAIN(tst_modellist, ModelListTest)
#include "tst_modellist.moc"
