#include "UI/Sheets/SettingsViewModel.hpp"

#include "Accounts/OAuthBrowserLogin.hpp"
#include "Accounts/TypedKeyCredentials.hpp"
#include "App/AppFlow.hpp"
#include "App/AppModel.hpp"
#include "App/ShownQtText.hpp"
#include "Engine/CoreServices.hpp"
#include "Inference/Http/ChatEndpointCheck.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "Support/Files.hpp"
#include "Support/SerialQueue.hpp"
#include "Support/ServerBaseProblem.hpp"
#include "Support/ServerUrl.hpp"
#include "Support/Text.hpp"
#include "Support/UrlPasswordMask.hpp"
#include "UI/Shared/Formatting/ShortForms.hpp"
#include "UI/Sheets/TerminalToolsWording.hpp"

#include <QLocale>
#include <QSysInfo>
#include <QUrl>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <algorithm>
#include <array>
#include <cmath>

#ifndef KESTRUNE_VERSION
#define KESTRUNE_VERSION ""
#endif
#ifndef KESTRUNE_BUILD_NUMBER
#define KESTRUNE_BUILD_NUMBER ""
#endif

namespace kestrune {

namespace {

bool listed(const std::string& id, const std::vector<ModelChoice>& models) {
    return std::ranges::any_of(models, [&](const ModelChoice& choice) { return choice.id == id; });
}

const ModelChoice* markedDefault(const std::vector<ModelChoice>& models) {
    auto marked = std::ranges::find_if(models, [](const ModelChoice& choice) { return choice.isDefault; });
    return marked == models.end() ? nullptr : &*marked;
}

QString settingsText(const char* text) {
    return QString::fromUtf8(text);
}

// The largest unit that fits the distance, counted whole toward zero.
std::pair<double, URelativeDateTimeUnit> relativeOffset(qint64 seconds) {
    const qint64 span = seconds < 0 ? -seconds : seconds;
    struct Step {
        qint64 limit;
        qint64 size;
        URelativeDateTimeUnit unit;
    };
    constexpr qint64 day = 86400;
    constexpr std::array<Step, 6> steps{{{60, 1, UDAT_REL_UNIT_SECOND},
                                         {3600, 60, UDAT_REL_UNIT_MINUTE},
                                         {day, 3600, UDAT_REL_UNIT_HOUR},
                                         {7 * day, day, UDAT_REL_UNIT_DAY},
                                         {30 * day, 7 * day, UDAT_REL_UNIT_WEEK},
                                         {365 * day, 30 * day, UDAT_REL_UNIT_MONTH}}};
    for (const Step& step : steps) {
        if (span < step.limit) {
            return {double(seconds / step.size), step.unit};
        }
    }
    return {double(seconds / (365 * day)), UDAT_REL_UNIT_YEAR};
}

} // namespace

SettingsViewModel::SettingsViewModel(QObject* parent) : QObject(parent) {}

SettingsViewModel::~SettingsViewModel() {
    endpointStop_.request_stop();
}

QObject* SettingsViewModel::app() const {
    return model_.data();
}

void SettingsViewModel::setApp(QObject* app) {
    auto* model = qobject_cast<AppModel*>(app);
    if (model == model_) {
        return;
    }
    if (model_) {
        model_->disconnect(this);
        model_->availableModels()->disconnect(this);
    }
    model_ = model;
    saves_.reset();
    workers_.reset();
    loaded_ = false;
    if (model_) {
        CoreServices& core = model_->coreServices();
        workers_ = model_->executors().workers;
        saves_ = std::make_unique<SerialQueue>(*workers_);
        onDeviceSystem_ = core.routerSystem().supportsOnDeviceModel();
        configPath_ = QString::fromStdString(core.paths().configFile().string());
        zoriHome_ = QString::fromStdString(core.paths().home().string());
        for (auto signal : {&AppModel::accountChanged, &AppModel::isRefreshingTokenChanged,
                            &AppModel::isDemoModeChanged, &AppModel::inferenceProviderChanged,
                            &AppModel::appleIntelligenceSupportChanged, &AppModel::appearanceChanged,
                            &AppModel::colorSchemeChanged, &AppModel::shellToolsEnabledChanged,
                            &AppModel::allowsAllToolsChanged, &AppModel::answeringModelServerChanged}) {
            connect(model_, signal, this, &SettingsViewModel::changed);
        }
        connect(model_, &AppModel::modelServerListingChanged, this, &SettingsViewModel::modelsChanged);
        connect(model_, &AppModel::signInFinished, this, &SettingsViewModel::signInFinished);
        ModelChoiceListModel* models = model_->availableModels();
        connect(models, &QAbstractItemModel::rowsInserted, this, &SettingsViewModel::modelsChanged);
        connect(models, &QAbstractItemModel::rowsRemoved, this, &SettingsViewModel::modelsChanged);
        connect(models, &QAbstractItemModel::rowsMoved, this, &SettingsViewModel::modelsChanged);
        connect(models, &QAbstractItemModel::modelReset, this, &SettingsViewModel::modelsChanged);
        connect(models, &QAbstractItemModel::dataChanged, this, &SettingsViewModel::modelsChanged);
    }
    emit appChanged();
    emit changed();
}

// --- Loading and saving

void SettingsViewModel::appear() {
    if (!model_) {
        return;
    }
    ++loadGeneration_;
    // Saves still queued carry what the fields show; the store has not taken them yet.
    if (pendingSaves_ == 0) {
        const ZoriConfig config = model_->coreServices().config().config();
        baseURL_ = QString::fromStdString(config.baseURL);
        permissionMode_ = config.permissionMode;
        if (isOwnModelServer(config.baseURL)) {
            // The model in force, listed or not: one the server lacks is said, never replaced unasked.
            defaultModel_ = QString::fromStdString(config.defaultModel);
        } else if (ownServerOnly_) {
            defaultModel_.clear();
        } else {
            loadDefaultModel(config.defaultModel);
        }
    }
    baseURLEdited_ = false;
    defaultModelEdited_ = false;
    forgetEndpoint();
    if (auto answered = model_->coreServices().sampler()->answeringBase(baseURL_.trimmed().toStdString())) {
        ChatEndpointFinding finding =
            ChatEndpointCheck::answeredWithVersion(baseURL_.trimmed().toStdString(), *answered);
        showEndpoint(QString::fromStdString(finding.text), false, finding.betterBase);
        // The model client's requests went with the credential in force, if any.
        betterBaseNeedsNoSignIn_ =
            !model_->coreServices().vendorCredentials()->toward(*answered).isAuthenticated();
    }
    listedIds_.clear();
    for (const ModelChoice& choice : shownModels()) {
        listedIds_.push_back(choice.id);
    }
    loaded_ = true;
    emit changed();
    loadGrants();

    model_->refreshAccount();
    if (!onDeviceSystem_) {
        model_->showAppleIntelligenceSupport(AppleIntelligenceSupportValue());
        return;
    }
    [](SettingsViewModel* self, AppModel* model) -> AppFlow {
        auto check = offMain(model->executors(), self, [system = model->coreServices().routerSystem()] {
            return system.appleIntelligenceSupport();
        });
        AppleIntelligenceSupport support = co_await check;
        if (self->model_) {
            self->model_->showAppleIntelligenceSupport(AppleIntelligenceSupportValue(support));
        }
    }(this, model_);
}

// An empty list falls back to the catalogue's default, which is read from its cache on a worker.
void SettingsViewModel::loadDefaultModel(const std::string& configured) {
    const std::vector<ModelChoice> models = shownModels();
    if (std::optional<std::string> resolved = resolveDefaultModel(configured, models)) {
        defaultModel_ = QString::fromStdString(*resolved);
        return;
    }
    defaultModel_ = QString::fromStdString(configured);
    [](SettingsViewModel* self, AppModel* model, std::uint64_t generation) -> AppFlow {
        auto read = offMain(model->executors(), self, [&catalog = model->coreServices().catalog()] {
            return catalog.defaultModelId();
        });
        const std::string id = co_await read;
        if (generation == self->loadGeneration_ && !self->defaultModelEdited_ && self->listedIds_.empty()) {
            self->defaultModel_ = QString::fromStdString(id);
            emit self->changed();
        }
    }(this, model_, loadGeneration_);
}

void SettingsViewModel::windowClosed() {
    commitBaseURL();
    commitDefaultModel();
}

void SettingsViewModel::queueSave(std::function<void()> save) {
    ++pendingSaves_;
    saves_->post([save = std::move(save), main = model_->executors().main, self = QPointer(this)] {
        save();
        main->post([self] {
            if (self && --self->pendingSaves_ == 0) {
                emit self->savesSettled();
            }
        });
    });
}

void SettingsViewModel::modelsChanged() {
    if (!model_) {
        return;
    }
    const std::vector<ModelChoice> models = shownModels();
    std::vector<std::string> ids;
    for (const ModelChoice& choice : models) {
        ids.push_back(choice.id);
    }
    if (ids != listedIds_ && loaded_) {
        if (!storedBaseIsOwnServer()) {
            defaultModel_ = QString::fromStdString(followModelList(defaultModel_.toStdString(), models));
        } else if (const std::string inForce = model_->coreServices().config().config().defaultModel;
                   !defaultModelEdited_ && !listed(defaultModel_.toStdString(), models) &&
                   (inForce.empty() || listed(inForce, models))) {
            // The configuration took the server's only model, or has none (the server lists several, or
            // none): another server's model is not shown as in force here.
            defaultModel_ = QString::fromStdString(inForce);
        }
    }
    listedIds_ = std::move(ids);
    emit changed();
}

void SettingsViewModel::chooseModel(int index) {
    const std::vector<ModelChoice> models = model_ ? shownModels() : std::vector<ModelChoice>{};
    if (!loaded_ || index < 0 || index >= int(models.size())) {
        return;
    }
    std::string id = models[std::size_t(index)].id;
    defaultModel_ = QString::fromStdString(id);
    emit changed();
    saveDefaultModel(std::move(id));
}

void SettingsViewModel::setDefaultModelText(const QString& text) {
    if (!loaded_ || text == defaultModel_) {
        return;
    }
    defaultModel_ = text;
    defaultModelEdited_ = true;
    emit changed();
}

void SettingsViewModel::commitDefaultModel() {
    if (!std::exchange(defaultModelEdited_, false)) {
        return;
    }
    std::string id = defaultModel_.trimmed().toStdString();
    if (!id.empty()) {
        saveDefaultModel(std::move(id));
    }
}

void SettingsViewModel::saveDefaultModel(std::string id) {
    queueSave([&config = model_->coreServices().config(), id = std::move(id), main = model_->executors().main,
               model = QPointer(model_)] {
        config.setDefaultModel(id);
        main->post([model] {
            if (model) {
                emit model->defaultModelChanged();
            }
        });
    });
}

void SettingsViewModel::setBaseURL(const QString& text) {
    if (!loaded_ || text == baseURL_) {
        return;
    }
    baseURL_ = text;
    baseURLEdited_ = true;
    forgetEndpoint();
    emit changed();
}

QString SettingsViewModel::shownBaseURL() const {
    return QString::fromStdString(withPasswordMasked(baseURL_.toStdString()));
}

void SettingsViewModel::setShownBaseURL(const QString& edited) {
    setBaseURL(QString::fromStdString(withPasswordRestored(edited.toStdString(), baseURL_.toStdString())));
}

// The store trims and ignores an unchanged value; one that is no http(s) URL (a blank one too) is never
// sent.
bool SettingsViewModel::commitBaseURL() {
    if (!std::exchange(baseURLEdited_, false)) {
        return true;
    }
    std::string url = baseURL_.trimmed().toStdString();
    if (std::optional<std::string> problem = serverBaseProblem(url)) {
        showEndpoint(QString::fromStdString(*problem), true, std::nullopt);
        return false;
    }
    const bool changedBase =
        trimmingSlashes(url) != trimmingSlashes(model_->coreServices().config().config().baseURL);
    queueSave([&config = model_->coreServices().config(), url = std::move(url)] { config.setBaseURL(url); });
    if (changedBase) {
        fetchModelsOnceSaved();
    }
    return true;
}

void SettingsViewModel::fetchModelsOnceSaved() {
    askingModels_ = true;
    emit changed();
    // Behind the saves queued so far: the list is asked of the base they store.
    saves_->post([main = model_->executors().main, self = QPointer(this), model = QPointer(model_)] {
        main->post([self, model] {
            if (!model) {
                return;
            }
            model->refetchAvailableModels(
                [self] {
                    if (self) {
                        self->askingModels_ = false;
                        self->modelsChanged();
                    }
                },
                self ? self->typedKey_.toStdString() : std::string());
        });
    });
}

bool SettingsViewModel::storedBaseIsOwnServer() const {
    return model_ && isOwnModelServer(model_->coreServices().config().config().baseURL);
}

std::string SettingsViewModel::storedBase() const {
    return trimmingSlashes(trimmed(model_->coreServices().config().config().baseURL));
}

std::string SettingsViewModel::storedPlace() const {
    return AppModel::modelServerPlace(QString::fromStdString(storedBase())).toStdString();
}

std::vector<ModelChoice> SettingsViewModel::shownModels() const {
    if (!model_) {
        return {};
    }
    if (!storedBaseIsOwnServer()) {
        return ownServerOnly_ ? std::vector<ModelChoice>{} : model_->availableModels()->choices();
    }
    const ModelServerListing& listing = model_->modelServerListing();
    std::vector<ModelChoice> models;
    if (listing.state == ModelServerListing::State::listed && listing.base == storedBase()) {
        models.reserve(listing.ids.size());
        for (const std::string& id : listing.ids) {
            models.push_back({.id = id, .title = id});
        }
    }
    return models;
}

void SettingsViewModel::setOwnServerOnly(bool only) {
    if (only != ownServerOnly_) {
        ownServerOnly_ = only;
        modelsChanged();
    }
}

void SettingsViewModel::setTypedKey(const QString& key) {
    if (key != typedKey_) {
        typedKey_ = key;
        emit typedKeyChanged();
    }
}

void SettingsViewModel::checkBaseURL() {
    if (!model_ || !loaded_) {
        return;
    }
    commitBaseURL();
    const std::string typed = baseURL_.trimmed().toStdString();
    forgetEndpoint();
    if (std::optional<std::string> problem = serverBaseProblem(typed)) {
        showEndpoint(QString::fromStdString(*problem), true, std::nullopt);
        return;
    }
    const std::string typedKey = typedKey_.toStdString();
    if (std::optional<std::string> refusal = typedKeyRefusal(typedKey)) {
        showEndpoint(QString::fromStdString(*refusal), true, std::nullopt);
        return;
    }
    checkingEndpoint_ = true;
    endpointText_ = settingsText("Asking ") + QString::fromStdString(shownUrl(typed)) + settingsText("…");
    emit changed();
    // On the first-run sheet the key is typed in the field below the check.
    const std::string_view keyPlace =
        ownServerOnly_ ? std::string_view("the API key field below") : ChatEndpointCheck::keyPlaceInSettings;
    [](SettingsViewModel* self, AppModel* model, std::string typed, std::string typedKey,
       std::string_view keyPlace, std::uint64_t generation, std::stop_token stop) -> AppFlow {
        auto ask =
            offMain(model->executors(), self,
                    [http = model->coreServices().http(), account = model->coreServices().vendorCredentials(),
                     typed, typedKey, keyPlace, stop] {
                        // The key goes as requests will send it: the one typed on the sheet, else whatever
                        // credential is in force for this server.
                        TypedKeyCredentials typedCredentials(typedKey);
                        CredentialsForDestination inForce = account->toward(typed);
                        VendorCredentials& credentials = typedCredentials.orInForce(inForce);
                        std::optional<std::string> token;
                        if (credentials.isAuthenticated()) {
                            try {
                                token = credentials.bearerToken(false);
                            } catch (const CredentialsUnavailable& unavailable) {
                                if (unavailable.isUnsendable())
                                    return ChatEndpointFinding{ChatEndpointFinding::Kind::none,
                                                               unavailable.what(), std::nullopt};
                            } catch (const std::exception&) {
                            }
                        }
                        return ChatEndpointCheck::probe(*http, typed, token, stop, keyPlace);
                    });
        ChatEndpointFinding finding = co_await ask;
        if (generation != self->endpointGeneration_) {
            co_return;
        }
        // Only an answer to an ask without a key shows that the server needs no sign-in.
        if (finding.answeredWithoutSignIn && self->model_) {
            self->model_->noteModelServerAnswered(typed);
        }
        self->showEndpoint(QString::fromStdString(finding.text),
                           finding.kind != ChatEndpointFinding::Kind::found, finding.betterBase);
        self->betterBaseNeedsNoSignIn_ = finding.answeredWithoutSignIn;
    }(this, model_, typed, typedKey, keyPlace, endpointGeneration_, endpointStop_.get_token());
}

void SettingsViewModel::useBetterBaseURL() {
    if (!loaded_ || betterBaseURL_.isEmpty()) {
        return;
    }
    const QString better = betterBaseURL_;
    // Read before the edit below forgets what the check found.
    const bool needsNoSignIn = betterBaseNeedsNoSignIn_;
    setBaseURL(better);
    commitBaseURL();
    showEndpoint(
        settingsText("Chat completions answer at ") +
            QString::fromStdString(shownUrl(urlWithPath(better.toStdString(), "/chat/completions"))) +
            settingsText("."),
        false, std::nullopt);
    if (needsNoSignIn) {
        model_->noteModelServerAnswered(better.toStdString());
    }
}

void SettingsViewModel::refetchModelsOnceSaved() {
    if (!model_) {
        return;
    }
    // Behind the saves queued so far: the list is asked of the base they store.
    saves_->post(
        [main = model_->executors().main, model = QPointer(model_), typedKey = typedKey_.toStdString()] {
            main->post([model, typedKey] {
                if (model) {
                    model->refetchAvailableModels({}, typedKey);
                }
            });
        });
}

void SettingsViewModel::forgetEndpoint() {
    ++endpointGeneration_;
    if (checkingEndpoint_) {
        endpointStop_.request_stop();
        endpointStop_ = std::stop_source();
    }
    checkingEndpoint_ = false;
    endpointText_.clear();
    endpointProblem_ = false;
    betterBaseURL_.clear();
    betterBaseNeedsNoSignIn_ = false;
}

void SettingsViewModel::showEndpoint(QString text, bool problem, std::optional<std::string> betterBase) {
    checkingEndpoint_ = false;
    endpointText_ = std::move(text);
    endpointProblem_ = problem;
    betterBaseURL_ = betterBase ? QString::fromStdString(*betterBase) : QString();
    emit changed();
}

QString SettingsViewModel::betterBaseURL() const {
    return QString::fromStdString(shownUrl(betterBaseURL_.toStdString()));
}

QString SettingsViewModel::endpointTone() const {
    return endpointProblem_ ? QStringLiteral("orange") : QStringLiteral("secondary");
}

int SettingsViewModel::permissionModeIndex() const {
    return int(std::ranges::find(allPermissionModes, permissionMode_) - allPermissionModes.begin());
}

void SettingsViewModel::setPermissionModeIndex(int index) {
    if (!loaded_ || index < 0 || index >= int(allPermissionModes.size()) ||
        allPermissionModes[std::size_t(index)] == permissionMode_) {
        return;
    }
    permissionMode_ = allPermissionModes[std::size_t(index)];
    emit changed();
    queueSave([&config = model_->coreServices().config(), mode = permissionMode_] {
        config.setPermissionMode(mode);
    });
}

bool SettingsViewModel::ownServer() const {
    return isOwnModelServer(baseURL_.trimmed().toStdString());
}

QString SettingsViewModel::signInQuestionHost() const {
    const std::string base = baseURL_.trimmed().toStdString();
    if (!model_ || !loaded_ || baseURLEdited_ || !isOwnModelServer(base) || !model_->account().isSignedIn ||
        model_->account().source != QStringLiteral("session") ||
        model_->coreServices().signInDestinations().isAnswered(base)) {
        return {};
    }
    return QString::fromStdString(SignInDestinations::hostOf(base));
}

void SettingsViewModel::answerSignInQuestion(bool send) {
    if (signInQuestionHost().isEmpty()) {
        return;
    }
    model_->coreServices().signInDestinations().answer(baseURL_.trimmed().toStdString(), send);
    emit changed();
    refetchModelsOnceSaved();
}

QString SettingsViewModel::baseURLCaption() const {
    if (!isOwnModelServer(baseURL_.trimmed().toStdString())) {
        return settingsText("The vEZ service. To use a server of your own, enter the URL its chat "
                            "completions are under, for example http://127.0.0.1:8080/v1.");
    }
    const std::string base = baseURL_.trimmed().toStdString();
    return settingsText("Your own server: requests go to ") +
           QString::fromStdString(shownUrl(urlWithPath(base, "/chat/completions"))) +
           settingsText(". The vEZ API key, when one is set under Account, is sent to this server too (a "
                        "browser sign-in only if you agreed); a server that needs no key works without one. "
                        "A user name and password in the URL (http://user:password@host/…) are sent in "
                        "place of the key.");
}

bool SettingsViewModel::allowsAllTools() const {
    return model_ && model_->allowsAllTools();
}

QString SettingsViewModel::permissionCaption() const {
    if (allowsAllTools()) {
        return settingsText("Always allow all tools is on: every tool runs without asking, in every "
                            "session and whatever its mode. Remove it below to be asked again.");
    }
    return settingsText("Per-session mode (Normal · Plan · Auto · Always-Approve) is on the session toolbar "
                        "and Shift+Tab. This setting is the default for new sessions.");
}

QString SettingsViewModel::terminalCaption() const {
    return settingsText("On by default. The agent can call run_terminal_command in the session workspace. ") +
           TerminalToolsWording::sandboxNote(allowsAllTools()) +
           settingsText(". Turn off to hide the shell tool.");
}

QVariantList SettingsViewModel::storedGrants() const {
    QVariantList rows;
    const std::string home = userHomeDirectory().string();
    for (const StoredGrant& grant : grants_) {
        rows.append(grantRow(grant, home));
    }
    return rows;
}

QVariantMap SettingsViewModel::grantRow(const StoredGrant& grant, const std::string& userHome) {
    QString title;
    if (grant.reach == StoredGrant::Reach::allTools) {
        title = settingsText("Always allow all tools");
    } else if (const auto split = grant.key.find("::"); split != std::string::npos) {
        title = QString::fromStdString(grant.key.substr(0, split)) + settingsText(": ") +
                QString::fromStdString(grant.key.substr(split + 2));
    } else {
        title = QString::fromStdString(grant.key);
    }
    const QString place = shownLine(QString::fromStdString(abbreviatedPath(grant.workspace, userHome)));
    QString detail;
    switch (grant.reach) {
    case StoredGrant::Reach::allTools:
        detail = settingsText("Every tool, every session");
        break;
    case StoredGrant::Reach::everywhere:
        detail = settingsText("Every session");
        break;
    case StoredGrant::Reach::project:
        detail = settingsText("Project · ") + place;
        break;
    case StoredGrant::Reach::session:
        detail = settingsText("Session ") + QString::fromStdString(grant.sessionId.substr(0, 8)) +
                 settingsText(" · ") + place;
        break;
    }
    // A grant names the command it lets run, and the folder: shown as the shell reads them.
    return {{QStringLiteral("title"), shownLine(title)}, {QStringLiteral("detail"), detail}};
}

void SettingsViewModel::loadGrants() {
    [](SettingsViewModel* self, AppModel* model, std::uint64_t generation) -> AppFlow {
        auto list = offMain(model->executors(), self, [grants = model->coreServices().permissionGrants()] {
            return grants->listGrants();
        });
        std::vector<StoredGrant> grants = co_await list;
        // A later listing (after a removal) has the last word.
        if (generation != self->grantsGeneration_) {
            co_return;
        }
        self->grants_ = std::move(grants);
        if (self->model_) {
            self->model_->showAllowsAllTools(std::ranges::any_of(self->grants_, [](const StoredGrant& grant) {
                return grant.reach == StoredGrant::Reach::allTools;
            }));
        }
        emit self->grantsChanged();
        emit self->changed();
    }(this, model_, ++grantsGeneration_);
}

void SettingsViewModel::removeGrant(int index) {
    if (!model_ || index < 0 || index >= int(grants_.size())) {
        return;
    }
    const StoredGrant grant = grants_[std::size_t(index)];
    grants_.erase(grants_.begin() + index);
    if (grant.reach == StoredGrant::Reach::allTools) {
        model_->showAllowsAllTools(false);
    }
    emit grantsChanged();
    emit changed();
    [](SettingsViewModel* self, AppModel* model, StoredGrant grant) -> AppFlow {
        auto remove =
            offMain(model->executors(), self, [grants = model->coreServices().permissionGrants(), grant] {
                grants->removeGrant(grant);
            });
        co_await remove;
        self->loadGrants();
    }(this, model_, grant);
}

// One's own server is asked again at once, as the toolbar's "Refresh models" does.
void SettingsViewModel::refreshModelList() {
    if (model_ && storedBaseIsOwnServer()) {
        model_->refetchAvailableModels();
    } else if (model_) {
        model_->refreshAvailableModels(true);
    }
}

// --- Rules

std::optional<std::string> SettingsViewModel::resolveDefaultModel(const std::string& configured,
                                                                  const std::vector<ModelChoice>& models) {
    if (listed(configured, models)) {
        return configured;
    }
    if (const ModelChoice* marked = markedDefault(models)) {
        return marked->id;
    }
    if (!models.empty()) {
        return models.front().id;
    }
    return std::nullopt;
}

std::string SettingsViewModel::followModelList(const std::string& current,
                                               const std::vector<ModelChoice>& models) {
    return resolveDefaultModel(current, models).value_or(current);
}

QString SettingsViewModel::appVersionText(const QString& shortVersion, const QString& buildNumber) {
    const QString version = shortVersion.trimmed();
    const QString build = buildNumber.trimmed();
    if (!version.isEmpty()) {
        return build.isEmpty() || build == version ? version : version + " (" + build + ")";
    }
    return build.isEmpty() ? QStringLiteral("—") : build;
}

QString SettingsViewModel::expiryText(const QDateTime& expiresAt, const QDateTime& now) {
    const auto [offset, unit] = relativeOffset(now.secsTo(expiresAt));
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(QLocale().name().toUtf8().constData()), nullptr,
                                             UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    formatter.format(offset, unit, text, status);
    if (U_FAILURE(status)) {
        return {};
    }
    return QStringLiteral("Expires ") +
           QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length()) +
           QStringLiteral(" · refreshes automatically");
}

