/*
 * Keeps the list of rules files that apply to the chosen session and folder, with a summary of
 * them and an editor for one file at a time. Files are found and hashed on the workers, then
 * applied by a post to the main executor, which updates the list, the watched places and the
 * summary in that order. Discoveries carry a generation number and openings a selection number, so
 * a result that comes back after a newer request or another selection is dropped. File system
 * changes take the same path, but are applied only when the hash differs.
 */
#include "RulesSectionModel.hpp"

#include "App/AppModel.hpp"
#include "App/ModelChoiceListModel.hpp"
#include "App/QtMainExecutor.hpp"
#include "Engine/CoreServices.hpp"
#include "RulesSummaryCache.hpp"

#include <QVariantMap>

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::size_t rulesTeaserLength = 120;

// The lambdas keep a reference to `core`, which must therefore outlive each copy of this route,
// also those handed to the summary controller.
QuickAskRoute summaryRouteThrough(CoreServices& core) {
    return {[&core] { return core.config().config(); },
            [&core](SampleRequest request, InferenceProviderKind provider) {
                return core.router().stream(std::move(request), provider);
            },
            [&core] { return core.config().config().defaultModel; }};
}

std::filesystem::path folderOf(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

} // namespace

AgentsFiles listedRulesFiles(const ZoriPaths& paths, const std::filesystem::path& stopRoot,
                             const std::filesystem::path& folder) {
    AgentsFiles files =
        SystemPromptBuilder::discoverAgentsFiles({paths, HostEnvironment{}, stopRoot}, folder);
    // The walk finds the project files nearest first.
    const auto projects =
        std::find_if(files.begin(), files.end(),
                     [](const SystemPromptBuilder::AgentsFile& file) { return !file.isGlobal; });
    // Turns the project part round so that the farthest comes first: global, /src/team/app,
    // /src/team becomes global, /src/team, /src/team/app. Global files keep their place because
    // they stand before the first project file.
    std::reverse(projects, files.end());
    return files;
}

RulesSectionModel::RulesSectionModel(QObject* parent) : QObject(parent) {
    // Both watcher signals lead to a whole new discovery, since a change in a folder may add or
    // remove a rules file. Nothing is read while the section is inactive or has no session or
    // folder.
    const auto changed = [this] {
        if (active_ && !sessionId_.isEmpty() && !workspacePath_.isEmpty())
            reloadFrom(folderOf(workspacePath_), true);
    };
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, changed);
}

RulesSectionModel::~RulesSectionModel() = default;

void RulesSectionModel::setApp(AppModel* app) {
    if (app_ == app) {
        return;
    }
    app_ = app;
    completeEnvironment();
    emit appChanged();
}

void RulesSectionModel::setEnvironment(Environment environment) {
    // The new environment replaces the old one whole, so the gaps must be filled again and the
    // summary controller given the result.
    environment_ = std::move(environment);
    completeEnvironment();
}

// What the environment leaves out comes from the app model.
void RulesSectionModel::completeEnvironment() {
    if (!environment_.main) {
        environment_.main = std::make_shared<QtMainExecutor>(this);
    }
    // Only empty fields are filled, so whatever the caller supplied wins over the app model.
    if (app_) {
        CoreServices& core = app_->coreServices();
        if (!environment_.paths) {
            environment_.paths = core.paths();
        }
        if (!environment_.workers) {
            environment_.workers = app_->executors().workers;
        }
        if (!environment_.route.stream) {
            environment_.route = summaryRouteThrough(core);
        }
        if (!environment_.reportStatus) {
            environment_.reportStatus = [app = app_](const QString& text) {
                if (app) {
                    app->reportStatus(text);
                }
            };
        }
    }
    RulesSummaryController::Environment summary;
    summary.route = environment_.route;
    summary.main = environment_.main;
    summary.workers = environment_.workers;
    if (environment_.paths) {
        // The callback gets the hash first, while the cache function takes the text first. Both
        // are strings, so a swap would compile. The paths are copied in, which makes the callback
        // independent of later changes to the environment.
        summary.saveCache = [paths = *environment_.paths](const std::string& hash, const std::string& text) {
            saveCachedRulesSummary(paths, text, hash);
        };
    }
    // Handed over as callbacks, so the model and provider are looked up when they are called and
    // not fixed at this moment.
    summary.model = [this] { return chosenModel(); };
    summary.provider = [this] { return provider(); };
    summary_.setEnvironment(std::move(summary));
}

