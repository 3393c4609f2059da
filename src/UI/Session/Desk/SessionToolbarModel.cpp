/*
 * Turns the app model's state into the values the toolbar's view binds to, and sends the user's
 * choices back to the app model. Most getters compute their text afresh on each read, so `changed`
 * is the hub: `setApp` relays the app's signals to it, and the view reads again. The effort, mode
 * and text size rows are the exception, held in `menus_` and replaced by `refreshMenus` just when
 * they differ. The model menu is a separate list that `followModelList` fills and `currentChoice`
 * consults, so it has to be filled before the faces are computed. Until `setApp` has run, getters
 * give fallbacks and actions do nothing.
 */
#include "SessionToolbarModel.hpp"

#include "App/QtText.hpp"
#include "Engine/CoreServices.hpp"
#include "SessionToolbarRules.hpp"
#include "Storage/SessionSummaryRepair.hpp"
#include "Support/Files.hpp"
#include "UI/Shared/Formatting/ShortForms.hpp"
#include "UI/Shared/MarkdownRichText/QtLinkOpener.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace kestrune {

namespace Rules = SessionToolbarRules;

namespace {

// The length is passed on because a view need not end in a null byte. The tables hold characters
// such as "—" as several UTF-8 bytes, hence the decoding.
QString text(std::string_view words) {
    return QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
}

} // namespace

// The model menu is a child of this object, so Qt deletes it along with the toolbar.
SessionToolbarModel::SessionToolbarModel(QObject* parent)
    : QObject(parent), opener_(std::make_shared<QtLinkOpener>()), modelMenu_(new ModelMenuList(this)) {
    // With no app yet this checks no effort or mode, while the text size rows have Medium checked.
    // Nothing is announced, since no one can be connected yet.
    menus_ = builtMenus();
    // Qt calls direct slots in the order they were connected. Made here, this connection runs
    // before those of the view, which then finds the menus already up to date when it reacts to
    // `changed`.
    connect(this, &SessionToolbarModel::changed, this, &SessionToolbarModel::refreshMenus);
}

SessionToolbarModel::~SessionToolbarModel() = default;

// Wires the toolbar to its app once; null and repeated calls are ignored. The order matters: the
// menu's list is connected and filled first, then the relays to `changed`, then the fetching of
// models, and the two signals go out when everything is in place.
void SessionToolbarModel::setApp(AppModel* app) {
    if (app_ != nullptr || app == nullptr) {
        return; // one app for the toolbar's life
    }
    app_ = app;
    // The menu keeps a function instead of a list of ids, so each call reads the rows as they are
    // then. It holds a bare pointer, so the app has to be alive whenever the menu calls it.
    modelMenu_->setRecentIds([app] { return ModelMenuRules::recentModelIds(app->rows()->rows()); });
    // Before the faces: they name the current model as the new list has it.
    for (auto signal : {&AppModel::isDemoModeChanged, &AppModel::inferenceProviderChanged,
                        &AppModel::modelServerListingChanged}) {
        // Demo mode, the provider and the server listing decide between the server's menu and the
        // app's own list, so a change in any of them rebuilds it. These signals are also relayed
        // to `changed` below. Being connected earlier, the rebuild runs first.
        connect(app, signal, this, &SessionToolbarModel::followModelList);
    }
    QAbstractItemModel* models = app->availableModels();
    connect(models, &QAbstractItemModel::dataChanged, this, &SessionToolbarModel::followModelList);
    connect(models, &QAbstractItemModel::rowsInserted, this, &SessionToolbarModel::followModelList);
    connect(models, &QAbstractItemModel::rowsRemoved, this, &SessionToolbarModel::followModelList);
    connect(models, &QAbstractItemModel::rowsMoved, this, &SessionToolbarModel::followModelList);
    connect(models, &QAbstractItemModel::modelReset, this, &SessionToolbarModel::followModelList);
    // Fills the menu with what the app holds already, as no signal will come for that.
    followModelList();
    const auto emitChanged = [this] { emit changed(); };
    for (auto signal :
         {&AppModel::sessionChromeChanged, &AppModel::isDemoModeChanged, &AppModel::inferenceProviderChanged,
          &AppModel::detailTextSizeChanged, &AppModel::showContextInspectorChanged,
          &AppModel::selectedSessionIdChanged, &AppModel::accountChanged,
          &AppModel::modelServerListingChanged, &AppModel::defaultModelChanged}) {
        connect(app, signal, this, emitChanged);
    }
    // The connection is to the object returned now; the toolbar does not connect again when the
    // selection moves.
    connect(app->activeSession(), &ShownSession::changed, this, emitChanged);
    // The session rows count too: the window's title and subtitle fall back to the selected row
    // when the chrome has none.
    for (QAbstractItemModel* list : {static_cast<QAbstractItemModel*>(app->availableModels()),
                                     static_cast<QAbstractItemModel*>(app->rows())}) {
        connect(list, &QAbstractItemModel::dataChanged, this, emitChanged);
        connect(list, &QAbstractItemModel::rowsInserted, this, emitChanged);
        connect(list, &QAbstractItemModel::rowsRemoved, this, emitChanged);
        connect(list, &QAbstractItemModel::rowsMoved, this, emitChanged);
        connect(list, &QAbstractItemModel::modelReset, this, emitChanged);
    }
    // The toolbar's session comes into view whenever a selection begins, not when the window is made.
    connect(app, &AppModel::selectedSessionIdChanged, this, &SessionToolbarModel::followShownSession);
    // Covers a session that was selected before the app was set, for which no signal will arrive.
    followShownSession();
    connect(modelMenu_, &ModelMenuList::openChanged, this, &SessionToolbarModel::followMenuOpening);
    emit appChanged();
    // Runs `refreshMenus` for the first time with an app, which moves the checks to the app's
    // values.
    emit changed();
}