// --- Appearance and account

QString SettingsViewModel::appearanceCaption() const {
    switch (model_ ? model_->appearance() : Enums::Appearance::System) {
    case Enums::Appearance::System:
        return settingsText("Follows the desktop's light or dark setting.");
    case Enums::Appearance::Light:
        return settingsText("Always use Light appearance.");
    case Enums::Appearance::Dark:
        return settingsText("Always use Dark appearance.");
    }
    return {};
}

bool SettingsViewModel::refreshingToken() const {
    return model_ && model_->isRefreshingToken();
}

bool SettingsViewModel::signedIn() const {
    return model_ && model_->account().isSignedIn;
}

QString SettingsViewModel::statusText() const {
    if (refreshingToken()) {
        return settingsText("Refreshing session…");
    }
    if (signedIn()) {
        return QStringLiteral("Signed in");
    }
    return ownServerInUse() ? settingsText("No sign-in needed") : QStringLiteral("Not signed in");
}

QString SettingsViewModel::statusTone() const {
    return refreshingToken() || signedIn() || ownServerInUse() ? QStringLiteral("secondary")
                                                               : QStringLiteral("orange");
}

bool SettingsViewModel::ownServerInUse() const {
    if (!model_ || model_->answeringModelServer().isEmpty() || !storedBaseIsOwnServer()) {
        return false;
    }
    return model_->answeringModelServer().toStdString() ==
           shownUrl(trimmingSlashes(trimmed(model_->coreServices().config().config().baseURL)));
}

