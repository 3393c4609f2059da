#pragma once

#include "Model/Configuration/ZoriPaths.hpp"

#include <string>
#include <vector>

namespace kestrune {

// The installed plugins: the entries of <home>/installed-plugins.
namespace PluginLoader {

struct PluginInfo {
    std::string name; // also the identity
    std::string path;
    bool enabled = true;

    const std::string& id() const { return name; }
    bool operator==(const PluginInfo&) const = default;
};

// Folders and extensionless files, not hidden, "registry.json" aside, in listing order; empty
// when the folder cannot be listed.
std::vector<PluginInfo> installedPlugins(const ZoriPaths& paths);

} // namespace PluginLoader

} // namespace kestrune
