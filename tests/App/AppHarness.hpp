#pragma once

#include "App/AppModel.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Platform/SecretStore.hpp"
#include "Support/Defaults.hpp"
#include "Support/Executor.hpp"
#include "support/TempDir.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrune::testkit {

// An app model over a temporary agent home with in-memory defaults and keyring. By default the
// GUI thread and the workers are two ManualExecutors the test pumps; `realThreads` gives the
// model a real worker pool and posts to the Qt event loop instead.
class AppHarness {
  public:
    struct Setup {
        // Runs before the model reads its settings.
        std::function<void(Defaults&)> defaults;
        // Runs before the model exists: a stored API key, files in the home.
        std::function<void(CoreServices&)> services;
        // The model API base (taken with a config.toml, which the harness writes); an address nobody
        // listens on unless a test names its fake server.
        std::string baseURL = "http://127.0.0.1:9/v1";
        // The model named in config.toml's [models] default, as a user names one in Settings: a base
        // other than the service's is sent only a model it listed or the user named.
        std::optional<std::string> namedModel;
        // config.toml's whole text, in place of the one made for `namedModel`.
        std::optional<std::string> configText;
        std::shared_ptr<Executor> mainExecutor;
        std::shared_ptr<Executor> workers;
        // Null: the system clock.
        std::shared_ptr<Clock> clock;
        // What the system offers of the on-device model; none on this system unless a test says so.
        std::optional<RouterSystem> routerSystem;
        // The browser sign-in: where it goes and what the "browser" does with its page.
        std::string signInIssuer = std::string(OAuthBrowserLogin::builtInIssuer);
        OAuthBrowserLogin::UrlOpener openUrl = [](const std::string&) {};
        // Builds the model: a subclass that records the calls made into later work.
        std::function<std::unique_ptr<AppModel>(AppModel::Services)> makeModel;
        // Adjust what the services and the manager are built with (the system the router sees, the
        // executor of the sessions' follow-up work).
        std::function<void(CoreServices::Options&)> coreOptions;
        std::function<void(SessionManager::Options&)> managerOptions;
    };

    AppHarness() : AppHarness(Setup{}) {}
    explicit AppHarness(Setup setup)
        : baseURL_("ZORI_CLI_CHAT_PROXY_BASE_URL", setup.baseURL), apiKey_("VEZ_API_KEY", std::nullopt) {
        main = setup.mainExecutor ? setup.mainExecutor : manualMain;
        workers = setup.workers ? setup.workers : manualWorkers;
        home.dir().write("zori/config.toml", setup.configText ? *setup.configText
                                             : setup.namedModel
                                                 ? "[models]\ndefault = \"" + *setup.namedModel + "\"\n"
                                                 : "");
        if (setup.defaults) {
            setup.defaults(*defaults);
        }
        CoreServices::Options options;
        options.paths = ZoriPaths(home.root() / "zori", home.root() / "support");
        options.mainExecutor = main;
        options.defaults = defaults;
        options.secrets = secrets;
        options.clock = setup.clock;
        if (setup.routerSystem) {
            options.routerSystem = *setup.routerSystem;
        }
        options.signInIssuer = setup.signInIssuer;
        options.openUrl = setup.openUrl;
        if (setup.coreOptions) {
            setup.coreOptions(options);
        }
        core = std::make_unique<CoreServices>(std::move(options));
        if (setup.services) {
            setup.services(*core);
        }
        SessionManager::Options managerOptions;
        if (!setup.workers) {
            // The index writes run when the test pumps, so no listing lands in the cache later.
            managerOptions.indexWrites = manualWorkers;
        }
        if (setup.managerOptions) {
            setup.managerOptions(managerOptions);
        }
        manager = std::make_unique<SessionManager>(*core, std::move(managerOptions));
        AppModel::Services services{*core, *manager, {main, workers}};
        model = setup.makeModel ? setup.makeModel(services) : std::make_unique<AppModel>(services);
        AppModel::setInstance(model.get());
    }

    ~AppHarness() {
        model.reset();
        manualWorkers->runPending();
        manualMain->runPending();
        finishRealWorkers();
    }

    // Runs queued work on both executors until neither has any.
    void pump() {
        while (manualWorkers->runPending() + manualMain->runPending() > 0) {
        }
    }

    TempHome home;
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<ManualExecutor> manualMain = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> manualWorkers = std::make_shared<ManualExecutor>();
    std::shared_ptr<Executor> main;
    std::shared_ptr<Executor> workers;

  private:
    // Real worker threads may still run work that uses the manager and the core (a model list
    // asked for, a file written): those go only once every worker has finished what it runs.
    void finishRealWorkers() {
        if (auto* pool = dynamic_cast<ThreadPoolExecutor*>(workers.get()))
            pool->finishQueuedWork(std::chrono::minutes(2));
    }

    ScopedEnv baseURL_;
    ScopedEnv apiKey_;

  public:
    std::unique_ptr<CoreServices> core;
    std::unique_ptr<SessionManager> manager;
    std::unique_ptr<AppModel> model;
};

} // namespace kestrune::testkit