QString SettingsViewModel::ownServerAccountText() const {
    if (!ownServerInUse()) {
        return {};
    }
    return settingsText("Models come from your own server at ") +
           AppModel::modelServerPlace(model_->answeringModelServer()) +
           settingsText(
               ", which needs no sign-in. Sign in with vEZ only to use the vEZ service and its credits.");
}

QString SettingsViewModel::accountLine() const {
    if (!model_) {
        return {};
    }
    const AccountValue account = model_->account();
    AccountSnapshot snapshot;
    snapshot.isSignedIn = account.isSignedIn;
    snapshot.email = account.email.toStdString();
    snapshot.userId = account.userId.toStdString();
    snapshot.source = fromRawValue<AuthCredentials::Source>(account.source.toStdString());
    return QString::fromStdString(snapshot.displayName());
}

QString SettingsViewModel::methodText() const {
    const QString source = model_ ? model_->account().source : QString();
    if (source == QLatin1String("session")) {
        return QStringLiteral("Browser sign-in");
    }
    if (source == QLatin1String("apiKey")) {
        return QStringLiteral("API key");
    }
    if (source == QLatin1String("environment")) {
        return QStringLiteral("Environment variable");
    }
    return QStringLiteral("—");
}

bool SettingsViewModel::showAccessToken() const {
    return signedIn() && (refreshingToken() || model_->account().expiresAt.isValid());
}

