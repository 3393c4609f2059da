#pragma once

#include "Accounts/AuthCredentials.hpp"
#include "App/AccountValue.hpp"
#include "App/AppFlow.hpp"
#include "App/AppleIntelligenceValue.hpp"
#include "App/BillingValues.hpp"
#include "App/ComposerAttachmentValue.hpp"
#include "App/Enums.hpp"
#include "App/EventSubscriptions.hpp"
#include "App/ModelChoiceListModel.hpp"
#include "App/PendingTimer.hpp"
#include "App/ProcessItems.hpp"
#include "App/ProcessListModel.hpp"
#include "App/PromptValues.hpp"
#include "App/RewindPointListModel.hpp"
#include "App/SessionChrome.hpp"
#include "App/SessionListModel.hpp"
#include "App/SessionOps.hpp"
#include "App/ShownSession.hpp"
#include "App/UserPreferencesValue.hpp"
#include "App/WorkspaceWatch.hpp"
#include "Engine/Session/PlanApproval.hpp"
#include "Engine/Session/SubmitResult.hpp"
#include "Model/Catalog/ModelChoice.hpp"
#include "Model/Catalog/ModelServerListing.hpp"
#include "Model/Records/ProcessItem.hpp"
#include "Storage/SessionDeleteTrash.hpp"
#include "Support/Generation.hpp"
#include "Support/SerialQueue.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace kestrune {

class Clock;
struct ColdOpenJobs;
class CoreServices;
class Defaults;
class FolderPicker;
class SessionActor;
class SessionManager;
class Task;
struct SessionDashboardNotification;

