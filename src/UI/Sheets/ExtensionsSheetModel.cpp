/*
 * Runs numbered coroutine loads and writes their results into the properties and two list models
 * behind a four-tab sheet. `setApp` has to come first: it creates the queue that `load` reads on,
 * and without an app `reload` does nothing. `show`, `reload` and, once the sheet is shown,
 * `setTab` lead to `load`. The counter `newestLoad_` is shared with the reading lambda, which is
 * how a newer load or the destructor reaches a read under way.
 */
#include "UI/Sheets/ExtensionsSheetModel.hpp"

#include "App/AppModel.hpp"
#include "Engine/CoreServices.hpp"
#include "Support/SerialQueue.hpp"
#include "UI/Sheets/ExtensionsListing.hpp"

#include <array>

namespace kestrune {

namespace {

struct TabFace {
    const char* title;
    const char* symbol;
};

// Indexed by the values of `Tab`, so the order must match that enum: 2 is `Plugins`. The size also
// sets the range `isTab` accepts.
constexpr std::array<TabFace, 4> tabFaces{{
    {"MCP", "server.rack"},
    {"Skills", "sparkles"},
    {"Plugins", "puzzlepiece.extension"},
    {"Hooks", "link"},
}};

bool isTab(int tab) {
    return tab >= 0 && tab < static_cast<int>(tabFaces.size());
}

} // namespace

ExtensionsSheetModel::ExtensionsSheetModel(QObject* parent) : QObject(parent) {}

// A load under way stops before its next folder.
ExtensionsSheetModel::~ExtensionsSheetModel() {
    newestLoad_->fetch_add(1);
}

QObject* ExtensionsSheetModel::app() const {
    return model_.data();
}

void ExtensionsSheetModel::setApp(QObject* app) {
    // An object that is not an `AppModel` casts to null and so clears the app.
    auto* model = qobject_cast<AppModel*>(app);
    if (model == model_) {
        return;
    }
    model_ = model;
    loads_ = model_ ? std::make_shared<SerialQueue>(*model_->executors().workers) : nullptr;
    emit appChanged();
}

void ExtensionsSheetModel::setTab(int tab) {
    if (!isTab(tab) || tab == tab_) {
        return;
    }
    tab_ = tab;
    emit tabChanged();
    if (shown_) {
        reload();
    }
}

QString ExtensionsSheetModel::tabTitle(int tab) {
    return isTab(tab) ? QString::fromUtf8(tabFaces[static_cast<std::size_t>(tab)].title) : QString();
}

QString ExtensionsSheetModel::tabSymbol(int tab) {
    return isTab(tab) ? QString::fromUtf8(tabFaces[static_cast<std::size_t>(tab)].symbol) : QString();
}

std::optional<ExtensionsSheetModel::Tab> ExtensionsSheetModel::tabFromRawValue(const QString& text) {
    for (int tab = 0; tab < static_cast<int>(tabFaces.size()); ++tab) {
        if (text == QLatin1String(tabFaces[static_cast<std::size_t>(tab)].title)) {
            return static_cast<Tab>(tab);
        }
    }
    return std::nullopt;
}

void ExtensionsSheetModel::show(int initialTab) {
    if (isTab(initialTab) && initialTab != tab_) {
        // Set directly, since `setTab` on a sheet already shown would start a load of its own
        // before the one below.
        tab_ = initialTab;
        emit tabChanged();
    }
    shown_ = true;
    reload();
}

void ExtensionsSheetModel::reload() {
    if (!model_) {
        return;
    }
    // `fetch_add` returns the count before the step: from 4, this load is number 5 and load 4 no
    // longer matches.
    load(newestLoad_->fetch_add(1) + 1);
}

AppFlow ExtensionsSheetModel::load(std::uint64_t number) {
    setLoading(true);
    setStatus(QString());
    CoreServices& core = model_->coreServices();
    auto read = offMain(AppExecutors{model_->executors().main, loads_}, this,
                        [&hub = core.mcpHub(), paths = core.paths(), newest = newestLoad_, number] {
                            return readExtensions(hub, paths, [&] { return newest->load() == number; });
                        });
    std::optional<ExtensionsListing> listing = co_await read;
    // Checked again because a newer load may start after the read ended. Leaving here keeps
    // `isLoading_` true for the newer load to clear.
    if (!listing || newestLoad_->load() != number) {
        co_return;
    }
    mcpLines_.clear();
    for (const std::string& line : listing->mcpLines) {
        mcpLines_ << QString::fromStdString(line);
    }
    skillsText_ = QString::fromStdString(listing->skillsText);
    std::vector<ExtensionItem> plugins;
    plugins.reserve(listing->plugins.size());
    for (PluginLoader::PluginInfo& plugin : listing->plugins) {
        plugins.push_back({plugin.name, plugin.name, std::move(plugin.path), plugin.enabled});
    }
    plugins_.apply(plugins);
    std::vector<ExtensionItem> hooks;
    hooks.reserve(listing->hooks.size());
    for (HookInfo& hook : listing->hooks) {
        hooks.push_back({hook.path, std::move(hook.name), std::move(hook.event), true});
    }
    hooks_.apply(hooks);
    emit listingChanged();
    setLoading(false);
    setStatus(QString::fromStdString(extensionsStatus(listing->plugins.size())));
    emit loaded();
}

void ExtensionsSheetModel::setLoading(bool loading) {
    if (loading != isLoading_) {
        isLoading_ = loading;
        emit isLoadingChanged();
    }
}

void ExtensionsSheetModel::setStatus(const QString& status) {
    if (status != status_) {
        status_ = status;
        emit statusChanged();
    }
}

} // namespace kestrune