// Drawn afresh on every change of the section; it does not tick by itself.
QString SettingsViewModel::accessTokenText() const {
    if (!showAccessToken()) {
        return {};
    }
    if (refreshingToken()) {
        return settingsText("Refreshing…");
    }
    const Date now = model_->clock()->now();
    return expiryText(model_->account().expiresAt,
                      QDateTime::fromMSecsSinceEpoch(now.time_since_epoch().count(), Qt::UTC));
}

QString SettingsViewModel::signInHelp() const {
    return settingsText("Opens ") + QUrl(QString::fromUtf8(OAuthBrowserLogin::builtInIssuer)).host() +
           settingsText(" in your browser — OAuth sign-in for Kestrune");
}

void SettingsViewModel::signIn() {
    if (model_) {
        awaitingSignIn_ = true;
        model_->signInWithBrowser();
    }
}

void SettingsViewModel::signInFinished(const QString& error) {
    if (std::exchange(awaitingSignIn_, false) && !error.isEmpty()) {
        model_->reportStatus(error);
    }
}

void SettingsViewModel::signOut() {
    if (model_) {
        model_->signOut(false);
    }
}

void SettingsViewModel::enterAPIKey() {
    if (model_) {
        model_->showAPIKeyEntry();
    }
}

// --- Intelligence