void RulesSectionModel::setSessionId(const QString& value) {
    if (sessionId_ != value) {
        sessionId_ = value;
        emit sessionIdChanged();
        selectionChanged(true);
    }
}

void RulesSectionModel::setWorkspacePath(const QString& value) {
    if (workspacePath_ != value) {
        workspacePath_ = value;
        emit workspacePathChanged();
        selectionChanged(false);
    }
}

void RulesSectionModel::selectionChanged(bool sessionChanged) {
    // Openings asked for under the old selection carry the old number and are dropped when they
    // come back.
    ++selection_;
    summary_.reset();
    // An inactive section reads nothing now; `setActive` starts the discovery once it is shown.
    if (!active_) {
        return;
    }
    if (sessionChanged && sessionId_.isEmpty()) {
        // Makes any discovery still under way out of date, or its result would refill the list
        // just emptied.
        discoveries_.next();
        files_.clear();
        filesHash_.clear();
        emit filesChanged();
        summary_.sync({}, rulesSummarySourceHash({}), std::nullopt);
        return;
    }
    // A folder that went away keeps the list it had.
    if (!sessionId_.isEmpty() && !workspacePath_.isEmpty()) {
        scheduleSelectionReload();
    }
}

// A new session comes with its folder: both are set before one discovery is asked for.
void RulesSectionModel::scheduleSelectionReload() {
    // Setting the session and then the folder may take generations 7 and 8. Both posts run after
    // the setters, but only 8 is still current, so one discovery starts, with both values in
    // place.
    const std::uint64_t generation = discoveries_.next();
    environment_.main->post([this, generation] {
        if (discoveries_.isCurrent(generation) && active_ && !sessionId_.isEmpty() &&
            !workspacePath_.isEmpty()) {
            reloadFrom(folderOf(workspacePath_));
        }
    });
}

void RulesSectionModel::setActive(bool value) {
    if (active_ == value) {
        return;
    }
    active_ = value;
    emit activeChanged();
    if (active_) {
        // Always discovers afresh, since changes reported while the section was inactive were
        // ignored.
        if (!sessionId_.isEmpty() && !workspacePath_.isEmpty()) {
            reloadFrom(folderOf(workspacePath_));
        }
    } else {
        // A discovery still on its way would start a summary nobody sees.
        discoveries_.next();
        summary_.cancel();
    }
}

void RulesSectionModel::reload() {
    // Needs only a folder: unlike the watcher's reload, it asks for neither a session nor an
    // active section, and applies the result even if the hash is the same.
    if (!workspacePath_.isEmpty()) {
        reloadFrom(folderOf(workspacePath_));
    }
}

void RulesSectionModel::reloadFrom(const std::filesystem::path& folder, bool onlyIfChanged) {
    if (!environment_.paths || !environment_.workers) {
        return;
    }
    // Taken before the work is posted, so of several overlapping discoveries only the one asked
    // for last is applied, whichever finishes first.
    const std::uint64_t generation = discoveries_.next();
    environment_.workers->post([this, paths = *environment_.paths, stopRoot = environment_.stopRoot, folder,
                                generation, onlyIfChanged, main = environment_.main] {
        AgentsFiles files = listedRulesFiles(paths, stopRoot, folder);
        std::string hash = rulesSummarySourceHash(files);
        // With no files there is nothing to summarize, so the cache is not asked.
        std::optional<std::string> cached =
            files.empty() ? std::nullopt : loadCachedRulesSummary(paths, hash);
        main->post([this, generation, files = std::move(files), hash = std::move(hash),
                    cached = std::move(cached), onlyIfChanged]() mutable {
            applyFiles(generation, std::move(files), std::move(hash), std::move(cached), onlyIfChanged);
        });
    });
}

