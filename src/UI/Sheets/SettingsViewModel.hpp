#pragma once

#include "Model/Catalog/ModelChoice.hpp"
#include "Model/Records/Modes.hpp"
#include "Tools/Permissions/PermissionGrantStore.hpp"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrune {

class AppModel;
class Executor;
class SerialQueue;

// The settings window's state and texts. Appearance, text size and the terminal-tools switch bind to
// the app model directly; everything else is read or decided here.
//
// `appear` takes the default model, the API base and the permission mode from the configuration in
// memory at once, before anything else can run, so no edit is ever made over built-in values; the
// account refresh and the on-device check follow on the workers. Saves run on the workers one at a
// time, in the order made. The two text fields write only when editing ends (`commit…`, also on
// close): readers of the agent home never see a half-typed value.
class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString configPath READ configPath NOTIFY appChanged)
    Q_PROPERTY(QString zoriHome READ zoriHome NOTIFY appChanged)
    // --- Appearance
    Q_PROPERTY(QString appearanceCaption READ appearanceCaption NOTIFY changed)
    // --- Account
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // "secondary" or "orange".
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed)
    Q_PROPERTY(bool refreshingToken READ refreshingToken NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(QString accountLine READ accountLine NOTIFY changed)
    Q_PROPERTY(QString methodText READ methodText NOTIFY changed)
    Q_PROPERTY(bool showAccessToken READ showAccessToken NOTIFY changed)
    Q_PROPERTY(QString accessTokenText READ accessTokenText NOTIFY changed)
    // The stored base is a server of one's own that answered: it needs nobody signed in.
    Q_PROPERTY(bool ownServerInUse READ ownServerInUse NOTIFY changed)
    // Said in the Account section while `ownServerInUse`: which server, and that it needs no sign-in.
    Q_PROPERTY(QString ownServerAccountText READ ownServerAccountText NOTIFY changed)
    Q_PROPERTY(QString signInHelp READ signInHelp NOTIFY appChanged)
    // --- Intelligence
    Q_PROPERTY(bool onDeviceSystem READ onDeviceSystem NOTIFY appChanged)
    Q_PROPERTY(QString demoCaption READ demoCaption NOTIFY appChanged)
    Q_PROPERTY(int providerIndex READ providerIndex NOTIFY changed)
    Q_PROPERTY(QString supportWord READ supportWord NOTIFY changed)
    // "secondary" or "orange".
    Q_PROPERTY(QString supportTone READ supportTone NOTIFY changed)
    Q_PROPERTY(QString supportDetail READ supportDetail NOTIFY changed)
    Q_PROPERTY(bool showAppleNotes READ showAppleNotes NOTIFY changed)
    Q_PROPERTY(bool showOpenSystemSettings READ showOpenSystemSettings NOTIFY changed)
    // Where the models come from, under the Intelligence section.
    Q_PROPERTY(QString providerCaption READ providerCaption NOTIFY changed)
    // --- Models and permissions
    Q_PROPERTY(bool showAppleModelsNote READ showAppleModelsNote NOTIFY changed)
    Q_PROPERTY(QStringList modelTitles READ modelTitles NOTIFY changed)
    Q_PROPERTY(int modelIndex READ modelIndex NOTIFY changed)
    Q_PROPERTY(QString defaultModel READ defaultModel NOTIFY changed)
    // The own server's list is shown and lacks the model in force: the user picks one (nothing unlisted
    // is sent to it).
    Q_PROPERTY(bool needsModelPick READ needsModelPick NOTIFY changed)
    // Why a pick is needed; empty when none is.
    Q_PROPERTY(QString modelPickText READ modelPickText NOTIFY changed)
    // A changed base's server is being asked for its models.
    Q_PROPERTY(bool askingModels READ askingModels NOTIFY changed)
    // Under the model rows: how new sessions get their model.
    Q_PROPERTY(QString modelsCaption READ modelsCaption NOTIFY changed)
    // One's own server in use that listed no models, or gave no list: what it said and what to do;
    // empty otherwise.
    Q_PROPERTY(QString modelListingText READ modelListingText NOTIFY changed)
    // Set by the first-run sheet's own-server group: nothing of the vEZ service's (its catalogue, its
    // default model) is shown while the stored base is still the service.
    Q_PROPERTY(bool ownServerOnly READ ownServerOnly WRITE setOwnServerOnly NOTIFY changed)
    // The key typed on the first-run sheet and not stored yet: "Check" and the model list ask with it in
    // place of the credential in force. Empty for none.
    Q_PROPERTY(QString typedKey READ typedKey WRITE setTypedKey NOTIFY typedKeyChanged)
    Q_PROPERTY(QString baseURL READ baseURL WRITE setBaseURL NOTIFY changed)
    // `baseURL` as its field shows it: a password in it masked. Written with the field's edit, in which
    // the mask stands for the password kept (withPasswordRestored).
    Q_PROPERTY(QString shownBaseURL READ shownBaseURL WRITE setShownBaseURL NOTIFY changed)
    // Said under the base URL: where requests and the key go.
    Q_PROPERTY(QString baseURLCaption READ baseURLCaption NOTIFY changed)
    // The base names a server of one's own, not the vEZ service.
    Q_PROPERTY(bool ownServer READ ownServer NOTIFY changed)
    // The host of an own server that the browser sign-in's token may go to only if the user agrees:
    // set while nobody has answered for it (asked once per host); empty otherwise.
    Q_PROPERTY(QString signInQuestionHost READ signInQuestionHost NOTIFY changed)
    // What is known of the base's chat completions: a check's finding, a typed base refused, or the
    // base the model client found with "/v1"; empty when nothing is.
    Q_PROPERTY(QString endpointText READ endpointText NOTIFY changed)
    // "secondary" or "orange" (nothing found, or the base refused).
    Q_PROPERTY(QString endpointTone READ endpointTone NOTIFY changed)
    Q_PROPERTY(bool checkingEndpoint READ checkingEndpoint NOTIFY changed)
    // The base that answered where the typed one did not, in its shown form: offered to be stored
    // instead (as typed, user information kept). Empty for none.
    Q_PROPERTY(QString betterBaseURL READ betterBaseURL NOTIFY changed)
    // 0 ask, 1 always approve, 2 auto.
    Q_PROPERTY(int permissionMode READ permissionModeIndex WRITE setPermissionModeIndex NOTIFY changed)
    // "Always allow all tools" is stored: no mode asks while it holds.
    Q_PROPERTY(bool allowsAllTools READ allowsAllTools NOTIFY changed)
    Q_PROPERTY(QString permissionCaption READ permissionCaption NOTIFY changed)
    // The stored permission grants, each {title, detail}, in the order of `PermissionGrantStore::listGrants`.
    Q_PROPERTY(QVariantList storedGrants READ storedGrants NOTIFY grantsChanged)
    Q_PROPERTY(QString terminalCaption READ terminalCaption NOTIFY changed)
    // --- Terminal tools and About
    Q_PROPERTY(QString terminalStatus READ terminalStatus NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString platformText READ platformText CONSTANT)
    Q_PROPERTY(bool showProviderRow READ onDeviceSystem NOTIFY appChanged)
    Q_PROPERTY(QString providerText READ providerText NOTIFY changed)
    Q_PROPERTY(QString activeScheme READ activeScheme NOTIFY changed)

  public:
    explicit SettingsViewModel(QObject* parent = nullptr);
    ~SettingsViewModel() override;

    QObject* app() const;
    void setApp(QObject* app);
    bool loaded() const { return loaded_; }
    QString configPath() const { return configPath_; }
    QString zoriHome() const { return zoriHome_; }

    QString appearanceCaption() const;

    QString statusText() const;
    QString statusTone() const;
    bool refreshingToken() const;
    bool signedIn() const;
    QString accountLine() const;
    QString methodText() const;
    bool showAccessToken() const;
    QString accessTokenText() const;
    QString signInHelp() const;
    bool ownServerInUse() const;
    QString ownServerAccountText() const;

    bool onDeviceSystem() const { return onDeviceSystem_; }
    QString demoCaption() const;
    int providerIndex() const;
    QString supportWord() const;
    QString supportTone() const;
    QString supportDetail() const;
    bool showAppleNotes() const;
    bool showOpenSystemSettings() const;
    QString providerCaption() const;

    bool showAppleModelsNote() const { return showAppleNotes(); }
    QStringList modelTitles() const;
    int modelIndex() const;
    QString defaultModel() const { return defaultModel_; }
    bool needsModelPick() const;
    QString modelPickText() const;
    bool askingModels() const { return askingModels_; }
    QString modelsCaption() const;
    QString modelListingText() const;
    bool ownServerOnly() const { return ownServerOnly_; }
    void setOwnServerOnly(bool only);
    QString typedKey() const { return typedKey_; }
    void setTypedKey(const QString& key);
    QString baseURL() const { return baseURL_; }
    QString shownBaseURL() const;
    void setShownBaseURL(const QString& edited);
    void setBaseURL(const QString& text);
    QString baseURLCaption() const;
    bool ownServer() const;
    QString signInQuestionHost() const;
    QString endpointText() const { return endpointText_; }
    QString endpointTone() const;
    bool checkingEndpoint() const { return checkingEndpoint_; }
    QString betterBaseURL() const;
    int permissionModeIndex() const;
    void setPermissionModeIndex(int index);
    PermissionMode permissionMode() const { return permissionMode_; }
    bool allowsAllTools() const;
    QString permissionCaption() const;
    QVariantList storedGrants() const;
    QString terminalCaption() const;

    QString terminalStatus() const;
    QString versionText() const;
    QString platformText() const;
    QString providerText() const;
    QString activeScheme() const;

    // The window is shown: the stored values at once, then the account and the on-device check.
    Q_INVOKABLE void appear();
    // The window closes: a field still being edited is saved.
    Q_INVOKABLE void windowClosed();
    // The picker's choice, saved at once.
    Q_INVOKABLE void chooseModel(int index);
    // The "Default model" field (shown while the list is empty): typed, then saved by `commitDefaultModel`.
    Q_INVOKABLE void setDefaultModelText(const QString& text);
    Q_INVOKABLE void commitDefaultModel();
    // Saves the typed base, unless it is no http(s) URL: that is refused, saying why, and answers false.
    // A base other than the stored one has its server asked for its models once it is saved.
    Q_INVOKABLE bool commitBaseURL();
    // Saves the typed base as `commitBaseURL` does, then asks its server on a worker where its chat
    // completions answer; the finding replaces `endpointText` unless the base changed meanwhile.
    Q_INVOKABLE void checkBaseURL();
    // Stores `betterBaseURL` as the base and fetches its model list.
    Q_INVOKABLE void useBetterBaseURL();
    // Fetches the model list once the saves queued so far are done, whatever the fetch throttle.
    Q_INVOKABLE void refetchModelsOnceSaved();
    // The answer to `signInQuestionHost`: whether the browser sign-in is sent to that host.
    Q_INVOKABLE void answerSignInQuestion(bool send);
    Q_INVOKABLE void refreshModelList();
    // Withdraws the grant at this row of `storedGrants`: it no longer holds for any session.
    Q_INVOKABLE void removeGrant(int index);
    Q_INVOKABLE void chooseProvider(int index);
    Q_INVOKABLE void recheckAvailability();
    Q_INVOKABLE void openSystemSettings();
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void enterAPIKey();
    Q_INVOKABLE void enterDemoMode();
    Q_INVOKABLE void exitDemoMode();

    // The picker's entry for the configured id: itself when listed, else the entry marked default,
    // else the first; none for an empty list (the catalogue's default then).
    static std::optional<std::string> resolveDefaultModel(const std::string& configured,
                                                          const std::vector<ModelChoice>& models);
    // The choice after the list changed: kept while listed, else the marked entry, else the first;
    // an empty list keeps it.
    static std::string followModelList(const std::string& current, const std::vector<ModelChoice>& models);
    // One stored grant as the list shows it: what it allows and where.
    static QVariantMap grantRow(const StoredGrant& grant, const std::string& userHome);
    // "1.4", "1.4 (212)", "212" or "—" from the version and the build number (blanks count as none).
    static QString appVersionText(const QString& shortVersion, const QString& buildNumber);
    // "Expires in 2 hours · refreshes automatically", relative to `now` in the default locale.
    static QString expiryText(const QDateTime& expiresAt, const QDateTime& now);

  signals:
    void appChanged();
    void changed();
    // Every save queued so far has run (tests and the benchmark wait for it).
    void savesSettled();
    void typedKeyChanged();
    void grantsChanged();

  private:
    void modelsChanged();
    void loadDefaultModel(const std::string& configured);
    // Runs `save` on the workers after every save queued before it.
    void queueSave(std::function<void()> save);
    // Saves the configuration's default model; the toolbar hears once it is in force.
    void saveDefaultModel(std::string id);
    void signInFinished(const QString& error);
    void loadGrants();
    // Forgets what was said of the base's endpoint, and drops a check still running.
    void forgetEndpoint();
    void showEndpoint(QString text, bool problem, std::optional<std::string> betterBase);
    // The stored base names a server of one's own: its model is the one the user chose, never one the
    // catalogue ranks first.
    bool storedBaseIsOwnServer() const;
    // The stored base, slashes trimmed, and its "host:port".
    std::string storedBase() const;
    std::string storedPlace() const;
    // What the picker offers: one's own server's list as it gave it in this run (its order, none ranked,
    // nothing before it answered); the catalogue for the vEZ service, none of it when `ownServerOnly`.
    std::vector<ModelChoice> shownModels() const;
    // Fetches the list of the base the saves queued so far store; `askingModels` until it is shown.
    void fetchModelsOnceSaved();

    QPointer<AppModel> model_;
    std::shared_ptr<Executor> workers_;
    std::unique_ptr<SerialQueue> saves_;
    int pendingSaves_ = 0;
    bool onDeviceSystem_ = false;
    QString configPath_;
    QString zoriHome_;

    bool loaded_ = false;
    // Moves on with every load: an answer from the workers for an older one is dropped.
    std::uint64_t loadGeneration_ = 0;
    QString defaultModel_;
    bool defaultModelEdited_ = false;
    QString baseURL_;
    bool baseURLEdited_ = false;
    QString endpointText_;
    bool endpointProblem_ = false;
    bool checkingEndpoint_ = false;
    QString betterBaseURL_;
    // Moves on with every check and every change of the base: a finding for an older one is dropped.
    std::uint64_t endpointGeneration_ = 0;
    // Stops the running check's requests when it is dropped or the window's model goes.
    std::stop_source endpointStop_;
    PermissionMode permissionMode_ = PermissionMode::ask;
    std::vector<StoredGrant> grants_;
    std::uint64_t grantsGeneration_ = 0;
    bool askingModels_ = false;
    bool ownServerOnly_ = false;
    QString typedKey_;
    // The finding that offered `betterBaseURL` came from an ask without a key: storing it notes a server
    // that needs no sign-in.
    bool betterBaseNeedsNoSignIn_ = false;
    std::vector<std::string> listedIds_;
    // A sign-in this window started: its failure goes to the status line.
    bool awaitingSignIn_ = false;
};

} // namespace kestrune