QString SettingsViewModel::demoCaption() const {
    return onDeviceSystem_
               ? settingsText("Scripted replies only — exit to use Zori or Apple Intelligence.")
               : settingsText("Scripted replies only — exit and sign in with vEZ for a live model.");
}

int SettingsViewModel::providerIndex() const {
    return model_ && model_->inferenceProvider() == Enums::InferenceProvider::AppleIntelligence ? 1 : 0;
}

QString SettingsViewModel::supportWord() const {
    return model_ ? model_->appleIntelligenceSupport().statusLabel() : QString();
}

QString SettingsViewModel::supportTone() const {
    return model_ && model_->appleIntelligenceSupport().isAvailable() ? QStringLiteral("secondary")
                                                                      : QStringLiteral("orange");
}

QString SettingsViewModel::supportDetail() const {
    return model_ ? model_->appleIntelligenceSupport().detail() : QString();
}

bool SettingsViewModel::showAppleNotes() const {
    return onDeviceSystem_ && providerIndex() == 1;
}

QString SettingsViewModel::providerCaption() const {
    if (storedBaseIsOwnServer()) {
        const QString place = AppModel::modelServerPlace(
            QString::fromStdString(model_->coreServices().config().config().baseURL));
        return ownServerInUse() ? settingsText("Models come from your own server at ") + place +
                                      settingsText(" (Settings → Models). No sign-in is needed for it.")
                                : settingsText("Models come from your own server at ") + place +
                                      settingsText(" (Settings → Models).");
    }
    return settingsText("Models use your vEZ session (Zori Build). Sign in under Account.");
}

