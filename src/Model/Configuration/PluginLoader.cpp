/*
 * Turns the direct entries of the installed plugins folder into plugin records, without looking
 * inside them.
 */
#include "Model/Configuration/PluginLoader.hpp"
#include "Model/Configuration/ZoriPaths.hpp"

#include <filesystem>

namespace kestrune {

std::vector<PluginLoader::PluginInfo> PluginLoader::installedPlugins(const ZoriPaths& paths) {
    namespace fs = std::filesystem;
    std::vector<PluginInfo> plugins;
    std::error_code error;
    fs::directory_iterator it(paths.installedPluginsDirectory(), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with('.') || name == "registry.json")
            continue;
        // Kept apart from `error`, so a failed type check does not end the loop: the entry then
        // counts as no folder and stays only if its name has no extension.
        std::error_code typeError;
        bool isFolder = it->is_directory(typeError);
        if (isFolder || !it->path().has_extension())
            plugins.push_back(PluginInfo{name, it->path().string(), true});
    }
    return plugins;
}

} // namespace kestrune
