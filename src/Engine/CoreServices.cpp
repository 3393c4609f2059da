/*
 * Builds the engine's long-lived services in one constructor and connects them. Credentials run
 * from the browser login through the auth service to the vendor credentials, which billing, the
 * sampler and the tools share. Settings such as the base URL are passed as functions, so they are
 * read when needed and not fixed at start. The order of statements matters: a shared pointer
 * handed on before it is assigned would be copied as null.
 */
#include "Engine/CoreServices.hpp"

#include "Accounts/BrowserOpener.hpp"
#include "Engine/Context/TextBudget.hpp"
#include "Storage/StartupRecovery.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

// How long a process group asked to stop at start or quit may take before it is killed.
constexpr std::chrono::milliseconds processGroupGrace{1000};

// Both arguments are evaluated before the call, so a fallback such as the curl client is
// constructed even when the caller gave its own. Callers name `T` where the fallback points to a
// derived class, because deduction would otherwise find two different types.
template <typename T> std::shared_ptr<T> orDefault(std::shared_ptr<T> given, std::shared_ptr<T> fallback) {
    return given ? std::move(given) : std::move(fallback);
}

} // namespace

std::filesystem::path CoreServices::lockFile(const ZoriPaths& paths) {
    return paths.appSupportDirectory() / "instance.lock";
}

// Lies in the same folder as the home lock file; session folder recovery is given both.
std::filesystem::path CoreServices::cleanEndFile(const ZoriPaths& paths) {
    return paths.home() / "kestrune.clean-end";
}

std::filesystem::path CoreServices::homeLockFile(const ZoriPaths& paths) {
    return paths.home() / "kestrune.lock";
}

std::filesystem::path CoreServices::processGroupsFolder(const ZoriPaths& paths) {
    return paths.appSupportDirectory() / "process-groups";
}