// Acts on the step from no selection to some selection. Going from "" to "a" fetches, "a" to "b"
// does not, and "a" to "" to "b" fetches again.
void SessionToolbarModel::followShownSession() {
    const bool shown = !app_->selectedSessionId().isEmpty();
    if (shown && !sessionShown_ && !app_->isDemoMode() && !onDeviceProvider()) {
        app_->refreshAvailableModels(true);
    }
    // Stored even when demo mode or the on-device provider held the fetch back, so leaving those
    // modes with the session still selected does not count as a new beginning.
    sessionShown_ = shown;
}

// What the menu says of the models (which are listed, which one is not) is only as true as the list: an
// opened menu asks for it again once it is older than the catalogue's throttle.
void SessionToolbarModel::followMenuOpening() {
    // The signal also comes when the menu closes, hence the test for open. `app_` needs no null
    // check because the connection is made in `setApp`.
    if (modelMenu_->isOpen() && !app_->isDemoMode() && !onDeviceProvider()) {
        app_->refreshAvailableModels(true);
    }
}

// The order has to match the fields of `Menus`: all three have the same type, so a swap would
// compile and mix up the menus.
SessionToolbarModel::Menus SessionToolbarModel::builtMenus() const {
    return {builtEfforts(), builtModes(), builtTextSizes()};
}

// Needs `app_`. The empty note passed for the app's own list clears one left by a server, which
// `currentChoice` would otherwise still read.
void SessionToolbarModel::followModelList() {
    if (ownServerInUse()) {
        Rules::ServerMenu server = serverMenu();
        modelMenu_->setChoices(std::move(server.choices), std::move(server.note));
    } else {
        modelMenu_->setChoices(app_->availableModels()->choices(), {});
    }
}

// Runs on each `changed`, so it compares before it announces. When the effort goes from high to
// low, two `checked` values differ and `effortsChanged` goes out, while the mode and text size
// rows stay equal and silent.
void SessionToolbarModel::refreshMenus() {
    modelMenu_->setCurrent(currentChoice().id, !ownServerInUse());
    Menus menus = builtMenus();
    const auto take = [this](QVariantList& held, QVariantList& built,
                             void (SessionToolbarModel::*changed)()) {
        // The new rows are stored before the signal, so a handler that reads the property gets
        // them. `changed` is here the parameter, the menu's own signal; emitting the general one
        // would run this method again.
        if (held != built) {
            held = std::move(built);
            emit(this->*changed)();
        }
    };
    take(menus_.efforts, menus.efforts, &SessionToolbarModel::effortsChanged);
    take(menus_.modes, menus.modes, &SessionToolbarModel::modesChanged);
    take(menus_.textSizes, menus.textSizes, &SessionToolbarModel::textSizesChanged);
}

