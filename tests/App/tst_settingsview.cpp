// The settings window through its view model over a temporary agent home whose config.toml holds
// stored values: what opening it shows and writes, the model picker's choice against list changes,
// when the text fields write, the account rows in virtual time, the on-device branches from injected
// facts, the About rows, and the keys of the real view.
#include "AppHarness.hpp"
#include "AppTestRegistry.hpp"
#include "HarnessPump.hpp"
#include "VisibleItems.hpp"

#include "App/KestruneApp.hpp"
#include "Support/Base64.hpp"
#include "Support/Json.hpp"
#include "Support/UrlPasswordMask.hpp"
#include "UI/Sheets/AuthSheetModel.hpp"
#include "UI/Sheets/SettingsViewModel.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/ListingModelServer.hpp"

#include <QClipboard>
#include <QFontMetricsF>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

constexpr const char* storedConfig = "# kept by hand\n"
                                     "[ui]\n"
                                     "permission_mode = \"auto\"\n"
                                     "\n"
                                     "[endpoints]\n"
                                     "cli_chat_proxy_base_url = \"https://proxy.example.test/v1\"\n";

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ModelChoice choice(std::string id, bool isDefault = false) {
    ModelChoice model;
    model.title = "Model " + id;
    model.id = std::move(id);
    model.isDefault = isDefault;
    return model;
}

std::string tokenExpiringAt(std::int64_t seconds) {
    return base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." +
           base64UrlEncode(Json{{"sub", "user-1"}, {"exp", seconds}}.dump()) + ".c2ln";
}

// The agent home with `storedConfig` as its config.toml, read by the store as start-up would; the
// API base variable the harness sets is dropped so the file's base is the one in force.
AppHarness::Setup storedSetup(std::function<void(CoreServices&)> more = {}) {
    AppHarness::Setup setup;
    setup.services = [more = std::move(more)](CoreServices& core) {
        ::unsetenv("ZORI_CLI_CHAT_PROXY_BASE_URL");
        std::ofstream(core.paths().configFile()) << storedConfig;
        core.config().reload();
        if (more) {
            more(core);
        }
    };
    return setup;
}

// `storedSetup` with `server` as the base, asked for its list on workers of its own.
AppHarness::Setup listedSetup(const ListingModelServer& server,
                              std::function<void(CoreServices&)> more = {}) {
    AppHarness::Setup setup = storedSetup([&server, more = std::move(more)](CoreServices& core) {
        core.config().setBaseURL(server.baseUrl());
        if (more) {
            more(core);
        }
    });
    setup.workers = std::make_shared<ThreadPoolExecutor>(2);
    return setup;
}

// Asks the configured server for its list and waits until the app holds `ids`, in that order.
bool listed(AppHarness& app, const std::vector<std::string>& ids) {
    app.model->refetchAvailableModels();
    return pumpUntil(app, [&] {
        const ModelServerListing& listing = app.model->modelServerListing();
        return listing.state == ModelServerListing::State::listed && listing.ids == ids;
    });
}

QString placeOf(const ListingModelServer& server) {
    return QStringLiteral("127.0.0.1:") + QString::number(server.http().port());
}

// The view model over the app, opened as the window opens it, with its first loads landed.
void openOver(SettingsViewModel& settings, AppHarness& app) {
    settings.setApp(app.model.get());
    settings.appear();
    app.pump();
}

// The real settings view over an app model, in a tall window of its own, shown and asked to take
// the keyboard; `root` is null (and `component` says why) when the view could not be made.
struct ShownSettings {
    explicit ShownSettings(AppHarness& app) {
        addViewModules(*view.engine());
        component.setData("import QtQuick\nimport Kestrune.Sheets\nSettingsView { }",
                          QUrl(QStringLiteral("qrc:/test/Settings.qml")));
        root = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(app.model.get())}}));
        if (!root)
            return;
        view.setContent(QUrl(), &component, root);
        view.resize(640, 4000);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        settings = root->property("model").value<SettingsViewModel*>();
        settings->appear();
        app.pump();
        view.show();
        view.requestActivate();
    }

    QQuickView view;
    // After the view, which keeps a pointer to it: it goes first.
    QQmlComponent component{view.engine()};
    QQuickItem* root = nullptr;
    SettingsViewModel* settings = nullptr;
};

// The sign-in sheet over an app model, in a window of its own, shown and holding the keyboard.
struct ShownSignInSheet {
    explicit ShownSignInSheet(AppHarness& app) {
        addViewModules(*view.engine());
        component.setData("import QtQuick\nimport Kestrune.Sheets\nAuthSheet { }",
                          QUrl(QStringLiteral("qrc:/test/SignIn.qml")));
        root = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(app.model.get())}}));
        if (!root)
            return;
        view.setContent(QUrl(), &component, root);
        view.resize(600, 1000);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.show();
        view.requestActivate();
        if (!QTest::qWaitForWindowActive(&view)) {
            root = nullptr;
            return;
        }
        root->forceActiveFocus();
    }

    QQuickItem* item(const char* name) const { return findItem(root, QString::fromLatin1(name)); }
    // Opens the own server's group by keys: its settings, or null when it did not open.
    SettingsViewModel* openOwnServer(AppHarness& app) {
        if (!tabTo("ownServerCard"))
            return nullptr;
        QTest::keyClick(&view, Qt::Key_Space);
        app.pump();
        return root->property("server").value<SettingsViewModel*>();
    }
    // Presses Tab until `name` has the keyboard (at most twenty times).
    bool tabTo(const char* name) {
        for (int i = 0; i < 20; ++i) {
            if (QQuickItem* found = item(name); found && found->hasActiveFocus())
                return true;
            QTest::keyClick(&view, Qt::Key_Tab);
        }
        return false;
    }
    void type(const char* name, const QString& text) {
        item(name)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier); // typed over what the field held
        for (const QChar character : text) {
            QTest::keyClick(&view, character.toLatin1());
        }
    }

    QQuickView view;
    QQmlComponent component{view.engine()};
    QQuickItem* root = nullptr;
};