bool SettingsViewModel::showOpenSystemSettings() const {
    return onDeviceSystem_ && !(model_ && model_->appleIntelligenceSupport().isAvailable());
}

void SettingsViewModel::chooseProvider(int index) {
    if (model_ && onDeviceSystem_ && !model_->isDemoMode()) {
        model_->selectInferenceProvider(index == 1 ? Enums::InferenceProvider::AppleIntelligence
                                                   : Enums::InferenceProvider::Zori);
    }
}

void SettingsViewModel::recheckAvailability() {
    if (model_) {
        const RouterSystem& system = model_->coreServices().routerSystem();
        model_->showAppleIntelligenceSupport(
            AppleIntelligenceSupportValue(onDeviceSystem_ ? system.appleIntelligenceSupport()
                                                          : AppleIntelligenceSupport::requiresMacOS27()));
    }
}

void SettingsViewModel::openSystemSettings() {
    if (model_) {
        model_->openAppleIntelligenceSettings();
    }
}

void SettingsViewModel::enterDemoMode() {
    if (model_) {
        model_->enterDemoMode();
    }
}

void SettingsViewModel::exitDemoMode() {
    if (model_) {
        model_->exitDemoMode();
    }
}

// --- Models, terminal tools and About

// An own server's models are not ranked for the user: none is called the default.
QStringList SettingsViewModel::modelTitles() const {
    QStringList titles;
    const bool ranked = !storedBaseIsOwnServer();
    for (const ModelChoice& choice : shownModels()) {
        titles << QString::fromStdString(choice.title) + (ranked && choice.isDefault ? " (default)" : "");
    }
    return titles;
}