// Once set, this answer replaces the app model's for good: there is no way back to an empty
// optional.
void SessionToolbarModel::setSystemHasOnDeviceModel(bool has) {
    systemHasOnDeviceModel_ = has;
    emit changed();
}

bool SessionToolbarModel::onDeviceProvider() const {
    return app_ != nullptr && app_->inferenceProvider() == Enums::InferenceProvider::AppleIntelligence;
}

// The null check comes first because the later tests dereference `app_`. An empty base means that
// no own server is configured.
bool SessionToolbarModel::ownServerInUse() const {
    return app_ != nullptr && !app_->isDemoMode() && !onDeviceProvider() &&
           !app_->modelServerListing().base.empty();
}

// Dereferences `app_` unchecked, so callers must have seen `ownServerInUse` return true, as
// `followModelList` and `providerName` do.
std::string SessionToolbarModel::serverPlace() const {
    return AppModel::modelServerPlace(qtText(app_->modelServerListing().base)).toStdString();
}

Rules::ServerMenu SessionToolbarModel::serverMenu() const {
    return Rules::serverMenu(app_->modelServerListing(), serverPlace());
}

// Finds the id first, then the best description of it: the menu's row if there is one, the bare id
// while a server's note stands in for its list, else a row saying that the model is not listed. An
// empty choice means that there is no app or no id.
ModelChoice SessionToolbarModel::currentChoice() const {
    if (app_ == nullptr) {
        return {};
    }
    const auto& snapshot = app_->activeSession()->snapshot();
    const std::string chromeModel = app_->sessionChrome().modelId.toStdString();
    const std::string snapshotModel = snapshot ? snapshot->model : std::string();
    const std::string id = ownServerInUse()
                               ? Rules::ownServerModelId(chromeModel, snapshotModel,
                                                         app_->coreServices().config().config().defaultModel)
                               : Rules::currentModelId(chromeModel, snapshotModel, modelMenu_->choices());
    // Reached with one's own server when the chrome, the snapshot and the configured default are
    // all empty. `modelItem` turns the empty id into "No model".
    if (id.empty()) {
        return {};
    }
    if (const ModelChoice* listed = modelMenu_->find(id)) {
        return *listed;
    }
    if (!modelMenu_->note().empty()) {
        return {.id = id, .title = id}; // nothing is known of the server's models to set it against
    }
    return Rules::unlistedChoice(id);
}

// --- Model and effort

QString SessionToolbarModel::modelTitle() const {
    // Title, help and accessible name each take one field of the same `modelItem` result, so the
    // three agree as long as they pass the same arguments.
    return app_ ? qtText(Rules::modelItem(app_->isDemoMode(), currentChoice(),
                                          app_->sessionChrome().reasoningEffort.toStdString())
                             .title)
                : QString();
}

QString SessionToolbarModel::modelHelp() const {
    return app_ ? qtText(Rules::modelItem(app_->isDemoMode(), currentChoice(),
                                          app_->sessionChrome().reasoningEffort.toStdString())
                             .help)
                : QString();
}

QString SessionToolbarModel::modelAccessibleName() const {
    return app_ ? qtText(Rules::modelItem(app_->isDemoMode(), currentChoice(),
                                          app_->sessionChrome().reasoningEffort.toStdString())
                             .accessibleName)
                : QString();
}

QString SessionToolbarModel::providerName() const {
    if (ownServerInUse()) {
        return qtText(Rules::serverHeader(serverPlace()));
    }
    // Without an app `onDeviceProvider` is false, so this gives the Zori name.
    return text(Rules::providerName(onDeviceProvider()));
}

// The app's raw value goes through `Rules::effort` before it is compared, so an unknown or empty
// one checks the high row, in line with the model item's face. Without an app nothing matches and
// no row is checked.
QVariantList SessionToolbarModel::builtEfforts() const {
    QVariantList rows;
    const std::string current =
        app_ ? std::string(Rules::effort(app_->sessionChrome().reasoningEffort.toStdString()).raw) : "";
    for (const Rules::EffortRow& row : Rules::efforts) {
        rows << QVariantMap{{"raw", text(row.raw)},
                            {"name", text(row.name)},
                            {"help", text(row.help)},
                            {"checked", row.raw == current}};
    }
    return rows;
}

