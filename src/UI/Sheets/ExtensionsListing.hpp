#pragma once

#include "Model/Configuration/MCPHub.hpp"
#include "Model/Configuration/PluginLoader.hpp"
#include "Model/Configuration/ZoriPaths.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// One entry of the agent home's hooks folder, as the extensions sheet lists it.
struct HookInfo {
    std::string name;
    std::string path; // also the identity
    std::string event;

    bool operator==(const HookInfo&) const = default;
};

// What the extensions sheet shows after a load.
struct ExtensionsListing {
    std::vector<std::string> mcpLines;
    std::string skillsText;
    std::vector<PluginLoader::PluginInfo> plugins;
    std::vector<HookInfo> hooks;
};

inline constexpr std::string_view noMcpToolsLine =
    "Configure MCP servers in config.toml — discovery runs at launch.";

// The direct entries of `folder` in listing order, hidden names skipped; a subfolder is listed like a
// file (its entries are not). Empty when the folder is missing or cannot be read.
std::vector<HookInfo> discoverHooks(const std::filesystem::path& folder);

// The footer's text after a load: the number of plugins, " plugins · skills loaded".
std::string extensionsStatus(std::size_t pluginCount);

// One load, its steps one after another: the MCP hub's tools matching "mcp" (at most 50; the one
// configuration line when none), the skills, the plugins and the hooks of the agent home. Before
// each step `wanted` is asked whether the load still matters; once it says no the load ends with
// nothing, so a superseded load reads no more folders.
std::optional<ExtensionsListing> readExtensions(const MCPHub& hub, const ZoriPaths& paths,
                                                const std::function<bool()>& wanted);

} // namespace kestrune