bool SettingsViewModel::needsModelPick() const {
    return loaded_ && !askingModels_ && storedBaseIsOwnServer() && !listedIds_.empty() &&
           std::ranges::find(listedIds_, defaultModel_.trimmed().toStdString()) == listedIds_.end();
}

QString SettingsViewModel::modelPickText() const {
    if (!needsModelPick()) {
        return {};
    }
    const QString place =
        AppModel::modelServerPlace(QString::fromStdString(model_->coreServices().config().config().baseURL));
    const QString lacking = defaultModel_.trimmed().isEmpty()
                                ? QString()
                                : settingsText(", not “") + defaultModel_.trimmed() + settingsText("”");
    return settingsText("Pick a model: ") + place + settingsText(" lists ") +
           QString::number(listedIds_.size()) + (listedIds_.size() == 1 ? " model" : " models") + lacking +
           settingsText(". Nothing is sent to it until you pick one.");
}

QString SettingsViewModel::modelsCaption() const {
    if (askingModels_) {
        return settingsText("Asking the server for its models…");
    }
    if (storedBaseIsOwnServer() && model_->modelServerListing().state == ModelServerListing::State::asking) {
        return QString::fromStdString(listingStatus(model_->modelServerListing(), storedPlace()));
    }
    if (storedBaseIsOwnServer()) {
        return settingsText("New sessions use the model picked here, one your server lists; a session keeps "
                            "the model it started with.");
    }
    return settingsText("New sessions use the newest model in this list. You don’t have to pick.");
}