bool SessionToolbarModel::showsSwitchToZori() const {
    // Asks `lastGroup` just as `showsUseOnDeviceModel` does, for another result. At most one of
    // the two is true, and both are false on a system without the on-device model.
    return Rules::lastGroup(
               onDeviceProvider(),
               systemHasOnDeviceModel_.value_or(
                   app_ != nullptr && app_->coreServices().routerSystem().supportsOnDeviceModel())) ==
           Rules::LastGroup::switchToZori;
}

bool SessionToolbarModel::showsUseOnDeviceModel() const {
    return Rules::lastGroup(
               onDeviceProvider(),
               systemHasOnDeviceModel_.value_or(
                   app_ != nullptr && app_->coreServices().routerSystem().supportsOnDeviceModel())) ==
           Rules::LastGroup::refreshOrOnDevice;
}

// --- Mode

QString SessionToolbarModel::modeTitle() const {
    return app_ ? qtText(Rules::modeItem(app_->sessionChrome().agentMode.toStdString()).title) : QString();
}

QString SessionToolbarModel::modeHelp() const {
    return app_ ? qtText(Rules::modeItem(app_->sessionChrome().agentMode.toStdString()).help) : QString();
}

QString SessionToolbarModel::modeAccessibleName() const {
    return app_ ? qtText(Rules::modeItem(app_->sessionChrome().agentMode.toStdString()).accessibleName)
                : QString();
}

// As with the efforts, an unknown mode checks the fallback row, here normal.
QVariantList SessionToolbarModel::builtModes() const {
    QVariantList rows;
    const std::string current =
        app_ ? std::string(Rules::mode(app_->sessionChrome().agentMode.toStdString()).raw) : "";
    for (const Rules::ModeRow& row : Rules::modes) {
        rows << QVariantMap{{"raw", text(row.raw)},
                            {"name", text(row.name)},
                            {"help", text(row.help)},
                            {"checked", row.raw == current}};
    }
    return rows;
}

// --- Text size

namespace {

// The enum's integer values serve as indexes into `textSizeNames`. Index 1, Medium, stands in
// while there is no app.
int sizeIndex(const AppModel* app) {
    return app ? static_cast<int>(app->detailTextSize()) : 1;
}

} // namespace

QString SessionToolbarModel::textSizeTitle() const {
    return qtText(Rules::textSizeItem(sizeIndex(app_)).title);
}

QString SessionToolbarModel::textSizeHelp() const {
    return qtText(Rules::textSizeItem(sizeIndex(app_)).help);
}

QString SessionToolbarModel::textSizeAccessibleName() const {
    return qtText(Rules::textSizeItem(sizeIndex(app_)).accessibleName);
}

QVariantList SessionToolbarModel::builtTextSizes() const {
    QVariantList rows;
    for (int size = 0; size < static_cast<int>(Rules::textSizeNames.size()); ++size) {
        // `size` is the number the view hands back to `chooseTextSize`.
        rows << QVariantMap{{"size", size},
                            {"name", text(Rules::textSizeNames[static_cast<std::size_t>(size)])},
                            {"checked", size == sizeIndex(app_)}};
    }
    return rows;
}

// --- Stop, activity, inspector, title

bool SessionToolbarModel::isRunning() const {
    return app_ != nullptr && app_->sessionChrome().isRunning;
}

QString SessionToolbarModel::activityLabel() const {
    return app_ ? app_->sessionChrome().activityLabel : QString();
}

bool SessionToolbarModel::inspectorShown() const {
    return app_ != nullptr && app_->showContextInspector();
}

QString SessionToolbarModel::inspectorAccessibleValue() const {
    return inspectorShown() ? QStringLiteral("Visible") : QStringLiteral("Hidden");
}

QString SessionToolbarModel::windowTitle() const {
    if (app_ == nullptr) {
        return QStringLiteral("Session");
    }
    return qtText(Rules::windowTitle(app_->sessionChrome().title.toStdString(), app_->rows()->rows(),
                                     app_->selectedSessionId().toStdString()));
}