void RulesSectionModel::applyFiles(std::uint64_t generation, AgentsFiles files, std::string hash,
                                   std::optional<std::string> cached, bool onlyIfChanged) {
    // The generation is checked first, since a late result says nothing about the present folder.
    // An unchanged hash after a watcher signal leaves the list and the summary alone, so a touched
    // file does not start the summary over.
    if (!discoveries_.isCurrent(generation) || (onlyIfChanged && hash == filesHash_)) {
        return;
    }
    // Copied, not moved, because the summary takes over the originals below.
    files_ = files;
    filesHash_ = hash;
    if (!workspacePath_.isEmpty())
        watchRulesPlaces(folderOf(workspacePath_));
    // Sent before the summary starts, so listeners see the new list first; `filesApplied` follows
    // once both have been handed the files.
    emit filesChanged();
    summary_.sync(std::move(files), std::move(hash), std::move(cached));
    emit filesApplied();
}

void RulesSectionModel::watchRulesPlaces(const std::filesystem::path& folder) {
    QStringList places;
    if (environment_.paths)
        places.append(QString::fromStdString(environment_.paths->agentsFile().parent_path().string()));
    // The same walk as discovery's: the folder and its parents, up to below the stop root.
    const std::filesystem::path stopRoot = environment_.stopRoot.lexically_normal();
    // For /src/team/app with stop root /src this adds /src/team/app and /src/team, then breaks
    // because the next parent is the stop root. A path that is its own parent also ends the loop,
    // which could otherwise run forever.
    for (std::filesystem::path at = folder.lexically_normal();;) {
        places.append(QString::fromStdString(at.string()));
        const std::filesystem::path parent = at.parent_path();
        if (parent == at || parent == "/" || parent == stopRoot)
            break;
        at = parent;
    }
    // The files are watched as well as their folders, because a folder's signal tells of entries
    // added or removed, not of edits inside a file.
    for (const SystemPromptBuilder::AgentsFile& file : files_)
        places.append(QString::fromStdString(file.url.string()));
    // Starts from all that is watched and strikes out what is still wanted; the remainder belongs
    // to an earlier folder or to files no longer listed. Places that stay are left untouched.
    QStringList gone = watcher_.files() + watcher_.directories();
    for (const QString& place : places)
        gone.removeAll(place);
    if (!gone.isEmpty())
        watcher_.removePaths(gone);
    QStringList added;
    for (const QString& place : places)
        if (!watcher_.files().contains(place) && !watcher_.directories().contains(place))
            added.append(place);
    // A place that does not exist yet cannot be watched; the folder above it is.
    if (!added.isEmpty())
        watcher_.addPaths(added);
}

// Entries keep the order of `files_`, so a row in this list is the index that `openFile` expects.
QVariantList RulesSectionModel::files() const {
    QVariantList list;
    for (const SystemPromptBuilder::AgentsFile& file : files_) {
        list.append(QVariantMap{{QStringLiteral("path"), QString::fromStdString(file.url.string())},
                                {QStringLiteral("displayName"), QString::fromStdString(file.displayName)},
                                {QStringLiteral("preview"), QString::fromStdString(file.previewLine())},
                                {QStringLiteral("isGlobal"), file.isGlobal}});
    }
    return list;
}

QString RulesSectionModel::teaser() const {
    return QString::fromStdString(rulesTeaser(files_, rulesTeaserLength));
}

QString RulesSectionModel::editorTitle() const {
    return editing_ ? QString::fromStdString(editing_->title) : QString();
}

QString RulesSectionModel::editorPath() const {
    return editing_ ? QString::fromStdString(editing_->url.string()) : QString();
}