QString SettingsViewModel::modelListingText() const {
    if (!loaded_ || askingModels_ || !storedBaseIsOwnServer()) {
        return {};
    }
    const ModelServerListing& listing = model_->modelServerListing();
    if (listing.base != storedBase()) {
        return {};
    }
    const std::string place = storedPlace();
    // A model's id typed would only be refused as the list was.
    if (listing.state == ModelServerListing::State::failed && listing.asksForCredentials) {
        return QString::fromStdString(listingStatus(listing, place)) +
               settingsText(ownServerOnly_ ? ". Enter its key in the API key field, then use this server."
                                           : ". Enter its key, then refresh the list.");
    }
    if (listing.state == ModelServerListing::State::failed) {
        return QString::fromStdString(listingStatus(listing, place)) +
               settingsText(". Type the model’s id as the server knows it, or refresh the list.");
    }
    if (listing.state == ModelServerListing::State::listed && listing.ids.empty()) {
        return QString::fromStdString(listingStatus(listing, place)) +
               settingsText(". Load or pull a model there and refresh the list, or type its id.");
    }
    return {};
}

int SettingsViewModel::modelIndex() const {
    if (!model_) {
        return -1;
    }
    const std::vector<ModelChoice> models = shownModels();
    const std::string id = defaultModel_.toStdString();
    auto found = std::ranges::find_if(models, [&](const ModelChoice& choice) { return choice.id == id; });
    return found == models.end() ? -1 : int(found - models.begin());
}

QString SettingsViewModel::terminalStatus() const {
    return model_ && model_->shellToolsEnabled()
               ? settingsText("Active · full-access shell (Direct)")
               : settingsText("Off · agent uses read / edit / search / web only");
}

QString SettingsViewModel::versionText() const {
    return appVersionText(QStringLiteral(KESTRUNE_VERSION), QStringLiteral(KESTRUNE_BUILD_NUMBER));
}

QString SettingsViewModel::platformText() const {
    return QSysInfo::prettyProductName();
}

QString SettingsViewModel::providerText() const {
    return providerIndex() == 1 ? QStringLiteral("Apple Intelligence") : QStringLiteral("Zori Build (vEZ)");
}

QString SettingsViewModel::activeScheme() const {
    return model_ && model_->colorScheme() == Enums::ColorScheme::Dark ? QStringLiteral("Dark")
                                                                       : QStringLiteral("Light");
}

} // namespace kestrune