QString SessionToolbarModel::windowTitleText() const {
    // Text and mark come from splitting the same full title, so they belong together.
    return qtText(SessionSummaryRepair::markedTitle(windowTitle().toStdString()).text);
}

QString SessionToolbarModel::windowTitleMark() const {
    return qtText(SessionSummaryRepair::markedTitle(windowTitle().toStdString()).mark);
}

QString SessionToolbarModel::windowSubtitle() const {
    if (app_ == nullptr) {
        return {};
    }
    return qtText(Rules::windowSubtitle(app_->sessionChrome().subtitle.toStdString(), app_->rows()->rows(),
                                        app_->selectedSessionId().toStdString(),
                                        userHomeDirectory().string()));
}

QString SessionToolbarModel::folderPath() const {
    // The path is unabbreviated and has no fallback to the selected row, unlike `windowSubtitle`.
    return app_ ? app_->sessionChrome().subtitle : QString();
}

// --- What the user does

void SessionToolbarModel::chooseModel(const QString& modelId) {
    if (app_ != nullptr) {
        // No row is checked here. The check moves when the app announces its new state and
        // `refreshMenus` compares the rows.
        app_->setModel(modelId);
    }
}

void SessionToolbarModel::chooseEffort(const QString& raw) {
    if (app_ != nullptr) {
        app_->setReasoningEffort(raw);
    }
}

void SessionToolbarModel::chooseMode(const QString& raw) {
    if (app_ != nullptr) {
        app_->setAgentMode(raw);
    }
}

void SessionToolbarModel::cycleMode() {
    if (app_ != nullptr) {
        app_->cycleAgentMode();
    }
}

void SessionToolbarModel::chooseTextSize(int size) {
    // The number comes from the view and is checked before the cast to the enum; 4 or -1 is
    // ignored, not clamped.
    if (app_ != nullptr && size >= 0 && size < static_cast<int>(Rules::textSizeNames.size())) {
        app_->setDetailTextSize(static_cast<Enums::DetailTextSize>(size));
    }
}

void SessionToolbarModel::stop() {
    // Also covers a missing app, for which `isRunning` is false.
    if (isRunning()) {
        app_->cancelTurn();
    }
}

void SessionToolbarModel::refreshModels() {
    if (ownServerInUse()) {
        app_->refetchAvailableModels(); // asked for at once: the server may have just come up
    } else if (app_ != nullptr) {
        app_->refreshAvailableModels(true);
    }
}

void SessionToolbarModel::switchToZori() {
    if (app_ == nullptr) {
        return;
    }
    app_->selectInferenceProvider(Enums::InferenceProvider::Zori);
    // The provider is selected in either case; the sheet is an addition for a user who is not
    // signed in.
    if (!app_->account().isSignedIn) {
        app_->setShowAuthSheet(true);
    }
}

void SessionToolbarModel::useOnDeviceModel() {
    if (app_ != nullptr) {
        app_->chooseAppleIntelligence();
    }
}

int SessionToolbarModel::foldedSecondaryControls(double available, double primaryWidth,
                                                 const QList<double>& secondaryWidths) {
    return SessionToolbarRules::foldedSecondaryControls(
        available, primaryWidth, std::vector<double>(secondaryWidths.begin(), secondaryWidths.end()));
}

void SessionToolbarModel::setInspectorShown(bool shown) {
    if (app_ != nullptr) {
        app_->setShowContextInspector(shown);
    }
}

void SessionToolbarModel::copyPath() {
    const QString folder = folderPath();
    // Returning before the clipboard is touched keeps its contents when there is no folder.
    if (folder.isEmpty()) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qtText(abbreviatedPath(folder.toStdString())));
}

void SessionToolbarModel::showInFileManager() {
    const QString folder = folderPath();
    if (!folder.isEmpty() && opener_) {
        // Takes the full path, not the "~" form that `copyPath` writes, because `std::filesystem`
        // does not expand "~". The opener is tested since `setLinkOpener` accepts a null one.
        opener_->reveal(std::filesystem::path(folder.toStdString()));
    }
}

} // namespace kestrune