// Members are initialised in the order the class declares them, not the order written here.
// `paths_` must therefore be declared before the locks and the catalogue, `cleanEnd_` before the
// session folder recovery, and `mainExecutor_` before the event bus. `routerSystem` is copied
// rather than moved because the router takes the original further down.
CoreServices::CoreServices(Options options)
    : paths_(std::move(options.paths)), userHome_(options.userHome), homeLock_(homeLockFile(paths_)),
      lock_(lockFile(paths_)), cleanEnd_(cleanEndFile(paths_)),
      sessionFolderRecovery_(paths_, cleanEnd_, homeLockFile(paths_)),
      mainExecutor_(std::move(options.mainExecutor)),
      clock_(orDefault(std::move(options.clock), systemClock())),
      eventBus_(std::make_shared<EventBus>(mainExecutor_)),
      defaults_(orDefault<Defaults>(std::move(options.defaults),
                                    std::make_shared<FileDefaults>(FileDefaults::standardLocation()))),
      http_(orDefault(std::move(options.http), makeCurlHttpClient())), host_(std::move(options.host)),
      routerSystem_(options.routerSystem), turnNotifications_(std::move(options.turnNotifications)),
      catalog_(paths_) {
    // Tested only after the members above exist, so their destructors run when this throws.
    if (!mainExecutor_)
        throw std::invalid_argument("CoreServices needs a main executor");
    // Comes before the stores created below, which work on the same paths.
    recoverStorageAtStart(paths_);
    processGroups_ = std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(processGroupsFolder(paths_)),
                                                     processGroupGrace);

    // Needed first by the configuration store, and later by the side service and the tools.
    providerStore_ =
        std::make_shared<InferenceProviderStore>(defaults_, routerSystem_.supportsOnDeviceModel());
    config_ = std::make_shared<ConfigStore>(providerStore_, paths_);

    auto secrets = orDefault<SecretStore>(std::move(options.secrets), std::make_shared<LibsecretStore>());
    // The explicit `UrlOpener` gives both branches of the conditional one type.
    auto openUrl = options.openUrl ? std::move(options.openUrl) : OAuthBrowserLogin::UrlOpener(openInBrowser);
    OAuthBrowserLogin::Options loginOptions;
    loginOptions.paths = paths_;
    loginOptions.issuer = std::move(options.signInIssuer);
    auto login =
        std::make_shared<OAuthBrowserLogin>(http_, clock_, std::move(openUrl), std::move(loginOptions));
    auth_ = std::make_shared<AuthService>(std::move(login), std::move(secrets), eventBus_, clock_);
    signInDestinations_ = std::make_shared<SignInDestinations>(defaults_);
    vendorCredentials_ = std::make_shared<DestinationCredentials>(auth_, signInDestinations_);
    // The function borrows the configuration store by raw pointer, so it must not be called once
    // `config_` has released the store.
    billing_ = std::make_unique<BillingService>(
        vendorCredentials_, [config = config_.get()] { return config->config().baseURL; }, http_, clock_);

    // A copy: the catalogue holds only its paths, and the client may outlive these services.
    sampler_ = std::make_shared<SamplerClient>(
        vendorCredentials_, http_,
        [catalog = catalog_](const std::string& base) { return catalog.listedAt(base); },
        [config = config_]() -> std::optional<std::string> {
            // A missing setting and one of blanks alone both end as nullopt, so the sampler never
            // receives an empty model name.
            const std::string named = trimmed(config->readTOMLString("default", "models").value_or(""));
            return named.empty() ? std::nullopt : std::optional(named);
        },
        [catalog = catalog_](const std::string& base) { return catalog.listFailureAt(base); });
    router_ = std::make_shared<InferenceRouter>(defaults_, clock_, std::move(options.routerSystem));
    // The router gets the sampler here, before the side service and the tools are given the
    // router.
    router_->configure(sampler_);
    // Holds the router by raw pointer but shares ownership of the provider store, whose choice is
    // loaded anew at each call.
    btw_ = std::make_unique<BtwService>(
        [router = router_.get()](SampleRequest request, InferenceProviderKind provider) {
            return router->stream(std::move(request), provider);
        },
        [providers = providerStore_] { return providers->load(); });

    // Points at the `catalog_` member itself, unlike the sampler's copy, so this object must stay
    // at its address while the session store can call the function.
    sessions_ =
        std::make_unique<SessionStore>([catalog = &catalog_] { return catalog->defaultModelId(); }, paths_);
    sessionCache_ = std::make_unique<SessionCacheStore>(clock_, SessionCacheStore::LogSink{}, paths_);
    rewindSnapshots_ = std::make_shared<RewindSnapshotStore>(clock_, paths_);
    memory_ = std::make_shared<MemoryStore>(paths_);
    mcpHub_ = std::make_shared<MCPHub>();
    hooks_ = std::make_unique<HookRunner>();

    permissionGrants_ = std::make_shared<PermissionGrantStore>(paths_);
    permissionBroker_ = std::make_shared<PermissionBroker>(mainExecutor_, eventBus_);
    // One preference object serves both the broker and the tool set, so they work on the same
    // state.
    shellTools_ = std::make_shared<ShellToolsPreference>(defaults_);
    terminalToolsBroker_ = std::make_shared<TerminalToolsEnableBroker>(mainExecutor_, eventBus_, shellTools_);
    planMode_ = std::make_shared<PlanModeStore>();

    // Built last because it takes most of the services above. It reads `clock_` and `http_` from
    // the members, as the pointers in `options` were moved from; `options.userHome` was only
    // copied and still holds its value.
    tools_ = std::make_unique<BuiltInToolSet>(ToolSetInputs{
        .paths = paths_,
        .userHome = options.userHome,
        .clock = clock_,
        .bus = eventBus_,
        .http = http_,
        .credentials = vendorCredentials_,
        .apiBase = [config = config_] { return config->config().baseURL; },
        .router = router_,
        .providers = providerStore_,
        .config = config_,
        .rewindSnapshots = rewindSnapshots_,
        .memory = memory_,
        .mcpHub = mcpHub_,
        .shellTools = shellTools_,
        .terminalToolsBroker = terminalToolsBroker_,
        .planMode = planMode_,
        .processGroups = processGroups_,
        .cutToolOutput =
            [](std::string_view text) {
                // An output of 90,000 characters keeps its first 40,000 and last 15,000, and the
                // marker reports 35,000 left out.
                return TextBudget::truncate(text, TextBudget::toolOutputCharacters);
            },
        .placeholderRenderer = std::move(options.placeholderRenderer),
    });
}

} // namespace kestrune
