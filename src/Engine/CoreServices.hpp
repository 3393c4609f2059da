#pragma once

#include "Accounts/AuthService.hpp"
#include "Accounts/BillingService.hpp"
#include "Accounts/OAuthBrowserLogin.hpp"
#include "Engine/Prompt/HostEnvironment.hpp"
#include "Engine/Publishing/DashboardSequence.hpp"
#include "Engine/Publishing/TurnNotificationService.hpp"
#include "Inference/BtwService.hpp"
#include "Inference/Http/SamplerClient.hpp"
#include "Inference/InferenceProviderStore.hpp"
#include "Inference/InferenceRouter.hpp"
#include "Model/Catalog/ModelCatalog.hpp"
#include "Model/Configuration/ConfigStore.hpp"
#include "Model/Configuration/HookRunner.hpp"
#include "Model/Configuration/MCPHub.hpp"
#include "Model/Configuration/MemoryStore.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Platform/SecretStore.hpp"
#include "Storage/CleanEndMark.hpp"
#include "Storage/RewindSnapshotStore.hpp"
#include "Storage/SessionCacheStore.hpp"
#include "Storage/SessionFolderRecovery.hpp"
#include "Storage/SessionStore.hpp"
#include "Support/Clock.hpp"
#include "Support/Defaults.hpp"
#include "Support/EventBus.hpp"
#include "Support/Executor.hpp"
#include "Support/Files.hpp"
#include "Support/Http.hpp"
#include "Support/ProcessGroups.hpp"
#include "Support/ProcessLock.hpp"
#include "Tools/BuiltInToolSet.hpp"
#include "Tools/Permissions/PermissionBroker.hpp"
#include "Tools/Permissions/PermissionGrantStore.hpp"
#include "Tools/Permissions/TerminalToolsEnableBroker.hpp"
#include "Tools/PlanMode/PlanModeStore.hpp"
#include "Tools/Shell/ShellToolsPreference.hpp"

#include <filesystem>
#include <memory>

namespace kestrune {

// The service graph of one agent home, built once by the application (or by a test, on a temporary
// home) and handed down by reference: nothing below it reaches a service any other way. Holding it
// holds the process locks of the agent home and of the application-support folder, so two processes
// never write the same sessions, whichever folders each was given.
class CoreServices {
  public:
    struct Options {
        // Where everything lives; the environment's folders unless a test names its own.
        ZoriPaths paths = ZoriPaths::fromEnvironment();
        // The account's home folder: "~" in paths the model names, and where tools look for programs.
        std::filesystem::path userHome = userHomeDirectory();
        // Where notifications for the interface are delivered (the GUI thread in the app). Required.
        std::shared_ptr<Executor> mainExecutor;
        std::shared_ptr<Clock> clock = systemClock();
        // Null: the user defaults file in the configuration folder.
        std::shared_ptr<Defaults> defaults;
        // Null: the desktop keyring.
        std::shared_ptr<SecretStore> secrets;
        // Null: libcurl.
        std::shared_ptr<HttpClient> http;
        // How the browser sign-in shows its page; null: the desktop's browser.
        OAuthBrowserLogin::UrlOpener openUrl;
        // The identity provider the browser sign-in goes to.
        std::string signInIssuer = std::string(OAuthBrowserLogin::builtInIssuer);
        RouterSystem routerSystem = RouterSystem::current();
        // Draws the media tools' placeholder pictures (the app's); null: no placeholder is written.
        std::shared_ptr<const PlaceholderImageRenderer> placeholderRenderer;
        // The machine the system prompt names.
        HostEnvironment host = HostEnvironment::current();
        // Where sessions post their end-of-turn notifications (the desktop's, in the app); null: none
        // are posted.
        std::shared_ptr<TurnNotificationService> turnNotifications;
    };

    // The lock file in the application-support folder that marks it as taken.
    static std::filesystem::path lockFile(const ZoriPaths& paths);
    // The file in the agent home that says the last run let go of it cleanly (CleanEndMark).
    static std::filesystem::path cleanEndFile(const ZoriPaths& paths);
    // The lock file in the agent home that marks it as taken.
    static std::filesystem::path homeLockFile(const ZoriPaths& paths);
    // The folder in the application-support folder that records the process groups the program started.
    static std::filesystem::path processGroupsFolder(const ZoriPaths& paths);

    // Takes both process locks (ProcessLockHeldError when another process holds this home or this
    // application-support folder), finishes what a crash left half done on disk (the session folders,
    // only when the last run did not end cleanly, on a thread of their own: sessionFolderRecovery),
    // begins ending the process groups a killed run left running (on a thread of their own, which a
    // command waits for: ProcessGroups), then builds the services. Touches no other file:
    // loading credentials, configuration and caches is the bootstrap's work.
    explicit CoreServices(Options options);
    CoreServices(const CoreServices&) = delete;
    CoreServices& operator=(const CoreServices&) = delete;

    const ZoriPaths& paths() const { return paths_; }
    const std::filesystem::path& userHome() const { return userHome_; }
    const std::shared_ptr<Executor>& mainExecutor() const { return mainExecutor_; }
    const std::shared_ptr<Clock>& clock() const { return clock_; }
    const std::shared_ptr<EventBus>& eventBus() const { return eventBus_; }
    const std::shared_ptr<Defaults>& defaults() const { return defaults_; }
    const std::shared_ptr<HttpClient>& http() const { return http_; }
    const HostEnvironment& host() const { return host_; }
    // What the system offers of the on-device model, as the router sees it.
    const RouterSystem& routerSystem() const { return routerSystem_; }
    const std::shared_ptr<TurnNotificationService>& turnNotifications() const { return turnNotifications_; }