// The one object the views read and call: the session list, the sheets and prompts waiting for the
// user, the status line, the account, the model list and the interface settings. It lives on the
// GUI thread with everything it exposes; whatever can block (the session manager, sessions, stores,
// files, the network, the keyring) runs on the workers, and results come back through the main
// executor. Operations start their flow and return at once.
//
// Properties follow four rules: assigning an equal value stores it silently, a different one
// notifies; a property without equality notifies on every assignment; a change in place always
// notifies; a property's handler runs after every assignment, changed or not.
class AppModel : public QObject, public SessionOps {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(
        QString bootstrapError READ bootstrapError WRITE setBootstrapError NOTIFY bootstrapErrorChanged)
    Q_PROPERTY(kestrune::SessionListModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString selectedSessionId READ selectedSessionId NOTIFY selectedSessionIdChanged)
    Q_PROPERTY(
        QString sessionDetailLoadingId READ sessionDetailLoadingId NOTIFY sessionDetailLoadingIdChanged)
    Q_PROPERTY(bool showAuthSheet READ showAuthSheet WRITE setShowAuthSheet NOTIFY showAuthSheetChanged)
    Q_PROPERTY(bool showWorkspaceAccessSheet READ showWorkspaceAccessSheet WRITE setShowWorkspaceAccessSheet
                   NOTIFY showWorkspaceAccessSheetChanged)
    Q_PROPERTY(QStringList grantedWorkspacePaths READ grantedWorkspacePaths WRITE setGrantedWorkspacePaths
                   NOTIFY grantedWorkspacePathsChanged)
    Q_PROPERTY(
        bool showCreditsSheet READ showCreditsSheet WRITE setShowCreditsSheet NOTIFY showCreditsSheetChanged)
    Q_PROPERTY(bool showExtensionsSheet READ showExtensionsSheet WRITE setShowExtensionsSheet NOTIFY
                   showExtensionsSheetChanged)
    Q_PROPERTY(bool showWorkflowsSheet READ showWorkflowsSheet WRITE setShowWorkflowsSheet NOTIFY
                   showWorkflowsSheetChanged)
    Q_PROPERTY(QString btwQuestion READ btwQuestion NOTIFY btwQuestionChanged)
    Q_PROPERTY(QString btwAnswer READ btwAnswer NOTIFY btwAnswerChanged)
    Q_PROPERTY(bool btwStreaming READ btwStreaming NOTIFY btwStreamingChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(kestrune::ModelChoiceListModel* availableModels READ availableModels CONSTANT)
    Q_PROPERTY(bool usageVisible READ usageVisible NOTIFY usageVisibleChanged)
    Q_PROPERTY(kestrune::AccountValue account READ account NOTIFY accountChanged)
    Q_PROPERTY(bool isRefreshingToken READ isRefreshingToken NOTIFY isRefreshingTokenChanged)
    Q_PROPERTY(
        kestrune::Enums::Appearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(kestrune::Enums::ColorScheme colorScheme READ colorScheme NOTIFY colorSchemeChanged)
    Q_PROPERTY(kestrune::UserPreferencesValue userPreferences READ userPreferences WRITE setUserPreferences
                   NOTIFY userPreferencesChanged)
    Q_PROPERTY(kestrune::Enums::DetailTextSize detailTextSize READ detailTextSize WRITE setDetailTextSize
                   NOTIFY detailTextSizeChanged)
    Q_PROPERTY(bool showContextInspector READ showContextInspector WRITE setShowContextInspector NOTIFY
                   showContextInspectorChanged)
    Q_PROPERTY(bool shellToolsEnabled READ shellToolsEnabled WRITE setShellToolsEnabled NOTIFY
                   shellToolsEnabledChanged)
    // "Always allow all tools" is stored: every tool call of every session runs without asking.
    Q_PROPERTY(bool allowsAllTools READ allowsAllTools NOTIFY allowsAllToolsChanged)
    Q_PROPERTY(double sessionBottomChromeHeight READ sessionBottomChromeHeight WRITE
                   setSessionBottomChromeHeight NOTIFY sessionBottomChromeHeightChanged)
    Q_PROPERTY(kestrune::Enums::InferenceProvider inferenceProvider READ inferenceProvider NOTIFY
                   inferenceProviderChanged)
    Q_PROPERTY(bool isDemoMode READ isDemoMode NOTIFY isDemoModeChanged)
    Q_PROPERTY(QString cachedBaseURL READ cachedBaseURL NOTIFY cachedBaseURLChanged)
    Q_PROPERTY(
        bool showRewindSheet READ showRewindSheet WRITE setShowRewindSheet NOTIFY showRewindSheetChanged)
    Q_PROPERTY(int rewindPreselectIndex READ rewindPreselectIndex NOTIFY rewindPreselectIndexChanged)
    Q_PROPERTY(QString rewindComposerRestore READ rewindComposerRestore WRITE setRewindComposerRestore NOTIFY
                   rewindComposerRestoreChanged)
    Q_PROPERTY(bool canUndoDelete READ canUndoDelete NOTIFY canUndoDeleteChanged)
    Q_PROPERTY(kestrune::SessionChrome sessionChrome READ sessionChrome NOTIFY sessionChromeChanged)
    Q_PROPERTY(kestrune::ShownSession* activeSession READ activeSession CONSTANT)
    Q_PROPERTY(kestrune::RewindPointListModel* rewindPoints READ rewindPoints CONSTANT)
    // --- The provider, the credits and the agent's prompts
    Q_PROPERTY(kestrune::AppleIntelligenceSupportValue appleIntelligenceSupport READ appleIntelligenceSupport
                   NOTIFY appleIntelligenceSupportChanged)
    Q_PROPERTY(kestrune::CreditBalanceValue creditBalance READ creditBalance NOTIFY creditBalanceChanged)
    Q_PROPERTY(kestrune::AutoTopupValue autoTopupInfo READ autoTopupInfo NOTIFY autoTopupInfoChanged)
    Q_PROPERTY(kestrune::PermissionRequestValue pendingPermission READ pendingPermission NOTIFY
                   pendingPermissionChanged)
    Q_PROPERTY(kestrune::EnableTerminalToolsRequestValue pendingEnableTerminalTools READ
                   pendingEnableTerminalTools NOTIFY pendingEnableTerminalToolsChanged)
    Q_PROPERTY(kestrune::AskUserPromptValue pendingAskUser READ pendingAskUser NOTIFY pendingAskUserChanged)
    Q_PROPERTY(kestrune::PlanPromptValue pendingPlan READ pendingPlan NOTIFY pendingPlanChanged)
    // --- The processes panel
    Q_PROPERTY(kestrune::ProcessListModel* processItems READ processItems CONSTANT)
    Q_PROPERTY(kestrune::ProcessListModel* subagentItems READ subagentItems CONSTANT)

  public:
    struct Services {
        CoreServices& core;
        SessionManager& sessions;
        AppExecutors executors;
    };

    explicit AppModel(Services services, QObject* parent = nullptr);
    ~AppModel() override;

    // The instance main() built; the QML engine takes it as the singleton and never owns it.
    static AppModel* create(QQmlEngine* engine, QJSEngine* script);
    static void setInstance(AppModel* model);

    // --- Properties
    bool isReady() const { return isReady_; }
    QString bootstrapError() const { return bootstrapError_; }
    void setBootstrapError(const QString& value);
    SessionListModel* rows() { return &rows_; }
    QString selectedSessionId() const { return selectedSessionId_; }
    QString sessionDetailLoadingId() const { return sessionDetailLoadingId_; }
    bool showAuthSheet() const { return showAuthSheet_; }
    void setShowAuthSheet(bool value);
    // Shows the sign-in sheet with its API key field open (the settings' "Enter API key…").
    Q_INVOKABLE void showAPIKeyEntry();
    // True once after showAPIKeyEntry.
    bool takeKeyEntryRequest() { return std::exchange(keyEntryRequested_, false); }
    bool showWorkspaceAccessSheet() const { return showWorkspaceAccessSheet_; }
    void setShowWorkspaceAccessSheet(bool value);
    QStringList grantedWorkspacePaths() const { return grantedWorkspacePaths_; }
    void setGrantedWorkspacePaths(const QStringList& value);
    bool showCreditsSheet() const { return showCreditsSheet_; }
    void setShowCreditsSheet(bool value);
    bool showExtensionsSheet() const { return showExtensionsSheet_; }
    void setShowExtensionsSheet(bool value);
    bool showWorkflowsSheet() const { return showWorkflowsSheet_; }
    void setShowWorkflowsSheet(bool value);
    QString btwQuestion() const { return btwQuestion_; }
    QString btwAnswer() const { return btwAnswer_; }
    bool btwStreaming() const { return btwStreaming_; }
    QString statusMessage() const { return statusMessage_; }
    // The models of the current provider (the catalogue's cache until start-up is done).
    ModelChoiceListModel* availableModels() { return &availableModels_; }
    AccountValue account() const { return account_; }
    bool usageVisible() const { return usageVisible_; }
    bool isRefreshingToken() const { return isRefreshingToken_; }
    Enums::Appearance appearance() const { return appearance_; }
    void setAppearance(Enums::Appearance value);
    Enums::ColorScheme colorScheme() const { return colorScheme_; }
    UserPreferencesValue userPreferences() const { return userPreferences_; }
    void setUserPreferences(const UserPreferencesValue& value);
    Enums::DetailTextSize detailTextSize() const { return detailTextSize_; }
    void setDetailTextSize(Enums::DetailTextSize value);
    bool showContextInspector() const { return showContextInspector_; }
    void setShowContextInspector(bool value);
    bool shellToolsEnabled() const { return shellToolsEnabled_; }
    void setShellToolsEnabled(bool value);
    bool allowsAllTools() const { return allowsAllTools_; }
    // As the global grant file now says (the settings read it, or withdrew the grant).
    void showAllowsAllTools(bool value);
    double sessionBottomChromeHeight() const { return sessionBottomChromeHeight_; }
    void setSessionBottomChromeHeight(double value) override;
    Enums::InferenceProvider inferenceProvider() const { return inferenceProvider_; }
    bool isDemoMode() const { return isDemoMode_; }
    QString cachedBaseURL() const { return cachedBaseURL_; }
    bool showRewindSheet() const { return showRewindSheet_; }
    void setShowRewindSheet(bool value);
    int rewindPreselectIndex() const { return rewindPreselectIndex_; }
    QString rewindComposerRestore() const { return rewindComposerRestore_; }
    void setRewindComposerRestore(const QString& value);
    bool canUndoDelete() const { return canUndoDelete_; }
    SessionChrome sessionChrome() const { return sessionChrome_; }
    // The shown session: the model's copy of the active snapshot and its lists.
    ShownSession* activeSession() { return &activeSession_; }
    // The prompts the rewind sheet offers (`loadRewindPoints`).
    RewindPointListModel* rewindPoints() { return &rewindPoints_; }

    // Where the views' own C++ runs: the GUI thread, the workers and the clock.
    const AppExecutors& executors() const { return services_.executors; }
    std::shared_ptr<Clock> clock() const;

    // --- The session screen's operations (AppModelSessionOps.cpp)
    void renameSession(const QString& sessionId, const QString& title) override;
    void clearRewindComposerRestore() override;
    void showCards(CardsWanted wanted) override;

    // The desktop's own scheme, which `appearance` System follows.
    void setDesktopColorScheme(Enums::ColorScheme scheme);

    // --- Operations
    // Start-up: the whole sequence the first time; every later call only refreshes the rows.
    Q_INVOKABLE void bootstrap();
    // The start-up sequence unless it began already (the program begins it before its window
    // loads; the window asks for it in case nobody did).
    Q_INVOKABLE void startBootstrap();
    Q_INVOKABLE void increaseTextSize();
    Q_INVOKABLE void decreaseTextSize();
    Q_INVOKABLE void resetTextSize();
    Q_INVOKABLE void openSettingsWindow();

    // The row list (C++ only): a takeover of the manager's rows, and the refresh of one session's row.
    void applyRows(const std::vector<DashboardRow>& rows);
    void upsertRow(const DashboardRow& row);
    void refreshRow(const std::string& sessionId);
    // The rows of every stored session `matches` accepts, the ones beyond the listed rows too: read and
    // filtered on the workers, handed to `done` on the GUI thread (never once the model is gone).
    void findStoredSessions(std::function<bool(const DashboardRow&)> matches,
                            std::function<void(std::vector<DashboardRow>)> done);
    // The sessions on disk as the manager's last listing counted them (0 before the first).
    std::size_t storedSessionCount() const;

    // Writes what sessions hold in memory to the cache; the program calls it as it quits.
    void persistSessionCaches();

    // --- A session's standing in the list (AppModelSessionLifecycle.cpp, AppModelSessionDelete.cpp).
    // Each awaits the session manager one session at a time, reloads the rows from the manager and
    // reports on the status line; a session reopened or opened afterwards is bound only while the
    // selection and the open generation are still those the operation left.
    // The folder of the session in view: the active snapshot's, else the selected row's.
    std::optional<std::string> activeWorkspacePath() const;
    // In `workspacePath` (empty: the folder in view, else the first granted folder); the newest call
    // wins, an earlier one's session stays on disk unbound.
    void newSession(const std::optional<std::string>& workspacePath);
    void setArchived(const std::vector<std::string>& sessionIds, bool archived);
    // The selected session among them is shown again from a freshly loaded session.
    void deactivateSessions(const std::vector<std::string>& sessionIds);
    virtual void deactivateSession(const QString& sessionId);
    // Moves the sessions' folders into one trash group, undoable for the run (the newest 20 groups).
    virtual void deleteSessions(const QStringList& sessionIds);
    // The text edit of the focused field when it has one to undo, else the newest delete.
    Q_INVOKABLE void undoDeleteSessions();
    // The focused item is a text input or edit that can undo.
    static bool textUndoAvailable();
    // The user defaults the views keep their own settings in.
    Defaults& userDefaults() const;

    // --- The shown session (C++ only unless named)
    // Shows a session by id: at once from what the model holds (a warm session's stored snapshot,
    // the snapshot cache, a placeholder from its row), then live once its session is open.
    Q_INVOKABLE void selectSession(const QString& sessionId);
    // Makes `session` the bound session and starts what keeps the column live.
    void bindSession(std::shared_ptr<SessionActor> session, bool refreshRow, bool trustStoredSnapshot);
    // Lets the bound session go; its last snapshot stays in the snapshot cache.
    void unbindSession();
    // Empties the column and supersedes any open in flight; the selection stays.
    void clearSessionDetail();
    // Shows `snapshot` (its newest 120 cards) unless it shows the same as the active one; keeps the
    // chrome in step and the snapshot cache current. None empties the column.
    void setActiveSessionSnapshot(std::optional<SessionSnapshot> snapshot);
    // Keeps `snapshot` (its newest 120 cards) in the snapshot cache only.
    void cacheSnapshot(SessionSnapshot snapshot);

    const std::optional<SessionSnapshot>& activeSessionSnapshot() const { return activeSession_.snapshot(); }
    const std::map<std::string, SessionSnapshot>& snapshotCache() const { return snapshotCache_; }
    const std::shared_ptr<SessionActor>& boundSession() const { return boundSession_; }
    const std::map<std::string, std::shared_ptr<SessionActor>>& warmSessions() const { return warmSessions_; }
    // What stays of sessions not shown once the user moved on: besides the shown one and every busy
    // one (a turn running or prompts queued, a question, permission or plan waiting, worked in this
    // run), the most recently shown or warmed idle sessions stay open, and the snapshots of the most
    // recent ones stay cached. The rest are let go and open from disk again as at first.
    static constexpr std::size_t keptIdleSessions = 4;
    static constexpr std::size_t keptSnapshots = 8;
    std::uint64_t openGeneration() const { return openGeneration_; }
    // A processes-panel poll runs for the bound session's turn.
    bool isPollingProcesses() const { return liveAux_.has_value(); }

    // --- Prompts and their outcomes (AppModelSubmission.cpp, AppModelBtw.cpp, AppModelFork.cpp,
    // AppModelMedia.cpp). Each names its session by id, never by the selection: the session is the
    // bound one, a warm one, else opened through the manager (an open error goes to the status
    // line), and every later step works on that session even when another is shown meanwhile.

    // Sends a prompt (or a slash command) and carries out what the session answers. An empty id
    // sends nothing and answers false, so the composer keeps its draft.
    Q_INVOKABLE bool send(const QString& sessionId, const QString& text, const QVariantList& attachments = {},
                          kestrune::Enums::SubmitMode mode = kestrune::Enums::SubmitMode::Auto);
    // `send` as an interjection into the running turn, then "Interjection sent".
    Q_INVOKABLE bool interject(const QString& sessionId, const QString& text,
                               const QVariantList& attachments = {});
    // `send` at once, cancelling the running turn, then "Send now".
    Q_INVOKABLE bool sendNowText(const QString& sessionId, const QString& text,
                                 const QVariantList& attachments = {});
    // The composer's prompt, as `send`, `interject` or `sendNowText` by `mode`. A send moves the
    // attachments out, on to the session, which reads their data once, into the message it builds;
    // false leaves them.
    bool sendComposed(const QString& sessionId, const QString& text,
                      std::vector<ComposerAttachment>& attachments, kestrune::Enums::SubmitMode mode);
    // Opens the rewind sheet on prompt `promptIndex` (-1: none preselected).
    Q_INVOKABLE void openRewindSheet(int promptIndex) override;
    // Copies the session (its conversation loaded first) into a new one, opens the copy and hands
    // it `directive` as its first prompt when that is not empty; "Forked · <title>".
    Q_INVOKABLE void forkSession(const QString& sessionId, const QString& directive = {});
    // A side question answered from the session's recent conversation. Only the newest question
    // writes the panel; every answer adds its "BTW" card to its own session.
    Q_INVOKABLE void askBtw(const QString& sessionId, const QString& question);
    // Closes the side-question panel; an answer still awaited still adds its card.
    Q_INVOKABLE void dismissBtw() override;
    // An image (or video) made by the media service for the session, reported as a card.
    Q_INVOKABLE void generateMedia(const QString& sessionId, const QString& prompt, bool video);

    // --- Settings of the bound session (AppModelSessionSettings.cpp): the toolbar and the active
    // snapshot show the new value at once; the session gets it through its strand, in order.
    // Modes and efforts are raw values ("plan", "auto", "high"); an unknown one does nothing.
    Q_INVOKABLE void setPermissionMode(const QString& mode);
    Q_INVOKABLE void setAgentMode(const QString& mode);
    Q_INVOKABLE void setPlanMode(bool on);
    // The next mode after the one shown: normal, plan, auto, always-approve, normal.
    Q_INVOKABLE void cycleAgentMode();
    Q_INVOKABLE void setModel(const QString& modelId);
    Q_INVOKABLE void setReasoningEffort(const QString& effort);

    // --- Turn controls (AppModelTurnControls.cpp): the bound session's turn and queue.
    Q_INVOKABLE void cancelTurn();
    Q_INVOKABLE void removeQueuedPrompt(const QString& queuedId) override;
    Q_INVOKABLE void clearQueue() override;
    // The queued prompt `queuedId` (empty: the first) taken out and sent at once; "Send now".
    Q_INVOKABLE void sendNow(const QString& queuedId = {}) override;
    Q_INVOKABLE void deactivateSelectedSession();
    // Fills `rewindPoints` from the session while it is bound; else empties it.
    Q_INVOKABLE void loadRewindPoints(const QString& sessionId);
    // Rewinds the session while it is still bound; ends with `rewindFinished`. `mode` is "all",
    // "conversationOnly" or "filesOnly".
    Q_INVOKABLE void rewindToPrompt(const QString& sessionId, int promptIndex, const QString& mode,
                                    bool resubmit);

    // --- The provider and its models (AppModelModels.cpp)
    AppleIntelligenceSupportValue appleIntelligenceSupport() const { return appleIntelligenceSupport_; }
    // The one-entry lists of the on-device provider and of demo mode.
    static std::vector<ModelChoice> appleIntelligenceModelChoices();
    static std::vector<ModelChoice> demoModelChoices();
    // The models of the current provider: the catalogue's cache, then with `fetch` the service's list,
    // fetched at most once in 8 seconds while a list is shown.
    Q_INVOKABLE void refreshAvailableModels(bool fetch);
    // The base changed: the list is fetched at once, whatever the throttle.
    // `then`, when given, runs once the fetch has ended and its list is shown. `typedKey`, when not
    // empty, is asked with in place of the credential in force: a key typed and not stored yet.
    void refetchAvailableModels(std::function<void()> then = {}, std::string typedKey = {});
    Q_INVOKABLE void selectInferenceProvider(kestrune::Enums::InferenceProvider kind);
    Q_INVOKABLE void chooseAppleIntelligence();
    Q_INVOKABLE void useZoriAndSignIn();
    // The on-device provider's settings live on another system; here there is nothing to open.
    Q_INVOKABLE void openAppleIntelligenceSettings() {}

    // --- Account and credits (AppModelAccount.cpp, AppModelBilling.cpp)
    CreditBalanceValue creditBalance() const { return creditBalance_; }
    AutoTopupValue autoTopupInfo() const { return autoTopupInfo_; }
    Q_INVOKABLE void refreshAccount();
    Q_INVOKABLE void refreshBilling();
    // Errors go to the status line and the sign-in sheet stays.
    Q_INVOKABLE void saveAPIKey(const QString& key);
    // Ends with `signInFinished` (an empty error on success), unless cancelled first. An attempt
    // still waiting is stopped for this one, and `signInTakenOver` says so.
    Q_INVOKABLE void signInWithBrowser();
    // Stops the sign-in in flight; whatever it still brings changes nothing.
    Q_INVOKABLE void cancelSignIn();
    Q_INVOKABLE virtual void signOut(bool openSignInSheet);
    // The usage command's outcome: the usage text as a "Usage" card in `session`, an empty status line.
    virtual void addUsageCard(std::shared_ptr<SessionActor> session);
    // Deactivating or deleting a session drops what the model counts for it (its turns seen for
    // billing, its dashboard order): a session opened again counts from the start.
    void forgetSession(const std::string& sessionId);

    // --- The agent's prompts (AppModelObservers.cpp, AppModelPromptAnswers.cpp)
    PermissionRequestValue pendingPermission() const { return pendingPermission_; }
    EnableTerminalToolsRequestValue pendingEnableTerminalTools() const { return pendingEnableTerminalTools_; }
    // The oldest question not yet answered; the others wait in arrival order.
    AskUserPromptValue pendingAskUser() const { return pendingAskUser_; }
    PlanPromptValue pendingPlan() const { return pendingPlan_; }
    // Each answer names the request it answers: one for a request no longer shown answers nothing.
    Q_INVOKABLE void answerPermission(const QString& requestId, kestrune::Enums::PermissionDecision decision);
    Q_INVOKABLE void answerEnableTerminalTools(const QString& requestId, bool enable);
    // `answers`: question id to the chosen labels (a list of texts); Cancel sends an empty map.
    Q_INVOKABLE void answerAskUser(const QString& promptId, const QVariantMap& answers);
    // Decisions on the approval (id and revision) the panel showed for `sessionId`.
    Q_INVOKABLE void approvePlan(const QString& sessionId, const QString& approvalId, qulonglong revision);
    Q_INVOKABLE void requestPlanChanges(const QString& sessionId, const QString& approvalId,
                                        qulonglong revision, const QString& notes);
    Q_INVOKABLE void abandonPlan(const QString& sessionId, const QString& approvalId, qulonglong revision);
    // A plan ready in `sessionId`: parked in its session, which comes into the column.
    void presentPlanApproval(const std::string& sessionId, const std::string& plan, bool hasPlan);
    // One session's dashboard notification applied to its row.
    void applyDashboardPatch(const SessionDashboardNotification& patch);
    void applyTokenRefreshState(bool isRefreshing);
    // The keyring answered start-up's read after its deadline: a key found signs in and closes the
    // sign-in sheet; none turns the unknown sign-in state into a known one.
    void applyLateKeyringAnswer();
    // The status line while start-up's keyring read is overdue.
    static QString keyringNotAnsweringStatus();

    // --- A model server of one's own (AppModelModelServer.cpp)
    // The user default naming the own server's base that last answered.
    static constexpr std::string_view answeredModelServerKey = "kestrune.modelServer.answered";
    // `base` (as configured) answered: remembered, so no later start asks to sign in while it is the
    // base; a "Sign in required" line names the server instead. A base of the vendor's is not kept.
    void noteModelServerAnswered(const std::string& base);
    // Signed out: "Sign in required", or, with an own server that answered, a line naming it; while
    // start-up first asks a configured own server, a line saying so.
    QString signedOutStatus() const;
    // The configured own server's base once it has answered (this run or an earlier one); empty otherwise.
    QString answeringModelServer() const { return answeringModelServer_; }
    // "host:port" of an own server's base, as the status line and the settings name it.
    static QString modelServerPlace(const QString& base);
    // What the own server that is the base listed when asked in this run; no base while the vendor's
    // service is the base. It follows the base at every refresh of the model list.
    const ModelServerListing& modelServerListing() const { return modelServerListing_; }

    // --- Workspace folder access (AppModelWorkspaceAccess.cpp): the folders the user allowed are
    // `WorkspaceGrants` in user defaults, mirrored sorted in `grantedWorkspacePaths`. They record the
    // user's choices; no folder is refused.
    static constexpr const char* chooseWorkspaceMessage =
        "Choose a project folder Kestrune may read and edit";
    using FolderAnswer = std::function<void(std::optional<std::string> path)>;
    // The picker the access operations show: the app's folder dialog; tests script one. Without one
    // every pick reads as cancelled.
    void setFolderPicker(std::shared_ptr<FolderPicker> picker);
    Q_INVOKABLE void refreshWorkspaceGrants();
    // "Open Workspace…" and the sidebar: the grants re-read, then the workspace sheet.
    Q_INVOKABLE void showWorkspaceAccessPrompt();
    // Hides the workspace sheet; `dontAskAgain` stores "kestrune.skipWorkspaceAccessPrompt".
    Q_INVOKABLE void dismissWorkspaceAccessPrompt(bool dontAskAgain);
    // After a folder was granted: the grants re-read, then "Access allowed · <path>".
    void noteWorkspaceAccessGranted(const QString& path);
    // Asks the user for a folder titled `message`; a chosen folder is granted before `done` gets its
    // path. None when the user cancels or the grant cannot be stored.
    void pickWorkspaceFolder(const QString& message, FolderAnswer done);
    // The folder a new session or agent works in: `path` at once when one is given; else the folder
    // the user picks, granted and reported on the status line. None when the user cancels, leaving
    // the status line as it was.
    void ensureWorkspaceAccess(std::optional<std::string> path, FolderAnswer done);
    // The sign-in sheet's appear step: what the interface shows about the on-device model.
    void showAppleIntelligenceSupport(const AppleIntelligenceSupportValue& value) {
        setAppleIntelligenceSupport(value);
    }

    // --- The processes panel, background agents and workflow runs (AppModelProcesses.cpp,
    // AppModelBackgroundAgents.cpp)
    // Background shell commands and monitors of every session, then their subagents; active first.
    ProcessListModel* processItems() { return &processItems_; }
    ProcessListModel* subagentItems() { return &subagentItems_; }
    // Stops a background task, else a subagent, of that id; then both lists are rebuilt.
    Q_INVOKABLE void stopProcess(const QString& id);
    // Starts the processes poll for the bound session `sessionId` unless one runs.
    void ensureProcessPoll(const std::string& sessionId);
    // A general-purpose subagent of `sessionId` working in its folder on `text` and the attachments'
    // paths. False when it was refused at once (the status line says why; the draft stays); a launch
    // that fails later says so on the status line.
    Q_INVOKABLE bool startBackgroundAgent(const QString& sessionId, const QString& text,
                                          const QVariantList& attachments = {});
    // The same with the composer's attachments, of which the agent reads the paths alone.
    bool startComposedBackgroundAgent(const QString& sessionId, const QString& text,
                                      const std::vector<ComposerAttachment>& attachments);
    // Starts the named workflow for the selected session and shows the workflows sheet.
    Q_INVOKABLE void runWorkflow(const QString& name);
    Q_INVOKABLE void stopWorkflow(const QString& runId);

    // --- Demo mode (AppModelDemo.cpp): scripted showcase sessions in a demo workspace, answered by
    // the demo backend. Each flow holds the demo generation it started under; leaving demo mode
    // advances it, and a flow that finds it advanced after a wait stops there.
    Q_INVOKABLE void enterDemoMode();
    // Leaves demo mode at once; the rows and the model list are refreshed afterwards.
    Q_INVOKABLE void exitDemoMode();
    // Start-up in demo mode: the showcase built again and its session shown.
    void prepareDemoShowcase();
    // Shows the formatting showcase; does nothing outside demo mode.
    Q_INVOKABLE void openFormattingShowcase();
    // The processes panel's lists from the showcase pack of `sessionId` (the formatting pack for an
    // id outside the roster); emptied outside demo mode.
    void applyDemoProcessItems(const std::string& sessionId);
    // --- The views' own model calls (Quick Ask): the configuration, the catalogue and the router
    // they use, called only off the GUI thread.
    CoreServices& coreServices() const { return services_.core; }
    // --- The settings window, the credits sheet and the inspector's rules section (AppModelSettings.cpp)
    // Puts `text` on the status line: a sign-in the settings window started that failed, or why a
    // rules file cannot be opened.
    void reportStatus(const QString& text);
    // The credits sheet's reload: the billing refresh as `refreshBilling` does it, then `done` with the
    // billing service's last failure text.
    void refreshBillingReporting(std::function<void(std::optional<std::string> lastError)> done);

  signals:
    void isReadyChanged();
    void bootstrapErrorChanged();
    void selectedSessionIdChanged();
    void sessionDetailLoadingIdChanged();
    void showAuthSheetChanged();
    void showWorkspaceAccessSheetChanged();
    void grantedWorkspacePathsChanged();
    void showCreditsSheetChanged();
    void showExtensionsSheetChanged();
    void showWorkflowsSheetChanged();
    void btwQuestionChanged();
    void btwAnswerChanged();
    void btwStreamingChanged();
    void statusMessageChanged();
    void accountChanged();
    void usageVisibleChanged();
    void isRefreshingTokenChanged();
    void appearanceChanged();
    void colorSchemeChanged();
    void userPreferencesChanged();
    void detailTextSizeChanged();
    void showContextInspectorChanged();
    void shellToolsEnabledChanged();
    void allowsAllToolsChanged();
    void sessionBottomChromeHeightChanged();
    void inferenceProviderChanged();
    void isDemoModeChanged();
    // Sessions left the store (deleted) after their rows left the list.
    void storedSessionCountChanged();
    void cachedBaseURLChanged();
    void answeringModelServerChanged();
    void modelServerListingChanged();
    // The configuration's default model was saved (Settings): what a new session, or one naming no model
    // of its own, will use.
    void defaultModelChanged();
    void showRewindSheetChanged();
    void rewindPreselectIndexChanged();
    void rewindComposerRestoreChanged();
    void canUndoDeleteChanged();
    void sessionChromeChanged();
    // The settings window should open (or come forward).
    void settingsWindowRequested();
    // The menu asks the root view to show or hide the context inspector.
    void contextInspectorToggleRequested();
    // A rewind ended: empty on success, else why nothing was rewound.
    void rewindFinished(const QString& error);
    // The bootstrap reached its status line (tests and the start-up benchmark wait for it).
    void bootstrapFinished();
    // --- The provider, the credits and the agent's prompts
    void appleIntelligenceSupportChanged();
    void creditBalanceChanged();
    void autoTopupInfoChanged();
    void pendingPermissionChanged();
    void pendingEnableTerminalToolsChanged();
    void pendingAskUserChanged();
    void pendingPlanChanged();
    // The browser sign-in ended: empty on success, else the text the sheet shows.
    void signInFinished(const QString& error);
    // A browser sign-in still waiting was stopped because a newer one began; it reports nothing more.
    void signInTakenOver();
    // --- Plan approval
    // A decision on `sessionId`'s plan met another revision than the one shown: nothing was decided.
    void planDecisionStale(const QString& sessionId);
    // --- The rewind sheet
    // `rewindPoints` holds what `loadRewindPoints(sessionId)` found (empty when it was not bound).
    void rewindPointsLoaded(const QString& sessionId);

  protected:
    // Virtual so tests can count or replace the work a change of the bound session starts.
    // A full change of the bound session `sessionId` carried `turnEpoch` (AppModelBilling.cpp).
    virtual void refreshBillingAfterTurn(const std::string& sessionId, std::int64_t turnEpoch);
    // Rebuilds both process lists once; polls them while `stop` is not requested (AppModelProcesses.cpp).
    virtual void refreshProcessItems(const std::string& sessionId);
    virtual void pollProcessItems(const std::string& sessionId, std::stop_token stop);

  private:
    struct ChangeFeed;

    // Rules 1 to 4 of the properties, in one place: an equal value is stored without a signal; the
    // handler, if any, runs after every assignment with the old value.
    template <class T, class Handler = std::nullptr_t>
    void assign(T& field, T value, void (AppModel::*changed)(), Handler handler = nullptr);

    void readStoredSettings();
    void setStatusMessage(const QString& value);
    void setIsReady(bool value);
    void setIsDemoMode(bool value);
    void setCachedBaseURL(const QString& value);
    void setInferenceProvider(Enums::InferenceProvider value);
    void setAccount(const AccountValue& value);
    void updateColorScheme();

    AppFlow runBootstrap();
    AppFlow refreshRowsFlow();
    AppFlow refreshRowFlow(std::string sessionId);
    AppFlow applyShellToolsToSessions();
    bool demoModeStored() const;

    // The shown session (AppModelShownSession.cpp).
    void showActiveSnapshot(std::optional<SessionSnapshot> snapshot);
    void updateSessionChrome(const std::optional<SessionSnapshot>& snapshot);
    void setSelectedSessionId(const QString& value);
    void setSessionDetailLoadingId(const QString& value);
    void clearLoadingMarker(const QString& sessionId);
    void applySnapshotToRow(const SessionSnapshot& snapshot);

    // Opening and binding (AppModelSessionOpen.cpp).
    std::optional<SessionSnapshot> placeholderSnapshot(const std::string& sessionId) const;
    bool isCurrentOpen(std::uint64_t generation, const std::string& sessionId) const;
    AppFlow attachOpenedSession(std::shared_ptr<SessionActor> session, std::uint64_t generation,
                                bool refreshRow, bool trustStoredSnapshot);
    AppFlow attachLiveSession(std::shared_ptr<SessionActor> session, Enums::InferenceProvider provider,
                              bool fetchFresh);
    void releaseSession(const std::shared_ptr<SessionActor>& session);
    // The cache read and the open of a session not yet open, started before the selection's own work on
    // this thread so that they run beside it.
    std::shared_ptr<ColdOpenJobs> startColdOpen(const std::string& sessionId, const std::stop_source& stop);
    AppFlow runColdOpen(std::string sessionId, std::uint64_t generation,
                        std::shared_ptr<std::stop_source> stop, std::shared_ptr<ColdOpenJobs> jobs);
    void failOpen(std::uint64_t generation, const std::string& sessionId, const QString& error);
    // --- The bounds on sessions not shown (AppModelKeptSessions.cpp)
    // Puts the session first among the recent ones, then lets go of what the bounds no longer keep.
    void keepRecent(const std::string& sessionId);
    bool isSessionBusy(const std::string& sessionId) const;
    // Out of the warm sessions; the manager closes it once its strand has released it, unless
    // something took it again meanwhile.
    void releaseWarmSession(const std::string& sessionId);
    void warmAdjacentSessions(const std::string& sessionId);
    AppFlow runAdjacentWarmup(std::vector<std::string> sessionIds);
    void cancelOpen();
    // The strand of `session`: calls into one session run on the workers in the order issued here.
    std::shared_ptr<SerialQueue> strandOf(const std::shared_ptr<SessionActor>& session);
    template <class Work> auto onStrand(const std::shared_ptr<SessionActor>& session, Work&& work) {
        return kestrune::offMain(AppExecutors{services_.executors.main, strandOf(session)}, this,
                                 std::forward<Work>(work));
    }

    // The live change feed (AppModelChangeFeed.cpp).
    void startChangeFeed(const std::shared_ptr<SessionActor>& session);
    void stopChangeFeed();
    void stopLiveAux();
    void drainChangeFeed(const std::shared_ptr<ChangeFeed>& feed);
    void applyFullChange(ChangeFeed& feed, SessionSnapshot snapshot);
    void applyStreamPatch(const Scrollback::Card& card, const std::string& activityLine,
                          std::uint64_t generation);
    bool isBoundAndSelected(const std::string& sessionId) const;
    void refreshAfterTurnEnded(const std::string& sessionId);
    void refreshAfterBind(const std::string& sessionId, bool refreshRow);

    // Prompts and their outcomes (AppModelSubmission.cpp and the files named above).
    struct LookedUpSession {
        std::shared_ptr<SessionActor> session;
        QString error;
    };
    // The live actor of `sessionId` (bound or warm), else null.
    std::shared_ptr<SessionActor> knownSession(const std::string& sessionId) const;
    // The known actor at once, else the manager's open of the session on a worker.
    ReadyOrOffMain<LookedUpSession> lookUpSession(const std::string& sessionId);
    // The looked-up actor, kept warm; null after an open error, which goes to the status line.
    std::shared_ptr<SessionActor> adoptSession(LookedUpSession lookedUp);
    // `snapshot` becomes the active one while `session` is still bound.
    void showIfBound(const std::shared_ptr<SessionActor>& session,
                     const std::shared_ptr<const SessionSnapshot>& snapshot);
    bool sendWith(const QString& sessionId, const QString& text, std::vector<ComposerAttachment> attachments,
                  SubmitMode mode, QString statusAfter);
    AppFlow runSend(std::string sessionId, std::string text, std::vector<ComposerAttachment> attachments,
                    SubmitMode mode, QString statusAfter);
    void carryOut(const std::shared_ptr<SessionActor>& session, const SubmitResult& result);
    void copyToClipboard(const QString& text);
    AppFlow runFork(std::string sessionId, std::optional<std::string> directive);
    AppFlow runBtw(std::string sessionId, std::string question);
    AppFlow runMedia(std::string sessionId, std::string prompt, bool video);
    // Settings (AppModelSessionSettings.cpp).
    void applyModeToChrome(SessionAgentMode agentMode, PermissionMode permissionMode,
                           std::optional<bool> planModeActive);
    // Turn controls (AppModelTurnControls.cpp).
    AppFlow runTurnControl(std::function<SubmitResult(SessionActor&)> call, bool refreshRow,
                           bool sendNowStatus);
    AppFlow runRewind(std::shared_ptr<SessionActor> session, std::int64_t promptIndex, RewindMode mode,
                      bool resubmit);
    AppFlow runLoadRewindPoints(std::shared_ptr<SessionActor> session);
    AppFlow runShowCards(std::shared_ptr<SessionActor> session, CardsWanted wanted);

    template <class Work> auto offMain(Work&& work) {
        return kestrune::offMain(services_.executors, this, std::forward<Work>(work));
    }

    // --- A session's standing in the list (AppModelSessionLifecycle.cpp, AppModelSessionDelete.cpp)
    struct SessionDeleteUndoItem {
        std::string groupId;
        // In the order they were deleted.
        std::vector<DeletedSessionRecord> records;
        std::optional<std::string> selectedBefore;
        // The state each row showed as it went, so undo puts it back in the same section.
        std::map<std::string, AgentRuntimeState> shownStates;
    };
    static constexpr std::size_t sessionDeleteUndoLimit = 20;
    AppFlow runNewSession(std::string folder, std::uint64_t generation);
    bool showsUnwrittenNewSession(const std::string& folder) const;
    // The shown session, when it is the one made new here and nothing was written in it yet.
    std::optional<std::string> shownUnwrittenNewSession() const;
    AppFlow discardUnwrittenSession(std::string sessionId);
    // The part of `selectSession` that shows and opens the session.
    void openSelectedSession(const QString& sessionId);
    AppFlow runSetArchived(std::set<std::string> sessionIds, bool archived);
    AppFlow runDeactivate(std::vector<std::string> sessionIds, bool single);
    AppFlow runRename(std::string sessionId, std::string title);
    AppFlow runDelete(std::vector<std::string> sessionIds);
    AppFlow runUndoDelete(SessionDeleteUndoItem item);
    // The manager's rows, rebuilt from disk first when asked (on a worker).
    OffMain<std::vector<DashboardRow>> managerRows(bool refreshFromDisk);
    void setSessionDeleteUndoStack(std::vector<SessionDeleteUndoItem> stack);

    // --- The provider, the credits and the agent's prompts
    // Runs `change` on the GUI thread as a later task, unless the model is gone by then.
    void later(std::function<void()> change);
    bool demoModeOn() const { return isDemoMode_ || demoModeStored(); }
    AppFlow runModelRefresh(bool fetch, std::function<void()> then, std::string typedKey = {});
    // At start: whether the configured base is the own server that answered in an earlier run.
    void readAnsweringModelServer(const std::string& configuredBase);
    // The first fetch from a configured own server not known to answer has ended without a list: the
    // status line says why; no sign-in sheet is shown for a server the configuration names.
    void endFirstModelServerAsk();
    // The listing follows `configuredBase`: none for the vendor's service, a fresh one for another own
    // server; `asking` marks a list not yet known as asked for.
    void followModelServerBase(const std::string& configuredBase, bool asking);
    // The server at `configuredBase` answered with `listed` (its ids in its order), or with no list for
    // the reason `failure` says.
    void noteModelServerListing(const std::string& configuredBase,
                                std::optional<std::vector<std::string>> listed, std::string failure,
                                bool asksForCredentials);
    // Shows `listing`; a status line that said what the one before it said follows it.
    void setModelServerListing(ModelServerListing listing);
    // Assigning the provider: an equal one changes nothing; another is stored and applied later.
    void changeInferenceProvider(Enums::InferenceProvider value);
    AppFlow applyInferenceProviderChange();
    void setAppleIntelligenceSupport(const AppleIntelligenceSupportValue& value);
    AppFlow refreshAccountThen(std::function<void()> then);
    // Applies the account read numbered `read` unless a newer read has been applied.
    void applyAccountRead(std::uint64_t read, const AccountSnapshot& account);
    // `then` gets the billing service's last failure text.
    AppFlow refreshBillingThen(std::function<void(std::optional<std::string>)> then);
    void restartBillingPoll(bool wanted);
    AppFlow runUsageCard(std::shared_ptr<SessionActor> session, std::string text);
    AppFlow runSaveAPIKey(std::string key);
    AppFlow runSignOut(bool openSignInSheet);
    void finishSignIn(std::uint64_t attempt, const std::string& error);
    void stopSignIn();
    void setCreditBalance(const CreditBalanceValue& value);
    void setAutoTopupInfo(const AutoTopupValue& value);
    void setUsageVisible(bool value);
    void setIsRefreshingToken(bool value);

    void installNotificationObservers();
    void setPendingPermission(const PermissionRequestValue& value);
    AppFlow showPermission(PermissionRequest request);
    void setPendingEnableTerminalTools(const EnableTerminalToolsRequestValue& value);
    void setPendingPlan(const PlanPromptValue& value);
    void enqueueQuestion(AskUserPrompt prompt);
    void withdrawPrompt(const std::string& id);
    void showOldestQuestion();
    AppFlow runPresentPlanApproval(std::string sessionId, std::string plan, bool hasPlan);
    AppFlow parkPlan(std::shared_ptr<SessionActor> session, std::string plan, bool hasPlan);
    using PlanDecisionWork = std::function<PlanDecision(SessionActor&, const PlanApprovalShown&)>;
    AppFlow decidePlan(std::string sessionId, PlanApprovalShown shown, PlanDecisionWork decide);

    // --- The processes panel, background agents and workflow runs
    // What both process lists are built from, read on the workers.
    OffMain<ProcessItems::Inputs> readProcessInputs();
    void applyProcessItems(const std::string& sessionId, const ProcessItems::Inputs& inputs);
    AppFlow runProcessRefresh(std::string sessionId);
    AppFlow runProcessPoll(std::string sessionId, std::stop_token stop);
    void continueProcessPoll(const std::string& sessionId, std::stop_token stop);
    void endProcessPoll(const std::stop_token& stop);
    bool anyProcessItemActive() const;
    AppFlow runStopProcess(std::string id);
    // The working folder of `sessionId`: its stored snapshot's, else its row's; none when neither exists.
    std::optional<std::string> sessionFolder(const std::string& sessionId) const;
    AppFlow runBackgroundAgent(std::string sessionId, std::string title, std::string prompt,
                               std::string folder);
    AppFlow runWorkflowFlow(std::string sessionId, std::string name, std::optional<std::string> folder);
    AppFlow runStopWorkflow(std::string runId);
    // --- Demo mode (AppModelDemo.cpp)
    AppFlow runEnterDemoMode(std::uint64_t generation);
    AppFlow runPrepareDemoShowcase(std::uint64_t generation);
    AppFlow runExitDemoRefresh();
    void setProcessLists(std::vector<ProcessItem> processes, std::vector<ProcessItem> subagents);

    Services services_;
    // Preference saves, in order: the file ends with the latest value.
    SerialQueue preferenceSaves_;
    SessionListModel rows_;

    bool isReady_ = false;
    bool didBootstrap_ = false;
    QString bootstrapError_;
    QString selectedSessionId_;
    QString sessionDetailLoadingId_;
    bool showAuthSheet_ = false;
    bool keyEntryRequested_ = false;
    bool showWorkspaceAccessSheet_ = false;
    QStringList grantedWorkspacePaths_;
    bool showCreditsSheet_ = false;
    bool showExtensionsSheet_ = false;
    bool showWorkflowsSheet_ = false;
    QString btwQuestion_;
    QString btwAnswer_;
    bool btwStreaming_ = false;
    QString statusMessage_;
    ModelChoiceListModel availableModels_;
    AccountValue account_;
    bool usageVisible_ = false;
    bool isRefreshingToken_ = false;
    Enums::Appearance appearance_ = Enums::Appearance::System;
    Enums::ColorScheme desktopColorScheme_ = Enums::ColorScheme::Light;
    Enums::ColorScheme colorScheme_ = Enums::ColorScheme::Light;
    UserPreferencesValue userPreferences_;
    bool suppressPreferencePersist_ = false;
    Enums::DetailTextSize detailTextSize_ = Enums::DetailTextSize::Medium;
    bool showContextInspector_ = true;
    bool shellToolsEnabled_ = true;
    bool allowsAllTools_ = false;
    double sessionBottomChromeHeight_ = 0;
    Enums::InferenceProvider inferenceProvider_ = Enums::InferenceProvider::Zori;
    bool isDemoMode_ = false;
    QString cachedBaseURL_;
    bool showRewindSheet_ = false;
    int rewindPreselectIndex_ = -1;
    QString rewindComposerRestore_;
    bool canUndoDelete_ = false;

    SessionChrome sessionChrome_;
    ShownSession activeSession_;
    RewindPointListModel rewindPoints_;
    // Numbers the side questions: only the newest writes the panel.
    std::uint64_t btwTicket_ = 0;
    std::map<std::string, SessionSnapshot> snapshotCache_;
    std::shared_ptr<SessionActor> boundSession_;
    std::map<std::string, std::shared_ptr<SessionActor>> warmSessions_;
    struct Strand {
        std::weak_ptr<SessionActor> session;
        std::shared_ptr<SerialQueue> queue;
    };
    std::map<std::string, Strand> strands_;
    // The open in flight: cancelling it stops the session's load; its generation goes stale.
    std::shared_ptr<std::stop_source> openStop_;
    std::uint64_t openGeneration_ = 0;
    // The session the last new session made: asked for again while it is shown unwritten, it is the
    // one given.
    std::string madeNewSessionId_;
    // The bound session's observer and what it hands to the GUI thread.
    std::shared_ptr<Task> observer_;
    std::shared_ptr<ChangeFeed> feed_;
    // The processes-panel poll of the running turn.
    std::optional<std::stop_source> liveAux_;
    // The bound session's folder, watched so that its moving away is said while the session rests.
    WorkspaceWatch workspaceWatch_;
    // Sessions shown or warmed, most recent first: the order the bounds keep them by.
    std::deque<std::string> recentSessions_;

    // Stops the model's long waits on the workers (the catalogue fetch) when it goes.
    std::stop_source stopFlows_;

    // --- The provider, the credits and the agent's prompts
    AppleIntelligenceSupportValue appleIntelligenceSupport_;
    // When the last catalogue fetch started (monotonic time of the injected clock).
    std::optional<std::chrono::steady_clock::time_point> lastModelCatalogRefresh_;
    // Each fetch of the list is a new generation: only the latest one's answer is cached and shown, so
    // a slower earlier ask never replaces a later one. Shared with the fetches on the workers.
    std::shared_ptr<Generation> modelListAsks_ = std::make_shared<Generation>();
    // How many fetched lists have been shown: a cached list read before the latest of them is older.
    std::uint64_t fetchedListsShown_ = 0;
    // The configured own server's base once it has answered; empty otherwise.
    QString answeringModelServer_;
    // Start-up is asking a configured own server for its list before it decides on the sign-in sheet.
    QString askingModelServer_;
    // What start-up said of config.toml lines it could not read; empty when it read them all. The
    // sign-in sheet is not opened over it: what the file meant (one's own server, say) is unknown.
    QString unreadConfigMessage_;
    ModelServerListing modelServerListing_;
    CreditBalanceValue creditBalance_;
    AutoTopupValue autoTopupInfo_;
    // The next credit poll; every billing refresh replaces it.
    PendingTimer billingPoll_;
    // Per session: the last turn number that refreshed the credits (turns count per session).
    std::map<std::string, std::int64_t> billingTurnEpochs_;
    // The browser sign-in in flight; a newer attempt or a cancel makes an older one's outcome stale.
    std::shared_ptr<Task> signIn_;
    std::uint64_t signInAttempt_ = 0;
    // Account reads issued and the newest applied: a read that lands after a newer one is dropped.
    std::uint64_t accountReadsIssued_ = 0;
    std::uint64_t accountReadApplied_ = 0;
    PermissionRequestValue pendingPermission_;
    EnableTerminalToolsRequestValue pendingEnableTerminalTools_;
    // Every question announced and not yet answered or withdrawn, oldest first.
    std::deque<AskUserPrompt> questions_;
    AskUserPromptValue pendingAskUser_;
    PlanPromptValue pendingPlan_;
    // Per session: the last dashboard `seq` applied.
    std::map<std::string, std::uint64_t> dashboardNotifySeq_;
    // --- Workspace folder access
    std::shared_ptr<FolderPicker> folderPicker_;
    // --- A session's standing in the list: the undoable deletes, newest last.
    std::vector<SessionDeleteUndoItem> sessionDeleteUndoStack_;

    // --- The processes panel
    ProcessListModel processItems_;
    ProcessListModel subagentItems_;

    // --- Demo mode
    std::uint64_t demoGeneration_ = 0;
    // Last: the observers go first, so no notification reaches a half-destroyed model.
    EventSubscriptions observers_;
};

template <class T, class Handler>
inline void AppModel::assign(T& field, T value, void (AppModel::*changed)(), Handler handler) {
    T old = std::exchange(field, std::move(value));
    if (!(old == field)) {
        emit(this->*changed)();
    }
    if constexpr (!std::is_same_v<Handler, std::nullptr_t>) {
        handler(old);
    }
}

} // namespace kestrune