QString RulesSectionModel::editorBody() const {
    return editing_ ? QString::fromStdString(editing_->body) : QString();
}

void RulesSectionModel::openFile(int index) {
    // The negative check must come first: cast to an unsigned size, -1 would become a huge number.
    // An index from an outdated view is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= files_.size()) {
        return;
    }
    // The entry is copied into the closure, so a reload that replaces the list meanwhile cannot
    // change which file opens.
    open([file = files_[static_cast<std::size_t>(index)]] { return openListedAgentsFile(file); });
}

void RulesSectionModel::openGlobal() {
    if (environment_.paths) {
        open([paths = *environment_.paths] { return openGlobalAgentsFile(paths); });
    }
}

void RulesSectionModel::openProject() {
    if (!workspacePath_.isEmpty()) {
        open([folder = folderOf(workspacePath_)] { return openProjectAgentsFile(folder); });
    }
}

void RulesSectionModel::open(std::function<AgentsFileOpening()> opening) {
    if (!environment_.workers) {
        return;
    }
    // The file is read on a worker and the result posted back. It is tied to the selection and not
    // to the discovery generation, so a reload of the same folder does not discard an opening.
    environment_.workers->post(
        [this, opening = std::move(opening), selection = selection_, main = environment_.main] {
            AgentsFileOpening result = opening();
            main->post([this, selection, result = std::move(result)] { applyOpening(selection, result); });
        });
}

void RulesSectionModel::applyOpening(std::uint64_t selection, const AgentsFileOpening& opening) {
    // An opening begun under selection 3 is dropped once another session or folder has made it 4;
    // neither its file nor its error is shown.
    if (selection != selection_) {
        return;
    }
    // `editing_` is replaced only on success, so a failed opening leaves the file already in the
    // editor where it is and reports the error instead.
    if (opening.target) {
        editing_ = opening.target;
        emit editorChanged();
    } else if (environment_.reportStatus) {
        environment_.reportStatus(QString::fromStdString(opening.error));
    }
}

void RulesSectionModel::editorSaved(const QString& path) {
    closeEditor();
    // The saved text may change the list and its hash, so a discovery follows. Without a session
    // and folder it starts from the folder that holds the saved file.
    if (!sessionId_.isEmpty() && !workspacePath_.isEmpty()) {
        reloadFrom(folderOf(workspacePath_));
    } else {
        reloadFrom(folderOf(path).parent_path());
    }
}

void RulesSectionModel::closeEditor() {
    if (editing_) {
        editing_.reset();
        emit editorChanged();
    }
}

void RulesSectionModel::refreshSummary() {
    summary_.refresh(true, std::nullopt);
}

std::optional<std::string> RulesSectionModel::chosenModel() const {
    if (!app_) {
        return std::nullopt;
    }
    // An empty model in the session counts as none. Then the list decides: its default entry, else
    // its first.
    if (const auto& snapshot = app_->activeSessionSnapshot(); snapshot && !snapshot->model.empty()) {
        return snapshot->model;
    }
    const std::vector<ModelChoice>& choices = app_->availableModels()->choices();
    const auto preferred = std::find_if(choices.begin(), choices.end(),
                                        [](const ModelChoice& choice) { return choice.isDefault; });
    if (preferred != choices.end()) {
        return preferred->id;
    }
    if (!choices.empty()) {
        return choices.front().id;
    }
    // Reached only when the session names no model and the list is empty; the caller gets no value
    // rather than an empty id.
    return std::nullopt;
}

InferenceProviderKind RulesSectionModel::provider() const {
    // Without an app model the answer is `zori`, as it is for any provider other than Apple
    // Intelligence.
    return app_ && app_->inferenceProvider() == Enums::InferenceProvider::AppleIntelligence
               ? InferenceProviderKind::appleIntelligence
               : InferenceProviderKind::zori;
}

} // namespace kestrune