    ConfigStore& config() { return *config_; }
    const ModelCatalog& catalog() const { return catalog_; }
    InferenceProviderStore& providerStore() { return *providerStore_; }
    // The account itself: sign-in, sign-out, the key, what the account shows. A request takes its
    // credential from vendorCredentials, never from here.
    const std::shared_ptr<AuthService>& auth() const { return auth_; }
    // Where a browser sign-in's token may go.
    const SignInDestinations& signInDestinations() const { return *signInDestinations_; }
    SignInDestinations& signInDestinations() { return *signInDestinations_; }
    // The account's credential for the base a request goes to: what every client of the vendor's
    // services sends (chat, the model list, billing, the tools, dictation).
    const std::shared_ptr<const DestinationCredentials>& vendorCredentials() const {
        return vendorCredentials_;
    }
    BillingService& billing() { return *billing_; }
    const std::shared_ptr<SamplerClient>& sampler() const { return sampler_; }
    InferenceRouter& router() { return *router_; }
    BtwService& btw() { return *btw_; }

    SessionStore& sessions() { return *sessions_; }
    // The sweep of the session folders a run that may have crashed left: whatever writes a session
    // waits for it.
    const SessionFolderRecovery& sessionFolderRecovery() const { return sessionFolderRecovery_; }
    SessionCacheStore& sessionCache() { return *sessionCache_; }
    const std::shared_ptr<RewindSnapshotStore>& rewindSnapshots() const { return rewindSnapshots_; }
    MemoryStore& memory() { return *memory_; }
    MCPHub& mcpHub() { return *mcpHub_; }
    HookRunner& hooks() { return *hooks_; }

    const std::shared_ptr<PermissionGrantStore>& permissionGrants() const { return permissionGrants_; }
    const std::shared_ptr<PermissionBroker>& permissionBroker() const { return permissionBroker_; }
    const std::shared_ptr<ShellToolsPreference>& shellTools() const { return shellTools_; }
    const std::shared_ptr<TerminalToolsEnableBroker>& terminalToolsBroker() const {
        return terminalToolsBroker_;
    }
    const std::shared_ptr<PlanModeStore>& planMode() const { return planMode_; }
    // Every process group the tools started and have not seen end; ended when the services go.
    const std::shared_ptr<ProcessGroups>& processGroups() const { return processGroups_; }
    // The tool layer: the one registry of built-in tools and the services they share.
    BuiltInToolSet& tools() { return *tools_; }
    DashboardSequence& dashboardSequence() { return dashboardSequence_; }

  private:
    const ZoriPaths paths_;
    const std::filesystem::path userHome_;
    // First of the services: nothing below is made while another process owns the home or the
    // application-support folder (another process may pair either with a folder of its own).
    ProcessLock homeLock_;
    ProcessLock lock_;
    // Next after the locks: left for the next start once every service below has gone.
    CleanEndMark cleanEnd_;
    // Runs behind the start, holding the locks; stopped before the mark is left.
    SessionFolderRecovery sessionFolderRecovery_;
    std::shared_ptr<Executor> mainExecutor_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<EventBus> eventBus_;
    std::shared_ptr<Defaults> defaults_;
    std::shared_ptr<SignInDestinations> signInDestinations_;
    std::shared_ptr<const DestinationCredentials> vendorCredentials_;
    std::shared_ptr<HttpClient> http_;
    const HostEnvironment host_;
    const RouterSystem routerSystem_;
    std::shared_ptr<TurnNotificationService> turnNotifications_;

    std::shared_ptr<InferenceProviderStore> providerStore_;
    std::shared_ptr<ConfigStore> config_;
    ModelCatalog catalog_;
    std::shared_ptr<AuthService> auth_;
    std::unique_ptr<BillingService> billing_;
    std::shared_ptr<SamplerClient> sampler_;
    std::shared_ptr<InferenceRouter> router_;
    std::unique_ptr<BtwService> btw_;

    std::unique_ptr<SessionStore> sessions_;
    std::unique_ptr<SessionCacheStore> sessionCache_;
    std::shared_ptr<RewindSnapshotStore> rewindSnapshots_;
    std::shared_ptr<MemoryStore> memory_;
    std::shared_ptr<MCPHub> mcpHub_;
    std::unique_ptr<HookRunner> hooks_;

    // Before the tools, so it goes after them: the groups their commands left running end with it.
    std::shared_ptr<ProcessGroups> processGroups_;
    std::shared_ptr<PermissionGrantStore> permissionGrants_;
    std::shared_ptr<PermissionBroker> permissionBroker_;
    std::shared_ptr<ShellToolsPreference> shellTools_;
    std::shared_ptr<TerminalToolsEnableBroker> terminalToolsBroker_;
    std::shared_ptr<PlanModeStore> planMode_;
    std::unique_ptr<BuiltInToolSet> tools_;
    DashboardSequence dashboardSequence_;
};

} // namespace kestrune
