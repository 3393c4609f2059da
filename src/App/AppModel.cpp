#include "App/AppModel.hpp"

#include "App/DemoWorkspace.hpp"
#include "App/SessionRowRules.hpp"
#include "App/StartedJob.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Engine/Session/SessionActor.hpp"
#include "Inference/Demo/DemoModeStore.hpp"
#include "Model/Configuration/UserPreferencesStore.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "RichText/Appearance.hpp"
#include "RichText/DetailTextSize.hpp"
#include "Storage/SessionCacheStore.hpp"
#include "Storage/SessionDeleteTrash.hpp"
#include "Tools/Shell/ShellToolsPreference.hpp"
#include "Tools/WorkspaceGrants.hpp"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#include <cassert>

namespace kestrune {

namespace {

// The status line for config.toml lines that were not read: the first, and how many more.
QString unreadConfigStatus(const std::vector<std::string>& lines) {
    QString text = QStringLiteral("Cannot read ") + QString::fromStdString(lines.front());
    if (lines.size() > 1) {
        text += QStringLiteral(" (and %1 more)").arg(lines.size() - 1);
    }
    return text + QStringLiteral(". Nothing on it is used.");
}

constexpr std::string_view appearanceKey = "kestrune.appearance";
constexpr std::string_view detailTextSizeKey = "kestrune.detailTextSize";
constexpr std::string_view showContextInspectorKey = "kestrune.showContextInspector";

AppModel* theInstance = nullptr;

TWAppearance toCore(Enums::Appearance value) {
    return TWAppearance(static_cast<TWAppearance::Case>(value));
}
Enums::Appearance fromCore(TWAppearance value) {
    return static_cast<Enums::Appearance>(value.value());
}
TWDetailTextSize toCore(Enums::DetailTextSize value) {
    return TWDetailTextSize(static_cast<TWDetailTextSize::Case>(value));
}
Enums::DetailTextSize fromCore(TWDetailTextSize value) {
    return static_cast<Enums::DetailTextSize>(value.value());
}

// Where the showcase sessions live, as their rows name it: a fork of one lives there too.
std::string demoWorkspaceOf(const ZoriPaths& paths) {
    return DemoWorkspace::folder(paths).string();
}

QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

AppModel::AppModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), preferenceSaves_(*services_.executors.workers) {
    cachedBaseURL_ = toQString(std::string(defaultChatProxyBaseURL));
    inferenceProvider_ = static_cast<Enums::InferenceProvider>(services_.core.providerStore().load());
    isDemoMode_ = demoModeStored();
    readStoredSettings();
    installNotificationObservers();
}

AppModel::~AppModel() {
    stopFlows_.request_stop();
    cancelOpen();
    stopChangeFeed();
    if (theInstance == this) {
        theInstance = nullptr;
    }
}

AppModel* AppModel::create(QQmlEngine* engine, QJSEngine*) {
    assert(theInstance && "main() builds the app model before the first view loads");
    assert(QThread::currentThread() == theInstance->thread());
    QQmlEngine::setObjectOwnership(theInstance, QQmlEngine::CppOwnership);
    Q_UNUSED(engine);
    return theInstance;
}

void AppModel::setInstance(AppModel* model) {
    theInstance = model;
}

bool AppModel::demoModeStored() const {
    return DemoModeStore(services_.core.defaults()).isActive();
}

// Only user defaults are read here; every other file waits for the bootstrap.
void AppModel::readStoredSettings() {
    Defaults& defaults = *services_.core.defaults();
    if (auto stored = defaults.stringValue(std::string(appearanceKey))) {
        if (auto appearance = TWAppearance::fromRawValue(*stored)) {
            setAppearance(fromCore(*appearance));
        }
    }
    if (auto stored = defaults.stringValue(std::string(detailTextSizeKey))) {
        if (auto size = TWDetailTextSize::fromRawValue(*stored)) {
            setDetailTextSize(fromCore(*size));
        }
    }
    if (defaults.contains(std::string(showContextInspectorKey))) {
        setShowContextInspector(defaults.boolValue(std::string(showContextInspectorKey)));
    }
    ShellToolsPreference& shellTools = *services_.core.shellTools();
    if (!defaults.contains(std::string(ShellToolsPreference::key))) {
        shellTools.setEnabled(true);
    }
    setShellToolsEnabled(shellTools.isEnabled());
}

// --- Settings and their handlers

void AppModel::setAppearance(Enums::Appearance value) {
    assign(appearance_, value, &AppModel::appearanceChanged, [this](Enums::Appearance) {
        services_.core.defaults()->set(std::string(appearanceKey), toCore(appearance_).rawValue());
        updateColorScheme();
    });
}

void AppModel::setDesktopColorScheme(Enums::ColorScheme scheme) {
    desktopColorScheme_ = scheme;
    updateColorScheme();
}

void AppModel::updateColorScheme() {
    Enums::ColorScheme scheme = desktopColorScheme_;
    if (auto forced = toCore(appearance_).colorScheme()) {
        scheme = *forced == ColorScheme::dark ? Enums::ColorScheme::Dark : Enums::ColorScheme::Light;
    }
    assign(colorScheme_, scheme, &AppModel::colorSchemeChanged);
}

void AppModel::setDetailTextSize(Enums::DetailTextSize value) {
    assign(detailTextSize_, value, &AppModel::detailTextSizeChanged, [this](Enums::DetailTextSize) {
        services_.core.defaults()->set(std::string(detailTextSizeKey), toCore(detailTextSize_).rawValue());
    });
}

void AppModel::setShowContextInspector(bool value) {
    assign(showContextInspector_, value, &AppModel::showContextInspectorChanged, [this](bool) {
        services_.core.defaults()->set(std::string(showContextInspectorKey), showContextInspector_);
    });
}

void AppModel::setShellToolsEnabled(bool value) {
    assign(shellToolsEnabled_, value, &AppModel::shellToolsEnabledChanged, [this](bool old) {
        if (old == shellToolsEnabled_) {
            return;
        }
        services_.core.shellTools()->setEnabled(shellToolsEnabled_);
        if (isReady_) {
            applyShellToolsToSessions();
        }
    });
}

AppFlow AppModel::applyShellToolsToSessions() {
    // The value when the task runs, and the status when the manager has answered: several quick
    // changes each report the value current at their end.
    auto applyJob = offMain([&sessions = services_.sessions, enabled = shellToolsEnabled_] {
        sessions.setShellToolsEnabled(enabled);
    });
    co_await applyJob;
    setStatusMessage(shellToolsEnabled_ ? QStringLiteral("Terminal tools enabled · full access (Direct)")
                                        : QStringLiteral("Terminal tools disabled"));
}

void AppModel::setUserPreferences(const UserPreferencesValue& value) {
    assign(userPreferences_, value, &AppModel::userPreferencesChanged,
           [this](const UserPreferencesValue& old) {
               if (old == userPreferences_ || suppressPreferencePersist_) {
                   return;
               }
               preferenceSaves_.post(
                   [paths = services_.core.paths(), preferences = userPreferences_.toPreferences()] {
                       UserPreferencesStore::save(paths, preferences);
                   });
           });
}

void AppModel::increaseTextSize() {
    if (auto larger = toCore(detailTextSize_).larger()) {
        setDetailTextSize(fromCore(*larger));
    }
}

void AppModel::decreaseTextSize() {
    if (auto smaller = toCore(detailTextSize_).smaller()) {
        setDetailTextSize(fromCore(*smaller));
    }
}

void AppModel::resetTextSize() {
    setDetailTextSize(Enums::DetailTextSize::Medium);
}

void AppModel::openSettingsWindow() {
    emit settingsWindowRequested();
}

// --- Plain properties

void AppModel::setBootstrapError(const QString& value) {
    assign(bootstrapError_, value, &AppModel::bootstrapErrorChanged);
}
void AppModel::showAllowsAllTools(bool value) {
    assign(allowsAllTools_, value, &AppModel::allowsAllToolsChanged);
}

void AppModel::showAPIKeyEntry() {
    keyEntryRequested_ = true;
    setShowAuthSheet(true);
}

void AppModel::setShowAuthSheet(bool value) {
    assign(showAuthSheet_, value, &AppModel::showAuthSheetChanged);
}
void AppModel::setShowWorkspaceAccessSheet(bool value) {
    assign(showWorkspaceAccessSheet_, value, &AppModel::showWorkspaceAccessSheetChanged);
}
void AppModel::setGrantedWorkspacePaths(const QStringList& value) {
    assign(grantedWorkspacePaths_, value, &AppModel::grantedWorkspacePathsChanged);
}
void AppModel::setShowCreditsSheet(bool value) {
    assign(showCreditsSheet_, value, &AppModel::showCreditsSheetChanged);
}
void AppModel::setShowExtensionsSheet(bool value) {
    assign(showExtensionsSheet_, value, &AppModel::showExtensionsSheetChanged);
}
void AppModel::setShowWorkflowsSheet(bool value) {
    assign(showWorkflowsSheet_, value, &AppModel::showWorkflowsSheetChanged);
}
void AppModel::setSessionBottomChromeHeight(double value) {
    assign(sessionBottomChromeHeight_, value, &AppModel::sessionBottomChromeHeightChanged);
}
void AppModel::setShowRewindSheet(bool value) {
    assign(showRewindSheet_, value, &AppModel::showRewindSheetChanged);
}
void AppModel::setRewindComposerRestore(const QString& value) {
    assign(rewindComposerRestore_, value, &AppModel::rewindComposerRestoreChanged);
}
void AppModel::setStatusMessage(const QString& value) {
    assign(statusMessage_, value, &AppModel::statusMessageChanged);
}
void AppModel::setAccount(const AccountValue& value) {
    assign(account_, value, &AppModel::accountChanged);
}
void AppModel::setIsReady(bool value) {
    assign(isReady_, value, &AppModel::isReadyChanged);
}
void AppModel::setIsDemoMode(bool value) {
    assign(isDemoMode_, value, &AppModel::isDemoModeChanged);
}
void AppModel::setCachedBaseURL(const QString& value) {
    assign(cachedBaseURL_, value, &AppModel::cachedBaseURLChanged);
}
void AppModel::setInferenceProvider(Enums::InferenceProvider value) {
    assign(inferenceProvider_, value, &AppModel::inferenceProviderChanged);
}

// --- Rows

void AppModel::applyRows(const std::vector<DashboardRow>& rows) {
    rows_.apply(SessionRowRules::rowsForDisplay(rows, isDemoMode_ || demoModeStored(),
                                                demoWorkspaceOf(services_.core.paths())));
}

// A list in order takes the row in place; one out of order (as the manager's may be) is sorted whole.
void AppModel::upsertRow(const DashboardRow& row) {
    const bool demoMode = isDemoMode_ || demoModeStored();
    const std::vector<DashboardRow>& shown = rows_.rows();
    if (std::is_sorted(shown.begin(), shown.end(), SessionRowRules::rowPrecedes)) {
        if (const auto placement = SessionRowRules::upsertPlacement(
                shown, row, demoMode, demoWorkspaceOf(services_.core.paths()))) {
            rows_.put(row, placement->from, placement->to);
        }
        return;
    }
    std::vector<DashboardRow> rows = shown;
    if (SessionRowRules::upsertRow(rows, row, demoMode, demoWorkspaceOf(services_.core.paths()))) {
        rows_.apply(rows);
    }
}

void AppModel::refreshRow(const std::string& sessionId) {
    refreshRowFlow(sessionId);
}

namespace {

// The manager's rows rebuilt from disk and its live sessions (on a worker).
std::vector<DashboardRow> refreshedRows(SessionManager& sessions) {
    sessions.refreshRows();
    return sessions.currentRows();
}

} // namespace

// Each wait names its job first: GCC 12 destroys the temporaries of a co_await operand twice, so
// a lambda with captures that own memory must not be one.
AppFlow AppModel::refreshRowFlow(std::string sessionId) {
    auto refresh = offMain([&sessions = services_.sessions, sessionId] {
        sessions.refreshRow(sessionId);
        return sessions.currentRows();
    });
    applyRows(co_await refresh);
}

AppFlow AppModel::refreshRowsFlow() {
    auto refresh = offMain([&sessions = services_.sessions] { return refreshedRows(sessions); });
    applyRows(co_await refresh);
}

// --- Start-up

void AppModel::bootstrap() {
    if (didBootstrap_) {
        refreshRowsFlow();
        return;
    }
    startBootstrap();
}

void AppModel::startBootstrap() {
    if (didBootstrap_) {
        return;
    }
    // Set before the first wait: a call while this run waits only refreshes the rows.
    didBootstrap_ = true;
    runBootstrap();
}

namespace {

struct PreparedStorage {
    QStringList grantedPaths;
    QString error;
    bool allowsAllTools = false;
};

// The agent home's folders, an empty trash (deleted sessions are kept until the next start) and the
// granted workspace folders.
PreparedStorage prepareStorage(CoreServices& core) {
    PreparedStorage result;
    try {
        core.paths().ensureDirectories();
    } catch (const std::exception& error) {
        result.error = QStringLiteral("Cannot create the agent home folders: %1").arg(error.what());
    }
    SessionDeleteTrash::emptyTrash(core.paths());
    for (const auto& path : WorkspaceGrants::grantedPaths(*core.defaults())) {
        result.grantedPaths.append(toQString(path));
    }
    result.allowsAllTools = core.permissionGrants()->loadGlobalAlwaysAllowAll();
    return result;
}

} // namespace

AppFlow AppModel::runBootstrap() {
    CoreServices& core = services_.core;
    SessionManager& sessions = services_.sessions;

    auto storageJob = offMain([&core] { return prepareStorage(core); });
    // Started at once: the manager announces the cached rows as soon as it has read them, so they
    // can be in the window's first frame, however long the window takes to load.
    StartedJob<std::pair<std::string, std::vector<std::string>>> sessionsJob(
        services_.executors, this, [&core, &sessions] {
            sessions.bootstrap();
            core.router().configure(core.sampler());
            return std::pair(core.config().config().baseURL, core.config().unreadLines());
        });
    const PreparedStorage storage = co_await storageJob;
    if (!storage.error.isEmpty()) {
        setBootstrapError(storage.error);
    }
    setGrantedWorkspacePaths(storage.grantedPaths);
    showAllowsAllTools(storage.allowsAllTools);

    auto preferencesJob = offMain([&core] { return UserPreferencesStore::load(core.paths()); });
    const UserPreferencesValue loaded = UserPreferencesValue::from(co_await preferencesJob);
    if (!(loaded == userPreferences_)) {
        suppressPreferencePersist_ = true;
        setUserPreferences(loaded);
        suppressPreferencePersist_ = false;
    }

    const auto [configuredBase, unreadConfigLines] = co_await sessionsJob;
    unreadConfigMessage_ = unreadConfigLines.empty() ? QString() : unreadConfigStatus(unreadConfigLines);
    setCachedBaseURL(toQString(configuredBase));
    readAnsweringModelServer(configuredBase);
    followModelServerBase(configuredBase, false);
    // The on-device model does not exist on this system, so a stored choice of it reads as Zori.
    setInferenceProvider(static_cast<Enums::InferenceProvider>(core.providerStore().load()));

    // Only the cache before the window is ready: the catalogue is fetched once it is.
    auto cachedModelsJob =
        offMain([&core, configuredBase] { return core.catalog().cachedChoicesFor(configuredBase); });
    availableModels_.apply(co_await cachedModelsJob);
    setIsReady(true);

    const std::uint64_t accountRead = ++accountReadsIssued_;
    auto accountJob = offMain(
        [&core] { return std::pair(core.auth()->accountSnapshot(), core.auth()->isWaitingForKeyring()); });
    const auto [account, waitingForKeyring] = co_await accountJob;
    applyAccountRead(accountRead, account);

    setIsDemoMode(demoModeStored());
    if (isDemoMode_) {
        setShowAuthSheet(false);
        setStatusMessage(QStringLiteral("Demo mode · screenshot ready"));
        prepareDemoShowcase();
    } else if (!account_.isSignedIn && answeringModelServer_.isEmpty() && isOwnModelServer(configuredBase)) {
        // A configured own server may need nobody signed in: it is asked for its list first.
        askingModelServer_ = QString::fromStdString(configuredBase);
    } else {
        // An own server that answered needs nobody signed in.
        setShowAuthSheet(!account_.isSignedIn && answeringModelServer_.isEmpty() &&
                         unreadConfigMessage_.isEmpty());
    }

    // The manager listed the stored rows at its bootstrap, or lists them in the background and
    // announces them; only a demo showcase, made just now, needs another listing.
    auto rowsJob = offMain(
        [&sessions, demo = isDemoMode_] { return demo ? refreshedRows(sessions) : sessions.currentRows(); });
    applyRows(co_await rowsJob);

    // Apart, so a server that never answers holds neither the status line nor the window.
    runModelRefresh(true, [this] { endFirstModelServerAsk(); });
    if (account_.isSignedIn && inferenceProvider_ == Enums::InferenceProvider::Zori) {
        refreshBilling();
    }

    if (isDemoMode_) {
        setStatusMessage(QStringLiteral("Demo mode · screenshot ready"));
    } else if (inferenceProvider_ == Enums::InferenceProvider::AppleIntelligence) {
        setStatusMessage(QStringLiteral("Ready · Apple Intelligence"));
    } else if (account_.isSignedIn) {
        setStatusMessage(QStringLiteral("Ready"));
    } else if (waitingForKeyring) {
        setStatusMessage(keyringNotAnsweringStatus());
    } else {
        setStatusMessage(signedOutStatus());
    }
    // A line of config.toml that was not used changes what the program does: it is said first.
    if (!unreadConfigMessage_.isEmpty()) {
        setStatusMessage(unreadConfigMessage_);
    }
    emit bootstrapFinished();
}

// --- Quitting

// On the workers, which the program drains before the session manager and the services go: the
// bound session hands its scrollback to the cache on its strand, after whatever was issued to it,
// then the cache writes everything waiting.
void AppModel::persistSessionCaches() {
    SessionCacheStore& cache = services_.core.sessionCache();
    if (boundSession_) {
        strandOf(boundSession_)->post([session = boundSession_, &cache] {
            session->persistScrollbackCache(true);
            cache.flush();
        });
        return;
    }
    services_.executors.workers->post([&cache] { cache.flush(); });
}

} // namespace kestrune