// A keyring whose reads wait until the test lets them go.
class HeldSecretStore : public MemorySecretStore {
  public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return MemorySecretStore::read(service, account);
    }
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [this] { return waiting_ > 0; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
};

} // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The stored values are on screen as `appear` returns, before any worker ran; nothing is
    // written then or after; an edit made before the load is not taken.
    void openingShowsStoredValuesAtOnceAndWritesNothing() {
        AppHarness app(storedSetup());
        const std::filesystem::path config = app.core->paths().configFile();
        SettingsViewModel settings;
        settings.setApp(app.model.get());
        settings.setPermissionModeIndex(1);
        settings.setBaseURL(QStringLiteral("https://early.example/v1"));
        settings.commitBaseURL();
        QVERIFY(!settings.loaded());

        settings.appear();
        QVERIFY(settings.loaded());
        QCOMPARE(settings.permissionMode(), PermissionMode::auto_);
        QCOMPARE(settings.permissionModeIndex(), 2);
        QCOMPARE(settings.baseURL(), QStringLiteral("https://proxy.example.test/v1"));
        QCOMPARE(app.manualWorkers->pendingCount() > 0, true);
        app.pump();
        settings.windowClosed();
        app.pump();
        QCOMPARE(fileText(config), std::string(storedConfig));
        QCOMPARE(app.core->config().config().permissionMode, PermissionMode::auto_);
    }

    void theDefaultModelResolvesToTheConfiguredOneFirst() {
        const std::vector<ModelChoice> marked{choice("a"), choice("b", true), choice("c")};
        const std::vector<ModelChoice> plain{choice("a"), choice("c")};
        struct Case {
            const char* name;
            std::string configured;
            std::vector<ModelChoice> models;
            std::optional<std::string> resolved;
        };
        const Case cases[] = {
            {"configured and listed beats the marked entry", "c", marked, "c"},
            {"not listed: the marked entry", "z", marked, "b"},
            {"not listed, none marked: the first", "z", plain, "a"},
            {"empty list: none (the catalogue's default)", "z", {}, std::nullopt},
        };
        for (const Case& c : cases) {
            QVERIFY2(SettingsViewModel::resolveDefaultModel(c.configured, c.models) == c.resolved, c.name);
        }
        struct Follow {
            const char* name;
            std::string current;
            std::vector<ModelChoice> models;
            std::string after;
        };
        const Follow follows[] = {
            {"still listed: kept although another is marked", "c", marked, "c"},
            {"gone: the marked entry", "z", marked, "b"},
            {"gone, none marked: the first", "z", plain, "a"},
            {"empty list: kept", "c", {}, "c"},
        };
        for (const Follow& f : follows) {
            QVERIFY2(SettingsViewModel::followModelList(f.current, f.models) == f.after, f.name);
        }
    }

    // A picked model is written and stays on the picker, also when the list is rebuilt with another
    // entry marked; a model no longer listed gives way to the marked one.
    void aPickedModelIsWrittenAndStaysShown() {
        // The vEZ service's catalogue, whose marked default stands in for the user's pick.
        AppHarness app(storedSetup(
            [](CoreServices& core) { core.config().setBaseURL(std::string(defaultChatProxyBaseURL)); }));
        app.model->availableModels()->apply({choice("a"), choice("b", true), choice("c")});
        SettingsViewModel settings;
        settings.setApp(app.model.get());
        settings.appear();
        QCOMPARE(settings.defaultModel(), QStringLiteral("b"));
        QCOMPARE(settings.modelTitles(), QStringList({"Model a", "Model b (default)", "Model c"}));

        settings.chooseModel(2);
        QCOMPARE(settings.modelIndex(), 2);
        app.pump();
        QVERIFY(fileText(app.core->paths().configFile()).find("[models]\ndefault = \"c\"") !=
                std::string::npos);
        QCOMPARE(app.core->config().config().defaultModel, std::string("c"));

        // The refresh rebuilds the list (a new model, another order): the choice stays.
        app.model->availableModels()->apply({choice("d", true), choice("c"), choice("b")});
        QCOMPARE(settings.defaultModel(), QStringLiteral("c"));
        QCOMPARE(settings.modelIndex(), 1);
        // Appearing again reads the choice back from the configuration.
        settings.appear();
        QCOMPARE(settings.modelIndex(), 1);
        // Gone from the list: the marked entry; the configuration is not touched by the move.
        app.model->availableModels()->apply({choice("d", true), choice("e")});
        QCOMPARE(settings.defaultModel(), QStringLiteral("d"));
        app.pump();
        QCOMPARE(app.core->config().config().defaultModel, std::string("c"));
    }

    // The app's own refresh of the service's list (the catalogue, which marks its default) keeps a picked
    // model on the picker and in the configuration.
    void theModelListRefreshDoesNotMoveThePickedModel() {
        AppHarness app(storedSetup([](CoreServices& core) {
            core.config().setBaseURL(std::string(defaultChatProxyBaseURL));
            std::ofstream(core.paths().home() / "models_cache.json")
                << R"({"models": {"zori-4.5": {"name": "Zori 4.5"}, "zori-4.6": {"name": "Zori 4.6"}}})";
        }));
        app.model->refreshAvailableModels(false);
        app.pump();
        const std::vector<ModelChoice> models = app.model->availableModels()->choices();
        QVERIFY(models.size() >= 2);
        const auto unmarked = std::ranges::find_if(models, [](const ModelChoice& c) { return !c.isDefault; });
        QVERIFY(unmarked != models.end());
        SettingsViewModel settings;
        settings.setApp(app.model.get());
        settings.appear();
        settings.chooseModel(int(unmarked - models.begin()));
        app.pump();
        app.model->refreshAvailableModels(false);
        app.pump();
        QCOMPARE(settings.defaultModel(), QString::fromStdString(unmarked->id));
        QCOMPARE(settings.modelIndex(), int(unmarked - models.begin()));
        QCOMPARE(app.core->config().config().defaultModel, unmarked->id);
    }

    // The sign-in sheet's "Use a model server of my own" is the Models settings surfaced early: filled
    // by keys and checked against a loopback server, "Use this server" stores the base, the model and
    // the key where the settings do, closes the sheet, remembers the server as answering and asks it
    // for its list. KESTRUNE_OWN_SERVER_SHOTS names a folder for the filled sheet, light and dark.
    void theSignInSheetTakesAModelServerOfOnesOwn() {
        FakeHttpServer server;
        server.enqueue("/chat/completions", FakeReply::withBody(404, "404 page not found"));
        server.enqueue("/v1/chat/completions", FakeReply::withBody(400, R"({"error":"messages required"})"));
        server.enqueue("/v1/models", FakeReply::withBody(200, R"({"data":[{"id":"llama3.2:1b"}]})"));
        AppHarness::Setup setup = storedSetup();
        setup.workers = std::make_shared<ThreadPoolExecutor>(2);
        AppHarness app(std::move(setup));
        ShownSignInSheet shown(app);
        QVERIFY2(shown.root, qPrintable(shown.component.errorString()));
        QSignalSpy finished(shown.root, SIGNAL(finished()));
        QVERIFY(!shown.item("ownServerGroup"));
        QVERIFY(shown.tabTo("ownServerCard"));
        QTest::keyClick(&shown.view, Qt::Key_Space);
        app.pump();
        QVERIFY(shown.item("ownServerGroup"));
        auto* settings = shown.root->property("server").value<SettingsViewModel*>();
        QVERIFY(settings);
        // The stored base (another server than the vEZ service's) is offered as it stands.
        QCOMPARE(shown.item("ownServerBaseURLField")->property("text").toString(),
                 QStringLiteral("https://proxy.example.test/v1"));

        const QString typed = QString::fromStdString(server.baseUrl());
        shown.type("ownServerBaseURLField", typed);
        QVERIFY(shown.tabTo("ownServerCheckButton"));
        QTest::keyClick(&shown.view, Qt::Key_Space);
        QVERIFY(pumpUntil(app, [&] { return !settings->checkingEndpoint(); }));
        QCOMPARE(shown.item("ownServerEndpointCaption")->property("text").toString(),
                 QStringLiteral("Chat completions answer at ") + typed +
                     QStringLiteral("/v1/chat/completions, with /v1 added to the URL as typed."));
        QVERIFY(shown.tabTo("ownServerBetterBaseButton"));
        QTest::keyClick(&shown.view, Qt::Key_Space);
        QCOMPARE(shown.item("ownServerBaseURLField")->property("text").toString(), typed + "/v1");
        shown.type("ownServerKeyField", QStringLiteral("sk-local"));
        // The model is the server's only one, from its list: nothing to type.
        QVERIFY(pumpUntil(app, [&] {
            QQuickItem* picker = shown.item("ownServerModelPicker");
            return picker && picker->property("displayText").toString() == "llama3.2:1b";
        }));
        QVERIFY(!shown.item("ownServerModelField"));

        if (const QString folder = qEnvironmentVariable("KESTRUNE_OWN_SERVER_SHOTS"); !folder.isEmpty()) {
            for (const auto& [scheme, name] :
                 {std::pair(Enums::Appearance::Light, "light"), std::pair(Enums::Appearance::Dark, "dark")}) {
                app.model->setAppearance(scheme);
                QTest::qWait(300);
                QVERIFY(shown.view.grabWindow().save(folder + "/sign-in-own-server-" + name + ".png"));
            }
            app.model->setAppearance(Enums::Appearance::Light);
        }

        QVERIFY(shown.tabTo("useOwnServerButton"));
        QTest::keyClick(&shown.view, Qt::Key_Space);
        QCOMPARE(finished.count(), 1);
        QVERIFY(pumpUntil(app, [&] {
            const ZoriConfig config = app.core->config().config();
            return config.baseURL == (typed + "/v1").toStdString() && config.defaultModel == "llama3.2:1b" &&
                   app.model->account().isSignedIn;
        }));
        QCOMPARE(app.defaults->stringValue(std::string(AppModel::answeredModelServerKey)),
                 (typed + "/v1").toStdString());
        QVERIFY(pumpUntil(app, [&] {
            const auto& models = app.model->availableModels()->choices();
            return models.size() == 1 && models[0].id == "llama3.2:1b";
        }));
        app.core->config().reload();
        QCOMPARE(app.core->config().config().defaultModel, std::string("llama3.2:1b"));
        QCOMPARE(app.core->auth()->bearerToken(false), std::string("sk-local"));
    }

    // The key in the sheet's field is the one "Check" and the model list ask with, cleaned as a pasted
    // key is; one that holds a line break is refused in words and never sent. A server asked with a key
    // is not one that needs no sign-in.
    void theSignInSheetAsksWithTheKeyTypedInIt() {
        struct Case {
            const char* name;
            QString typedKey;
            // What arrives; none when the key is refused.
            std::optional<std::string> arrives;
            QString said;
        };
        const Case cases[] = {
            {"CR LF", QStringLiteral("sk-typed\r\n"), "Bearer sk-typed", {}},
            {"spaces and Bearer", QStringLiteral("  Bearer sk-typed "), "Bearer sk-typed", {}},
            {"two lines", QStringLiteral("sk-typed\nX-Injected: yes"), std::nullopt,
             QStringLiteral(
                 "The API key typed holds a line break inside it, so it is neither sent nor stored. "
                 "Paste the key alone, on one line.")},
        };
        for (const Case& c : cases) {
            FakeHttpServer server;
            server.answer("/v1/models", [](const RecordedRequest& request) {
                return request.header("Authorization")
                           ? FakeReply::withBody(200, R"({"data":[{"id":"own-7b"}]})")
                           : FakeReply::withBody(401, R"({"error":"key required"})");
            });
            server.answer("/v1/chat/completions", [](const RecordedRequest&) {
                return FakeReply::withBody(401, R"({"error":"invalid api key"})");
            });
            AppHarness::Setup setup = storedSetup();
            setup.workers = std::make_shared<ThreadPoolExecutor>(2);
            AppHarness app(std::move(setup));
            ShownSignInSheet shown(app);
            QVERIFY2(shown.root, qPrintable(shown.component.errorString()));
            SettingsViewModel* settings = shown.openOwnServer(app);
            QVERIFY(settings);
            // As pasted: the field takes it into the sheet's own state.
            shown.root->property("model").value<QObject*>()->setProperty("apiKey", c.typedKey);
            const QString base = QString::fromStdString(server.baseUrl()) + QStringLiteral("/v1");
            shown.type("ownServerBaseURLField", base);
            QVERIFY(shown.tabTo("ownServerCheckButton"));
            QVERIFY2(pumpUntil(app, [&] { return !settings->askingModels(); }), c.name);
            QTest::keyClick(&shown.view, Qt::Key_Space);
            QVERIFY2(pumpUntil(app, [&] { return !settings->checkingEndpoint(); }), c.name);
            const QString caption = shown.item("ownServerEndpointCaption")->property("text").toString();
            QVERIFY2(!caption.contains(QStringLiteral("Settings \u2192 Account")), qPrintable(caption));
            for (const RecordedRequest& request : server.requests()) {
                QVERIFY2(!request.header("X-Injected"), c.name);
                QCOMPARE(request.header("Authorization"), c.arrives);
            }
            if (c.arrives) {
                std::set<std::string> paths;
                for (const RecordedRequest& request : server.requests())
                    paths.insert(request.path);
                QCOMPARE(paths, (std::set<std::string>{"/v1/models", "/v1/chat/completions"}));
                QCOMPARE(caption,
                         QStringLiteral("Chat completions answer at ") + base +
                             QStringLiteral("/chat/completions. The server refused the API key set in "
                                            "the API key field below."));
                QVERIFY2(pumpUntil(app,
                                   [&] {
                                       QQuickItem* picker = shown.item("ownServerModelPicker");
                                       return picker &&
                                              picker->property("displayText").toString() == "own-7b";
                                   }),
                         c.name);
            } else {
                QVERIFY2(server.requests().empty(), c.name);
                QCOMPARE(caption, c.said);
                QVERIFY2(
                    settings->modelListingText().contains(QStringLiteral("holds a line break inside it")),
                    qPrintable(settings->modelListingText()));
                // An id typed would go with the same key: what it asks for is a key that can be sent.
                QVERIFY2(!settings->modelListingText().contains(QStringLiteral("Type the model")),
                         qPrintable(settings->modelListingText()));
            }
            if (const QString folder = qEnvironmentVariable("KESTRUNE_OWN_SERVER_SHOTS"); !folder.isEmpty()) {
                QTest::qWait(300);
                QVERIFY(shown.view.grabWindow().save(folder + "/sign-in-typed-key-" +
                                                     QString::fromLatin1(c.name).replace(' ', '-') + ".png"));
            }
            // Asked with a key, or not answered: nothing shows the server needs no sign-in.
            QCOMPARE(app.defaults->stringValue(std::string(AppModel::answeredModelServerKey)), std::nullopt);
        }
    }

    // "Needs no sign-in" is said only of a server that answered an ask without a key: not of one that
    // asked for a key, nor of one that answered to the key in force.
    void needsNoSignInOnlyOfAServerThatAnsweredWithoutAKey() {
        struct Case {
            const char* name;
            int status;
            bool keyStored;
            bool needsNoSignIn;
        };
        const Case cases[] = {
            {"answers without a key", 400, false, true},
            {"asks for a key", 401, false, false},
            {"answers to the stored key", 400, true, false},
        };
        for (const Case& c : cases) {
            FakeHttpServer server;
            server.answer("/v1/chat/completions",
                          [&c](const RecordedRequest&) { return FakeReply::withBody(c.status, "{}"); });
            server.answer("/v1/models", [&c](const RecordedRequest&) {
                return FakeReply::withBody(c.status == 401 ? 401 : 200, R"({"data":[{"id":"own-7b"}]})");
            });
            AppHarness::Setup setup = storedSetup();
            setup.workers = std::make_shared<ThreadPoolExecutor>(2);
            AppHarness app(std::move(setup));
            if (c.keyStored)
                app.core->auth()->saveAPIKey("sk-own");
            SettingsViewModel settings;
            openOver(settings, app);
            const QString base = QString::fromStdString(server.baseUrl()) + QStringLiteral("/v1");
            settings.setBaseURL(base);
            settings.checkBaseURL();
            QVERIFY2(pumpUntil(app, [&] { return !settings.checkingEndpoint() && !settings.askingModels(); }),
                     c.name);
            QVERIFY2(pumpUntil(app,
                               [&] {
                                   return app.model->modelServerListing().state ==
                                              ModelServerListing::State::listed ||
                                          app.model->modelServerListing().state ==
                                              ModelServerListing::State::failed;
                               }),
                     c.name);
            QCOMPARE(app.defaults->stringValue(std::string(AppModel::answeredModelServerKey)).has_value(),
                     c.needsNoSignIn);
            QCOMPARE(settings.ownServerAccountText().contains(QStringLiteral("needs no sign-in")),
                     c.needsNoSignIn);
        }
    }

    // A password in the API base URL is masked in its field, so Select All and Copy never takes it, and
    // it is kept when the rest of the URL is edited.
    void theBaseURLFieldMasksItsPasswordAndKeepsIt() {
        const std::string withPassword = "http://alice:Pw-s3cret-4411@127.0.0.1:9/v1";
        AppHarness app(storedSetup([&](CoreServices& core) { core.config().setBaseURL(withPassword); }));
        ShownSettings shown(app);
        QVERIFY2(shown.root, qPrintable(shown.component.errorString()));
        QQuickItem* field = findItem(shown.root, QStringLiteral("baseURLField"));
        QVERIFY(field);
        const QString masked = QStringLiteral("http://alice:") + QString::fromUtf8(urlPasswordMask.data()) +
                               QStringLiteral("@127.0.0.1:9/v1");
        QCOMPARE(field->property("text").toString(), masked);
        QVERIFY(QTest::qWaitForWindowActive(&shown.view));
        if (const QString folder = qEnvironmentVariable("KESTRUNE_OWN_SERVER_SHOTS"); !folder.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(shown.view.grabWindow().save(folder + "/settings-base-url-masked.png"));
        }
        field->forceActiveFocus(Qt::TabFocusReason);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&shown.view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&shown.view, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!QGuiApplication::clipboard()->text().contains(QStringLiteral("Pw-s3cret")));
        // The path edited by keys: the password stays, and is saved with the URL.
        QTest::keyClick(&shown.view, Qt::Key_End);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&shown.view, Qt::Key_Backspace);
        for (const char character : std::string_view("/api/v1"))
            QTest::keyClick(&shown.view, character);
        QCOMPARE(field->property("text").toString(), QStringLiteral("http://alice:") +
                                                         QString::fromUtf8(urlPasswordMask.data()) +
                                                         QStringLiteral("@127.0.0.1:9/api/v1"));
        QCOMPARE(shown.settings->baseURL(), QStringLiteral("http://alice:Pw-s3cret-4411@127.0.0.1:9/api/v1"));
        QVERIFY(shown.settings->commitBaseURL());
        QVERIFY(pumpUntil(app, [&] {
            return app.core->config().config().baseURL == "http://alice:Pw-s3cret-4411@127.0.0.1:9/api/v1";
        }));
    }

    // A model in force that the own server's list lacks is not shown as chosen: the picker asks for a
    // pick and says why; a pick from the list then shows that one.
    void thePickerAsksForAPickWhenTheListLacksTheModel() {
        ListingModelServer server({"b-13b", "a-7b"});
        AppHarness app(
            listedSetup(server, [](CoreServices& core) { core.config().setDefaultModel("llama3.2:1b"); }));
        QVERIFY(listed(app, {"b-13b", "a-7b"}));
        ShownSettings shown(app);
        QVERIFY2(shown.root, qPrintable(shown.component.errorString()));
        QQuickItem* picker = findItem(shown.root, QStringLiteral("modelPicker"));
        QVERIFY(picker);
        QCOMPARE(picker->property("currentIndex").toInt(), -1);
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Pick a model"));
        // The server's order, none ranked "(default)".
        QCOMPARE(shown.settings->modelTitles(), QStringList({"b-13b", "a-7b"}));
        QCOMPARE(
            findItem(shown.root, QStringLiteral("modelPickCaption"))->property("text").toString(),
            QStringLiteral("Pick a model: ") + placeOf(server) +
                QStringLiteral(" lists 2 models, not “llama3.2:1b”. Nothing is sent to it until you pick "
                               "one."));
        QVERIFY(!findItem(shown.root, QStringLiteral("defaultModelField")));
        shown.settings->chooseModel(1);
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("a-7b"));
        QVERIFY(!findItem(shown.root, QStringLiteral("modelPickCaption")));
    }

    // A base entered in Settings has its server asked for its models. The model in force is kept when
    // the server lists it; a server with one model gives that one; otherwise the user picks, and until
    // then no model is in force (the service's is not kept) and none is written.
    void aChangedBaseHasItsServerAskedForItsModels() {
        struct Case {
            const char* name;
            std::vector<std::string> listed;
            std::optional<std::string> named;
            QString inForce;
            bool pick;
        };
        const Case cases[] = {
            {"two, none named: none in force", {"alpha-7b", "beta-13b"}, std::nullopt, "", true},
            {"two, the named model on it", {"alpha-7b", "beta-13b"}, "beta-13b", "beta-13b", false},
            {"one", {"solo-3b"}, std::nullopt, "solo-3b", false},
        };
        for (const Case& c : cases) {
            ListingModelServer server(c.listed);
            AppHarness::Setup setup = storedSetup([&](CoreServices& core) {
                if (c.named) {
                    core.config().setDefaultModel(*c.named);
                }
            });
            setup.workers = std::make_shared<ThreadPoolExecutor>(2);
            AppHarness app(std::move(setup));
            SettingsViewModel settings;
            openOver(settings, app);
            settings.setBaseURL(QString::fromStdString(server.baseUrl()));
            QVERIFY2(settings.commitBaseURL(), c.name);
            QVERIFY2(settings.askingModels(), c.name);
            QVERIFY2(!settings.needsModelPick(), c.name);
            QVERIFY2(pumpUntil(app, [&] { return !settings.askingModels(); }), c.name);
            QStringList titles;
            for (const std::string& id : c.listed) {
                titles << QString::fromStdString(id);
            }
            QCOMPARE(settings.modelTitles(), titles);
            QCOMPARE(settings.defaultModel(), c.inForce);
            QVERIFY2(settings.needsModelPick() == c.pick, c.name);
            QCOMPARE(settings.modelPickText().isEmpty(), !c.pick);
            QCOMPARE(app.core->config().config().defaultModel, c.inForce.toStdString());
            QVERIFY2(settings.modelsCaption().startsWith("New sessions use the model picked here"), c.name);
            // No model is written for the user.
            QVERIFY2(c.named ||
                         fileText(app.core->paths().configFile()).find("[models]") == std::string::npos,
                     c.name);
            if (c.pick) {
                settings.chooseModel(1);
                QVERIFY(!settings.needsModelPick());
                QVERIFY(
                    pumpUntil(app, [&] { return app.core->config().config().defaultModel == "beta-13b"; }));
                // Written on a worker, after the value took effect.
                QVERIFY(pumpUntil(app, [&] {
                    return fileText(app.core->paths().configFile()).find("default = \"beta-13b\"") !=
                           std::string::npos;
                }));
            }
            // The same base again asks nothing more.
            const std::size_t asked = server.http().requests().size();
            settings.setBaseURL(QString::fromStdString(server.baseUrl() + "/"));
            settings.commitBaseURL();
            QVERIFY(!settings.askingModels());
            app.pump();
            QCOMPARE(server.http().requests().size(), asked);
        }
    }

    // The first-run sheet's own server: the base entered (Return) has the server asked for its models,
    // which replace the typed model; "Use this server" waits for the user's pick, made with a key.
    void theSignInSheetOffersTheServersModels() {
        ListingModelServer server({"alpha-7b", "beta-13b"});
        AppHarness::Setup setup = storedSetup();
        setup.workers = std::make_shared<ThreadPoolExecutor>(2);
        AppHarness app(std::move(setup));
        ShownSignInSheet shown(app);
        QVERIFY2(shown.root, qPrintable(shown.component.errorString()));
        QSignalSpy finished(shown.root, SIGNAL(finished()));
        QVERIFY(shown.tabTo("ownServerCard"));
        QTest::keyClick(&shown.view, Qt::Key_Space);
        app.pump();
        auto* settings = shown.root->property("server").value<SettingsViewModel*>();
        QVERIFY(settings);
        QVERIFY(shown.item("ownServerModelField"));
        shown.type("ownServerBaseURLField", QString::fromStdString(server.baseUrl()));
        QTest::keyClick(&shown.view, Qt::Key_Return);
        QVERIFY(
            pumpUntil(app, [&] { return settings->modelTitles().size() == 2 && !settings->askingModels(); }));
        QQuickItem* picker = shown.item("ownServerModelPicker");
        QVERIFY(picker);
        QVERIFY(!shown.item("ownServerModelField"));
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Pick a model"));
        QVERIFY(shown.item("ownServerModelPickCaption")
                    ->property("text")
                    .toString()
                    .startsWith("Pick a model: "));
        QVERIFY(!shown.item("useOwnServerButton")->isEnabled());

        if (const QString folder = qEnvironmentVariable("KESTRUNE_OWN_SERVER_SHOTS"); !folder.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(shown.view.grabWindow().save(folder + "/sign-in-own-server-pick-light.png"));
        }
        picker->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&shown.view, Qt::Key_Down);
        QCOMPARE(settings->defaultModel(), QStringLiteral("alpha-7b"));
        QVERIFY(shown.item("useOwnServerButton")->isEnabled());
        QVERIFY(shown.tabTo("useOwnServerButton"));
        QTest::keyClick(&shown.view, Qt::Key_Space);
        QCOMPARE(finished.count(), 1);
        QVERIFY(pumpUntil(app, [&] {
            const ZoriConfig config = app.core->config().config();
            return config.baseURL == server.baseUrl() && config.defaultModel == "alpha-7b";
        }));
    }

    // The first-run sheet's own-server group, opened while the vEZ service is still the base, offers
    // nothing of the service's: no catalogue entry, no default model in the model field.
    void theSignInSheetShowsNothingOfTheServiceBeforeABase() {
        AppHarness app(storedSetup(
            [](CoreServices& core) { core.config().setBaseURL(std::string(defaultChatProxyBaseURL)); }));
        app.model->availableModels()->apply({{.id = "zori-4.6", .title = "Zori 4.6", .isDefault = true}});
        ShownSignInSheet shown(app);
        QVERIFY2(shown.root, qPrintable(shown.component.errorString()));
        SettingsViewModel* settings = shown.openOwnServer(app);
        QVERIFY(settings);
        QCOMPARE(settings->modelTitles(), QStringList{});
        QVERIFY(!shown.item("ownServerModelPicker"));
        QCOMPARE(shown.item("ownServerModelField")->property("text").toString(), QString());
        QCOMPARE(shown.item("ownServerBaseURLField")->property("text").toString(), QString());
    }

    // With no list, one's own server has no model in force and the field is empty, with nothing of the
    // service's in it; what is typed there is written once, trimmed, when editing ends.
    void theDefaultModelFieldIsSavedWhenEditingEnds() {
        AppHarness app(storedSetup());
        app.model->availableModels()->apply({});
        SettingsViewModel settings;
        openOver(settings, app);
        QCOMPARE(settings.defaultModel(), QString());
        QVERIFY(settings.modelTitles().isEmpty());
        for (const QString& typed :
             {QStringLiteral("m"), QStringLiteral("my"), QStringLiteral(" my-model ")}) {
            settings.setDefaultModelText(typed);
            app.pump();
        }
        QCOMPARE(fileText(app.core->paths().configFile()), std::string(storedConfig));
        settings.commitDefaultModel();
        app.pump();
        QCOMPARE(app.core->config().config().defaultModel, std::string("my-model"));
    }

    // Typed letter by letter the base is written once when editing ends (Return, focus loss or the
    // window closing), trimmed; ending again writes nothing; a cleared field writes nothing.
    void theBaseURLIsWrittenOnceWhenEditingEnds() {
        AppHarness app(storedSetup());
        const std::filesystem::path config = app.core->paths().configFile();
        SettingsViewModel settings;
        openOver(settings, app);
        const QString typed = QStringLiteral("  https://new.example/v1 ");
        for (int length = 1; length <= typed.size(); ++length) {
            settings.setBaseURL(typed.left(length));
            app.pump();
            QCOMPARE(fileText(config), std::string(storedConfig));
        }
        settings.commitBaseURL();
        app.pump();
        const std::string written = fileText(config);
        QVERIFY(written.find("cli_chat_proxy_base_url = \"https://new.example/v1\"") != std::string::npos);
        QCOMPARE(app.core->config().config().baseURL, std::string("https://new.example/v1"));

        // Focus loss after Return: nothing more is written (a marker in the file stays).
        std::ofstream(config) << "# marker\n";
        settings.commitBaseURL();
        settings.windowClosed();
        app.pump();
        QCOMPARE(fileText(config), std::string("# marker\n"));

        settings.setBaseURL(QString());
        settings.commitBaseURL();
        settings.setBaseURL(QStringLiteral("   "));
        settings.windowClosed();
        app.pump();
        QCOMPARE(fileText(config), std::string("# marker\n"));

        // Closing the window ends the edit too.
        settings.setBaseURL(QStringLiteral("https://closed.example/v1"));
        settings.windowClosed();
        app.pump();
        QVERIFY(fileText(config).find("https://closed.example/v1") != std::string::npos);
    }

    // "Always approve" is written once; choosing it again writes nothing; saves land in the order made.
    void permissionModesAreWrittenInOrder() {
        AppHarness app(storedSetup());
        const std::filesystem::path config = app.core->paths().configFile();
        SettingsViewModel settings;
        openOver(settings, app);
        settings.setPermissionModeIndex(1);
        app.pump();
        QVERIFY(fileText(config).find("permission_mode = \"always-approve\"") != std::string::npos);
        std::ofstream(config) << "# marker\n";
        settings.setPermissionModeIndex(1);
        app.pump();
        QCOMPARE(fileText(config), std::string("# marker\n"));

        // Three choices queued before any runs: the last one is what stays.
        settings.setPermissionModeIndex(0);
        settings.setPermissionModeIndex(2);
        settings.setPermissionModeIndex(0);
        QSignalSpy settled(&settings, &SettingsViewModel::savesSettled);
        app.pump();
        QCOMPARE(settled.count(), 1);
        QVERIFY(fileText(config).find("permission_mode = \"ask\"") != std::string::npos);
        QCOMPARE(app.core->config().config().permissionMode, PermissionMode::ask);
    }

    // Every stored grant is listed where the user can see it, "always allow all" changes what the
    // section says while it holds, and each grant is withdrawn from its file by its Remove.
    void storedGrantsAreShownAndEachIsRemoved() {
        const std::filesystem::path workspace = "/work/alpha";
        AppHarness app(storedSetup([&](CoreServices& core) {
            core.permissionGrants()->setGlobalAlwaysAllowAll(true);
            core.permissionGrants()->addProjectKey(workspace, "run_terminal_command::npm test");
            core.permissionGrants()->addSessionKey({"0f4c2a9e-1111-2222-3333-444455556666", workspace},
                                                   "search_replace");
        }));
        SettingsViewModel settings;
        openOver(settings, app);
        const auto rows = [&] {
            QStringList lines;
            for (const QVariant& row : settings.storedGrants()) {
                lines << row.toMap().value("title").toString() + " | " +
                             row.toMap().value("detail").toString();
            }
            return lines;
        };
        QCOMPARE(rows(), QStringList({"Always allow all tools | Every tool, every session",
                                      "run_terminal_command: npm test | Project · /work/alpha",
                                      "search_replace | Session 0f4c2a9e · /work/alpha"}));
        QVERIFY(settings.allowsAllTools());
        QVERIFY(app.model->allowsAllTools());
        QVERIFY(settings.permissionCaption().startsWith("Always allow all tools is on"));
        QVERIFY(!settings.terminalCaption().contains("still need your approval"));

        QSignalSpy grantsChanged(&settings, &SettingsViewModel::grantsChanged);
        settings.removeGrant(0);
        QVERIFY2(!settings.allowsAllTools(), "withdrawn at once");
        QVERIFY(!app.model->allowsAllTools());
        QVERIFY(settings.permissionCaption().startsWith("Per-session mode"));
        QVERIFY(settings.terminalCaption().contains("commands still need your approval"));
        app.pump();
        QVERIFY(grantsChanged.count() >= 2);
        QCOMPARE(fileText(app.core->permissionGrants()->globalFileURL()),
                 std::string(R"({"alwaysAllowAll":false,"keys":[]})"));
        QCOMPARE(rows().size(), 2);
        settings.removeGrant(1);
        settings.removeGrant(0);
        app.pump();
        QVERIFY(settings.storedGrants().isEmpty());
        QVERIFY(app.core->permissionGrants()->listGrants().empty());
        settings.removeGrant(0);
        app.pump();
    }

    // A model typed for an own server is asked for whatever the server lists, also after the list
    // changes and when the window opens again; the base's caption says the key goes there too.
    void aTypedModelStaysWhateverTheServerLists() {
        ListingModelServer server({"a", "b"});
        AppHarness app(listedSetup(server));
        QVERIFY(listed(app, {"a", "b"}));
        SettingsViewModel settings;
        openOver(settings, app);
        QVERIFY(settings.baseURLCaption().contains(
            QString::fromStdString(server.baseUrl() + "/chat/completions")));
        QVERIFY(settings.baseURLCaption().contains("vEZ API key"));
        QVERIFY(settings.baseURLCaption().contains("sent to this server too"));
        settings.setDefaultModelText(QStringLiteral(" llama3.2:1b "));
        settings.commitDefaultModel();
        QVERIFY(pumpUntil(app, [&] { return app.core->config().config().defaultModel == "llama3.2:1b"; }));
        QCOMPARE(settings.modelIndex(), -1);

        server.listWith(FakeReply::withBody(200, R"({"object":"list","data":[{"id":"c"}]})"));
        QVERIFY(listed(app, {"c"}));
        QCOMPARE(settings.defaultModel(), QStringLiteral(" llama3.2:1b "));
        QVERIFY(settings.needsModelPick()); // kept, not sent: the user is asked to pick
        settings.appear();
        QCOMPARE(settings.defaultModel(), QStringLiteral("llama3.2:1b"));
        app.core->config().reload();
        // And after a restart.
        QCOMPARE(app.core->config().config().defaultModel, std::string("llama3.2:1b"));

        app.core->config().setBaseURL(std::string(defaultChatProxyBaseURL));
        settings.appear();
        QVERIFY(settings.baseURLCaption().startsWith("The vEZ service."));
    }

    // A caption that wraps to several lines takes them all: what follows it in its column starts
    // below its last line, not over its second (the own server's caption is three lines here).
    void aWrappedCaptionPushesDownWhatFollowsIt() {
        AppHarness app(storedSetup());
        ShownSettings shown(app);
        QVERIFY2(shown.root, qPrintable(shown.component.errorString()));
        QQuickItem* caption = findItem(shown.root, QStringLiteral("baseURLCaption"));
        QVERIFY(caption);
        QTRY_VERIFY(caption->isVisible() && caption->width() > 0);
        const qreal oneLine = QFontMetricsF(caption->property("font").value<QFont>()).lineSpacing();
        QTRY_VERIFY(caption->implicitHeight() > 1.5 * oneLine);
        QQuickItem* next = nullptr;
        const QList<QQuickItem*> column = caption->parentItem()->childItems();
        for (qsizetype i = column.indexOf(caption) + 1; i < column.size() && !next; ++i) {
            if (column[i]->isVisible() && column[i]->height() > 0)
                next = column[i];
        }
        QVERIFY(next);
        QTRY_VERIFY2(
            next->y() >= caption->y() + caption->implicitHeight(),
            qPrintable(QStringLiteral("the caption's %1 px of lines end at %2, the next row starts at %3")
                           .arg(caption->implicitHeight())
                           .arg(caption->y() + caption->implicitHeight())
                           .arg(next->y())));
    }

    // A typed base that is no http(s) URL is refused when editing ends, saying why, and nothing is
    // written; typing again takes the words away; a usable base is written as before.
    void aBaseThatIsNoURLIsRefusedWithItsReason() {
        AppHarness app(storedSetup());
        const std::filesystem::path config = app.core->paths().configFile();
        SettingsViewModel settings;
        openOver(settings, app);
        const struct {
            const char* typed;
            const char* words;
        } refused[] = {
            {"localhost:8080/v1",
             "needs http:// or https:// in front, for example http://localhost:8080/v1."},
            {"http://my host/v1", "A URL has no spaces"},
            {"ftp://models.example/v1", "Only http:// and https:// servers can be used, not ftp://."},
        };
        for (const auto& entry : refused) {
            settings.setBaseURL(QString::fromUtf8(entry.typed));
            QCOMPARE(settings.endpointText(), QString());
            settings.commitBaseURL();
            app.pump();
            QVERIFY2(settings.endpointText().contains(QString::fromUtf8(entry.words)),
                     qPrintable(settings.endpointText()));
            QCOMPARE(settings.endpointTone(), QStringLiteral("orange"));
            QCOMPARE(fileText(config), std::string(storedConfig));
            QCOMPARE(app.core->config().config().baseURL, std::string("https://proxy.example.test/v1"));
        }
        settings.setBaseURL(QStringLiteral("http://127.0.0.1:8080"));
        QCOMPARE(settings.endpointText(), QString());
        settings.commitBaseURL();
        app.pump();
        QCOMPARE(settings.endpointText(), QString());
        QCOMPARE(app.core->config().config().baseURL, std::string("http://127.0.0.1:8080"));
    }

    // "Check" asks the server on a worker while the window goes on (the answer held back shows
    // "Asking …"); what it says of each server, and the base with /v1 stored when offered.
    void checkingTheBaseSaysWhereChatCompletionsAnswer() {
        struct Case {
            const char* name;
            const char* typedPath;
            std::vector<std::pair<std::string, int>> replies;
            // "{url}" is the server's address.
            QString text;
            QString tone;
            QString better;
        };
        const Case cases[] = {
            {"as typed",
             "/v1",
             {{"/v1/chat/completions", 400}},
             "Chat completions answer at {url}/v1/chat/completions.",
             "secondary",
             ""},
            {"with v1",
             "",
             {{"/chat/completions", 404}, {"/v1/chat/completions", 400}},
             "Chat completions answer at {url}/v1/chat/completions, with /v1 added to the URL as typed.",
             "secondary",
             "{url}/v1"},
            {"neither",
             "/api",
             {{"/api/chat/completions", 404}, {"/api/v1/chat/completions", 404}},
             "No chat-completions endpoint at {url}/api/chat/completions or {url}/api/v1/chat/completions.",
             "orange",
             ""},
        };
        for (const Case& c : cases) {
            FakeHttpServer server;
            const auto withURL = [&](QString text) {
                return text.replace(QStringLiteral("{url}"), QString::fromStdString(server.baseUrl()));
            };
            auto gate = std::make_shared<FakeGate>();
            for (const auto& [path, status] : c.replies) {
                FakeReply reply = FakeReply::withBody(status, "{}");
                reply.hold = gate;
                server.enqueue(path, reply);
            }
            AppHarness::Setup setup = storedSetup();
            setup.workers = std::make_shared<ThreadPoolExecutor>(2);
            AppHarness app(std::move(setup));
            SettingsViewModel settings;
            openOver(settings, app);
            const QString typed = QString::fromStdString(server.baseUrl()) + QString::fromUtf8(c.typedPath);
            settings.setBaseURL(typed);
            settings.checkBaseURL();
            QVERIFY2(settings.checkingEndpoint(), c.name);
            QCOMPARE(settings.endpointText(), QStringLiteral("Asking ") + typed + QStringLiteral("…"));
            QVERIFY2(server.waitForRequests(1, 5s), c.name);
            app.pump();
            QVERIFY2(settings.checkingEndpoint(), c.name);
            gate->release();
            QVERIFY2(pumpUntil(app, [&] { return !settings.checkingEndpoint(); }), c.name);
            QCOMPARE(settings.endpointText(), withURL(c.text));
            QCOMPARE(settings.endpointTone(), c.tone);
            QCOMPARE(settings.betterBaseURL(), withURL(c.better));
            // Checked bases are saved first.
            QCOMPARE(app.core->config().config().baseURL, typed.toStdString());
            // A base that answered is remembered: no later start asks to sign in while it is set.
            const std::optional<std::string> answered =
                app.defaults->stringValue(std::string(AppModel::answeredModelServerKey));
            QCOMPARE(answered, c.tone == QStringLiteral("secondary") ? std::optional(typed.toStdString())
                                                                     : std::nullopt);
            if (!settings.betterBaseURL().isEmpty()) {
                server.enqueue("/v1/models", FakeReply::withBody(200, R"({"data":[{"id":"llama3.2:1b"}]})"));
                settings.useBetterBaseURL();
                QVERIFY(pumpUntil(app, [&] {
                    return app.core->config().config().baseURL == withURL(c.better).toStdString();
                }));
                QCOMPARE(settings.baseURL(), withURL(c.better));
                QCOMPARE(settings.betterBaseURL(), QString());
                // The list is asked of the base now stored.
                QVERIFY2(pumpUntil(app,
                                   [&] {
                                       const auto& models = app.model->availableModels()->choices();
                                       return models.size() == 1 && models[0].id == "llama3.2:1b";
                                   }),
                         c.name);
                QCOMPARE(app.defaults->stringValue(std::string(AppModel::answeredModelServerKey)),
                         withURL(c.better).toStdString());
            }
        }
    }

    // A check whose base is edited before the server answers says nothing of the old base.
    void aCheckOvertakenByAnEditIsDropped() {
        FakeHttpServer server;
        auto gate = std::make_shared<FakeGate>();
        FakeReply held = FakeReply::withBody(400, "{}");
        held.hold = gate;
        server.enqueue("/v1/chat/completions", held);
        AppHarness::Setup setup = storedSetup();
        setup.workers = std::make_shared<ThreadPoolExecutor>(2);
        AppHarness app(std::move(setup));
        SettingsViewModel settings;
        openOver(settings, app);
        settings.setBaseURL(QString::fromStdString(server.baseUrl() + "/v1"));
        settings.checkBaseURL();
        QVERIFY(server.waitForRequests(1, 5s));
        settings.setBaseURL(QStringLiteral("http://127.0.0.1:9/v1"));
        QVERIFY(!settings.checkingEndpoint());
        gate->release();
        QTest::qWait(200);
        app.pump();
        QCOMPARE(settings.endpointText(), QString());
    }

    // A base the model client reached only with /v1 added is said at the next opening, and offered.
    void theBaseTheModelClientFoundWithV1IsSaid() {
        FakeHttpServer server;
        server.enqueue("/chat/completions", FakeReply::withBody(404, "404 page not found"));
        server.enqueue("/v1/chat/completions",
                       FakeReply::withBody(200,
                                           "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\n"
                                           "data: [DONE]\n\n",
                                           {{"Content-Type", "text/event-stream"}}));
        // The model is named: a server whose list is not known is sent no other.
        AppHarness app(storedSetup([&](CoreServices& core) {
            core.config().setBaseURL(server.baseUrl());
            core.config().setDefaultModel("local");
        }));
        SettingsViewModel settings;
        settings.setApp(app.model.get());
        settings.appear();
        QCOMPARE(settings.endpointText(), QString());

        SampleRequest request;
        request.model = "local";
        request.baseURL = server.baseUrl();
        request.backend = ApiBackend::chatCompletions;
        ConversationMessage user;
        user.role = MessageRole::user;
        user.content = "Hi";
        request.messages = {user};
        SampleStream stream = app.core->sampler()->stream(request);
        while (stream.next()) {
        }
        settings.appear();
        QCOMPARE(settings.endpointText(),
                 QString::fromStdString("Chat completions answered at " + server.baseUrl() +
                                        "/v1/chat/completions, not at " + server.baseUrl() +
                                        "/chat/completions as typed."));
        QCOMPARE(settings.betterBaseURL(), QString::fromStdString(server.baseUrl() + "/v1"));
    }

    // "Enter API key…" opens the sign-in sheet with its key field open; the next opening is plain.
    void enterAPIKeyOpensTheSheetAtTheKeyField() {
        AppHarness app(storedSetup());
        SettingsViewModel settings;
        settings.setApp(app.model.get());
        settings.enterAPIKey();
        QVERIFY(app.model->showAuthSheet());
        AuthSheetModel sheet;
        sheet.setApp(app.model.get());
        sheet.appear();
        QVERIFY(sheet.showAdvanced());
        AuthSheetModel later;
        later.setApp(app.model.get());
        later.appear();
        QVERIFY(!later.showAdvanced());
    }

    // While a keyring read holds a worker, the stored values are shown and an edit is saved.
    void aHeldKeyringLeavesTheModelAndPermissionControlsUsable() {
        auto keyring = std::make_shared<HeldSecretStore>();
        AppHarness::Setup setup = storedSetup();
        setup.workers = std::make_shared<ThreadPoolExecutor>(3);
        setup.coreOptions = [keyring](CoreServices::Options& options) { options.secrets = keyring; };
        AppHarness app(std::move(setup));
        app.workers->post([auth = app.core->auth()] { auth->reloadCredentials(); });
        QVERIFY(keyring->waitUntilHeld());

        SettingsViewModel settings;
        settings.setApp(app.model.get());
        settings.appear();
        QCOMPARE(settings.permissionModeIndex(), 2);
        QCOMPARE(settings.baseURL(), QStringLiteral("https://proxy.example.test/v1"));
        QSignalSpy settled(&settings, &SettingsViewModel::savesSettled);
        settings.setPermissionModeIndex(1);
        QVERIFY(pumpUntil(app, [&] { return settled.count() == 1; }));
        QVERIFY(fileText(app.core->paths().configFile()).find("always-approve") != std::string::npos);
        keyring->release();
    }

    // The account rows for each credential, the expiry in virtual time and the refresh state.
    void theAccountRowsFollowTheCredential() {
        auto clock = std::make_shared<VirtualClock>();
        const std::int64_t start = clock->now().time_since_epoch().count() / 1000;
        struct Case {
            const char* name;
            std::function<void(CoreServices&)> credential;
            QString status, line, method;
            bool accessToken;
        };
        const Case cases[] = {
            {"browser with e-mail",
             [start](CoreServices& core) {
                 const Json entry = {{"key", tokenExpiringAt(start + 7200)},
                                     {"auth_mode", "oidc"},
                                     {"email", "ada@example.com"},
                                     {"user_id", "user-1"}};
                 std::ofstream(core.paths().authFile()) << Json{
                     {std::string(OAuthBrowserLogin::builtInIssuer) +
                          "::" + std::string(OAuthBrowserLogin::clientId),
                      entry}}.dump();
                 core.auth()->load();
             },
             "Signed in", "ada@example.com", "Browser sign-in", true},
            {"keychain key", [](CoreServices& core) { core.auth()->saveAPIKey("sk-test"); }, "Signed in",
             "API key", "API key", false},
            {"environment",
             [](CoreServices& core) {
                 ::setenv("VEZ_API_KEY", "sk-env", 1);
                 core.auth()->load();
             },
             "Signed in", "VEZ_API_KEY (environment)", "Environment variable", false},
            {"signed out", [](CoreServices&) {}, "Not signed in", "Not signed in", "—", false},
        };
        for (const Case& c : cases) {
            AppHarness::Setup setup = storedSetup(c.credential);
            setup.clock = clock;
            AppHarness app(std::move(setup));
            SettingsViewModel settings;
            openOver(settings, app);
            QVERIFY2(settings.statusText() == c.status, c.name);
            QVERIFY2(settings.signedIn() == (c.status == "Signed in"), c.name);
            QVERIFY2(settings.accountLine() == c.line, c.name);
            QVERIFY2(settings.methodText() == c.method, c.name);
            QVERIFY2(settings.showAccessToken() == c.accessToken, c.name);
            QCOMPARE(settings.statusTone(),
                     c.status == "Signed in" ? QStringLiteral("secondary") : QStringLiteral("orange"));
            if (c.accessToken) {
                QCOMPARE(settings.accessTokenText(),
                         QStringLiteral("Expires in 2 hours · refreshes automatically"));
                app.model->applyTokenRefreshState(true);
                QCOMPARE(settings.statusText(), QStringLiteral("Refreshing session…"));
                QCOMPARE(settings.accessTokenText(), QStringLiteral("Refreshing…"));
                app.model->applyTokenRefreshState(false);
                QCOMPARE(settings.statusText(), QStringLiteral("Signed in"));
                clock->advance(90min);
                QCOMPARE(settings.accessTokenText(),
                         QStringLiteral("Expires in 30 minutes · refreshes automatically"));
            }
            ::unsetenv("VEZ_API_KEY");
        }
        QCOMPARE(SettingsViewModel::expiryText(QDateTime::fromSecsSinceEpoch(0).addDays(1),
                                               QDateTime::fromSecsSinceEpoch(0)),
                 QStringLiteral("Expires tomorrow · refreshes automatically"));
    }

    // A failed browser sign-in started here puts its error on the status line; a failed sign-out
    // reports there too.
    void signInAndSignOutErrorsReachTheStatusLine() {
        FakeHttpServer server;
        server.enqueue("/.well-known/openid-configuration", FakeReply::withBody(500, "down"));
        AppHarness::Setup setup = storedSetup();
        setup.workers = std::make_shared<ThreadPoolExecutor>(2);
        setup.signInIssuer = server.baseUrl();
        AppHarness app(std::move(setup));
        SettingsViewModel settings;
        settings.setApp(app.model.get());
        settings.appear();
        QSignalSpy finished(app.model.get(), &AppModel::signInFinished);
        settings.signIn();
        QVERIFY(pumpUntil(app, [&] { return finished.count() == 1; }));
        const QString error = finished.first().first().toString();
        QVERIFY(!error.isEmpty());
        QCOMPARE(app.model->statusMessage(), error);
        QVERIFY(!settings.signedIn());

        // An auth.json that is not JSON cannot be rewritten: the sign-out fails.
        app.core->auth()->saveAPIKey("sk-test");
        std::ofstream(app.core->paths().authFile()) << "{ not json";
        settings.signOut();
        QVERIFY(pumpUntil(app, [&] {
            return app.model->statusMessage() == "Sign out failed: The file \"auth.json\" is not valid JSON.";
        }));
    }

    // This system has no on-device model: the Zori caption, the demo texts for it, no provider row.
    void theIntelligenceSectionOnThisSystem() {
        AppHarness app(storedSetup());
        SettingsViewModel settings;
        openOver(settings, app);
        QVERIFY(!settings.onDeviceSystem());
        QCOMPARE(settings.demoCaption(),
                 QStringLiteral("Scripted replies only — exit and sign in with vEZ for a live model."));
        QVERIFY(!settings.showAppleNotes());
        QVERIFY(!settings.showAppleModelsNote());
        QVERIFY(!settings.showOpenSystemSettings());
        QCOMPARE(settings.supportWord(), QString());
        QVERIFY(!app.model->isDemoMode());
        settings.enterDemoMode();
        QVERIFY(pumpUntil(app, [&] { return app.model->isDemoMode(); }));
        settings.exitDemoMode();
        QVERIFY(!app.model->isDemoMode());
    }

    // With the on-device system injected: the four support cases and the provider's notes.
    void theIntelligenceSectionOnAnOnDeviceSystem() {
        struct Case {
            const char* name;
            AppleIntelligenceSupport support;
            QString word, tone, detail;
            bool openSettings;
        };
        const Case cases[] = {
            {"available", AppleIntelligenceSupport::available(), "Available", "secondary",
             QString::fromUtf8(
                 "Apple Intelligence is ready (on‑device + Private Cloud Compute). Screenshots and "
                 "images from the composer are included when you attach them."),
             false},
            {"unavailable",
             AppleIntelligenceSupport::unavailable("This Mac doesn’t support Apple Intelligence."),
             "Unavailable", "orange", QString::fromUtf8("This Mac doesn’t support Apple Intelligence."),
             true},
            {"unavailable without a reason", AppleIntelligenceSupport::unavailable(""), "Unavailable",
             "orange", QString(), true},
            {"not checked yet", AppleIntelligenceSupport::requiresMacOS27(), QString(), "orange", QString(),
             true},
        };
        for (const Case& c : cases) {
            AppHarness::Setup setup = storedSetup();
            setup.routerSystem = RouterSystem{[] { return true; }, [support = c.support] { return support; }};
            AppHarness app(std::move(setup));
            SettingsViewModel settings;
            openOver(settings, app);
            QVERIFY2(settings.onDeviceSystem(), c.name);
            QVERIFY2(settings.supportWord() == c.word, c.name);
            QVERIFY2(settings.supportTone() == c.tone, c.name);
            QVERIFY2(settings.supportDetail() == c.detail, c.name);
            QVERIFY2(settings.showOpenSystemSettings() == c.openSettings, c.name);
            QCOMPARE(settings.demoCaption(),
                     QStringLiteral("Scripted replies only — exit to use Zori or Apple Intelligence."));
            QVERIFY(!settings.showAppleNotes());
            QCOMPARE(settings.providerText(), QStringLiteral("Zori Build (vEZ)"));
            settings.chooseProvider(1);
            app.pump();
            QCOMPARE(settings.providerIndex(), 1);
            QVERIFY(settings.showAppleNotes());
            QVERIFY(settings.showAppleModelsNote());
            QCOMPARE(settings.providerText(), QStringLiteral("Apple Intelligence"));
        }
    }

    void theAboutVersionAndCaptions() {
        struct Case {
            QString version, build, shown;
        };
        const Case cases[] = {
            {"1.4", "1.4", "1.4"}, {"1.4", "212", "1.4 (212)"}, {"", "212", "212"},
            {"", "", "—"},         {" \n", "\t", "—"},          {" 1.4 ", " 1.4\n", "1.4"},
        };
        for (const Case& c : cases) {
            QCOMPARE(SettingsViewModel::appVersionText(c.version, c.build), c.shown);
        }

        AppHarness app(storedSetup());
        SettingsViewModel settings;
        settings.setApp(app.model.get());
        QCOMPARE(settings.versionText(),
                 SettingsViewModel::appVersionText(QStringLiteral(KESTRUNE_TEST_VERSION),
                                                   QStringLiteral(KESTRUNE_TEST_BUILD_NUMBER)));
        QCOMPARE(settings.platformText(), QSysInfo::prettyProductName());
        struct Look {
            Enums::Appearance appearance;
            QString caption, scheme;
        };
        app.model->setDesktopColorScheme(Enums::ColorScheme::Light);
        const Look looks[] = {
            {Enums::Appearance::Dark, "Always use Dark appearance.", "Dark"},
            {Enums::Appearance::Light, "Always use Light appearance.", "Light"},
            {Enums::Appearance::System, "Follows the desktop's light or dark setting.", "Light"},
        };
        for (const Look& look : looks) {
            app.model->setAppearance(look.appearance);
            QCOMPARE(settings.appearanceCaption(), look.caption);
            QCOMPARE(settings.activeScheme(), look.scheme);
        }
        app.model->setShellToolsEnabled(false);
        QCOMPARE(settings.terminalStatus(),
                 QStringLiteral("Off · agent uses read / edit / search / web only"));
        app.model->setShellToolsEnabled(true);
        QCOMPARE(settings.terminalStatus(), QStringLiteral("Active · full-access shell (Direct)"));
        QCOMPARE(settings.signInHelp(),
                 QStringLiteral("Opens auth.vez.ai in your browser — OAuth sign-in for Kestrune"));
    }

    // In a window shorter than its sections, the view's bar stays in sight; in one that holds them all
    // it shows only while the view moves.
    void theBarShowsWhileSectionsAreOutOfView() {
        AppHarness app(storedSetup());
        ShownSettings shown(app);
        QVERIFY2(shown.root, qPrintable(shown.component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        QQuickItem* bar = findItem(shown.root, "settingsScrollBar");
        QVERIFY(bar);
        const auto barOpacity = [&] { return bar->property("contentItem").value<QQuickItem*>()->opacity(); };
        QTRY_VERIFY(shown.root->property("contentHeight").toReal() < shown.root->height());
        QCOMPARE(barOpacity(), 0.0);
        shown.view.resize(640, 420);
        QTRY_VERIFY(barOpacity() > 0.5);
    }

    // Thousands of stored grants make only the rows in view, at the list's start and at its end.
    void manyStoredGrantsMakeOnlyTheRowsInView() {
        AppHarness app(storedSetup([](CoreServices& core) {
            for (int i = 0; i < 2000; ++i) {
                core.permissionGrants()->addProjectKey("/work/alpha", "run_terminal_command::make target" +
                                                                          std::to_string(i));
            }
        }));
        ShownSettings shown(app);
        QVERIFY2(shown.root, qPrintable(shown.component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        QCOMPARE(shown.settings->storedGrants().size(), 2000);
        QQuickItem* grants = namedItems(shown.root, "storedGrants").value(0);
        QVERIFY(grants);
        QQuickItem* content = grants->property("contentItem").value<QQuickItem*>();
        QVERIFY2(content, "a list that makes its rows as they come into view");
        const auto made = [&] {
            int count = 0;
            for (QQuickItem* row : content->childItems()) {
                count += row->objectName().startsWith(QStringLiteral("storedGrant")) ? 1 : 0;
            }
            return count;
        };
        QTRY_VERIFY(!namedItems(shown.root, "storedGrant0").isEmpty());
        QVERIFY2(made() > 0 && made() <= 80, qPrintable(QString::number(made())));
        QVERIFY(QMetaObject::invokeMethod(grants, "positionViewAtEnd"));
        QTRY_VERIFY(!namedItems(shown.root, "storedGrant1999").isEmpty());
        QVERIFY2(made() <= 80, qPrintable(QString::number(made())));
    }

    // The real view with "always allow all" stored: the picker says so instead of its mode, the grant's
    // Remove is reached by Tab and pressed with Space, and the mode shows again.
    void theViewShowsAllowAllUntilItsGrantIsRemovedByKeys() {
        AppHarness app(
            storedSetup([](CoreServices& core) { core.permissionGrants()->setGlobalAlwaysAllowAll(true); }));
        ShownSettings shown(app);
        QVERIFY2(shown.root, qPrintable(shown.component.errorString()));
        QVERIFY(QTest::qWaitForWindowActive(&shown.view));
        QQuickView& view = shown.view;
        QQuickItem* settingsView = shown.root;

        QQuickItem* picker = findItem(settingsView, "permissionPicker");
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Allow all"));
        QVERIFY(findItem(settingsView, "noStoredGrants") == nullptr ||
                !findItem(settingsView, "noStoredGrants")->isVisible());
        picker->forceActiveFocus(Qt::TabFocusReason);
        for (int i = 0; i < 5 && view.activeFocusItem()->objectName() != "removeGrant0"; ++i) {
            QTest::keyClick(&view, Qt::Key_Tab);
        }
        QCOMPARE(view.activeFocusItem()->objectName(), QStringLiteral("removeGrant0"));
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Auto"));
        QVERIFY(pumpUntil(app, [&] { return findItem(settingsView, "noStoredGrants")->isVisible(); }));
        QVERIFY(!app.core->permissionGrants()->loadGlobalAlwaysAllowAll());
    }

    // The real view: Tab reaches every control, the arrows move the pickers, Return in the base
    // field saves it.
    void theKeysOfTheView() {
        ListingModelServer server({"a", "b"});
        AppHarness app(listedSetup(server));
        QVERIFY(listed(app, {"a", "b"}));
        app.model->setAppearance(Enums::Appearance::System);
        ShownSettings shown(app);
        QVERIFY2(shown.root, qPrintable(shown.component.errorString()));
        QVERIFY(QTest::qWaitForWindowActive(&shown.view));
        QQuickView& view = shown.view;
        QQuickItem* settingsView = shown.root;
        SettingsViewModel* settings = shown.settings;

        findItem(settingsView, "appearanceSystem")->forceActiveFocus(Qt::TabFocusReason);
        QStringList reached;
        for (int i = 0; i < 30; ++i) {
            reached << view.activeFocusItem()->objectName();
            QTest::keyClick(&view, Qt::Key_Tab);
        }
        for (const char* name :
             {"appearanceSystem", "appearanceLight", "appearanceDark", "textSizePicker", "signInButton",
              "apiKeyButton", "tryDemoButton", "modelPicker", "baseURLField", "checkBaseURLButton",
              "refreshModelsButton", "permissionPicker", "terminalSwitch"}) {
            QVERIFY2(reached.contains(QString::fromLatin1(name)), name);
        }
        // The model is picked from the list shown; the field to type one is there only without a list.
        QVERIFY(!reached.contains(QStringLiteral("defaultModelField")));

        // Arrows move the segmented picker and the pop-ups.
        findItem(settingsView, "appearanceSystem")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(app.model->appearance(), Enums::Appearance::Light);
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(app.model->appearance(), Enums::Appearance::Dark);
        QTest::keyClick(&view, Qt::Key_Left);
        QCOMPARE(app.model->appearance(), Enums::Appearance::Light);
        findItem(settingsView, "permissionPicker")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&view, Qt::Key_Up);
        QCOMPARE(settings->permissionModeIndex(), 1);
        // The own server lists neither the model in force: Down picks its first model, then the next.
        findItem(settingsView, "modelPicker")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(settings->defaultModel(), QStringLiteral("a"));
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(settings->defaultModel(), QStringLiteral("b"));

        // Return in the base field saves what was typed, once.
        findItem(settingsView, "baseURLField")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&view, Qt::Key_End);
        QTest::keyClick(&view, Qt::Key_2);
        QTest::keyClick(&view, Qt::Key_Return);
        const std::string typed = server.baseUrl() + "2";
        QVERIFY(pumpUntil(app, [&] { return app.core->config().config().baseURL == typed; }));

        // Tab from the base field reaches "Check", and Space presses it: a base without its scheme
        // is refused there, in words, without asking any server.
        findItem(settingsView, "baseURLField")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : QStringLiteral("localhost:1")) {
            QTest::keyClick(&view, c.toLatin1());
        }
        QTest::keyClick(&view, Qt::Key_Tab);
        QCOMPARE(view.activeFocusItem()->objectName(), QStringLiteral("checkBaseURLButton"));
        QTest::keyClick(&view, Qt::Key_Space);
        app.pump();
        QVERIFY2(settings->endpointText().contains(QStringLiteral("needs http:// or https:// in front")),
                 qPrintable(settings->endpointText()));
        QVERIFY(findItem(settingsView, "endpointCaption")->isVisible());
        QCOMPARE(app.core->config().config().baseURL, typed);
    }

    // The switch and the pickers are the design system's, and keep their keys (real keys through the
    // X server when there is one): Space toggles the switch, Space opens a picker, Down and Return
    // choose from it. The account buttons show their symbols.
    void theDesignSystemsControlsKeepTheirKeys() {
        ListingModelServer server({"a", "b"});
        AppHarness app(listedSetup(server));
        QVERIFY(listed(app, {"a", "b"}));
        ShownSettings shown(app);
        QVERIFY2(shown.root, qPrintable(shown.component.errorString()));
        QVERIFY(QTest::qWaitForWindowActive(&shown.view));
        QQuickItem* settingsView = shown.root;
        const auto typeOf = [&](const char* name) {
            QQuickItem* item = findItem(settingsView, name);
            return item ? QByteArray(item->metaObject()->className()) : QByteArray("missing");
        };
        QVERIFY(typeOf("terminalSwitch").startsWith("GlassSwitch"));
        for (const char* picker : {"textSizePicker", "modelPicker", "permissionPicker"}) {
            QVERIFY2(typeOf(picker).startsWith("GlassComboBox"), picker);
        }
        for (const char* button : {"signInButton", "apiKeyButton"}) {
            QQuickItem* symbol = findItem(findItem(settingsView, button), "buttonSymbol");
            QVERIFY2(symbol && symbol->isVisible() && symbol->width() > 0, button);
        }
        const auto press = [&](const char* key, Qt::Key fallback) {
            if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                QCOMPARE(QProcess::execute("xdotool", {"key", "--clearmodifiers", key}), 0);
            } else {
                QTest::keyClick(&shown.view, fallback);
            }
        };

        const bool enabled = app.model->shellToolsEnabled();
        findItem(settingsView, "terminalSwitch")->forceActiveFocus(Qt::TabFocusReason);
        press("space", Qt::Key_Space);
        QTRY_COMPARE(app.model->shellToolsEnabled(), !enabled);

        app.model->setDetailTextSize(Enums::DetailTextSize::Small);
        QQuickItem* picker = findItem(settingsView, "textSizePicker");
        picker->forceActiveFocus(Qt::TabFocusReason);
        auto* popup = picker->property("popup").value<QObject*>();
        press("space", Qt::Key_Space);
        QTRY_VERIFY(popup->property("visible").toBool());
        press("Down", Qt::Key_Down);
        press("Return", Qt::Key_Return);
        QTRY_COMPARE(app.model->detailTextSize(), Enums::DetailTextSize::Medium);
        QTRY_VERIFY(!popup->property("visible").toBool());
    }
};

KESTRUNE_APP_TEST_MAIN(tst_settingsview, SettingsViewTest)
#include "tst_settingsview.moc"
