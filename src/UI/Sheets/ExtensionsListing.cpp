/*
 * Gathers what the extensions sheet lists, reading one source after another and asking between
 * them whether the result is still wanted.
 */
#include "UI/Sheets/ExtensionsListing.hpp"

#include "Model/Configuration/SkillDiscovery.hpp"

namespace kestrune {

namespace {

constexpr long long mcpSearchLimit = 50;

} // namespace

std::vector<HookInfo> discoverHooks(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<HookInfo> hooks;
    std::error_code error;
    // The error-code overloads report failure through error instead of throwing. A folder that
    // cannot be opened skips the loop, and a failure partway keeps the entries found so far.
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with('.')) {
            continue;
        }
        hooks.push_back(HookInfo{std::move(name), it->path().string(), "Hook script"});
    }
    return hooks;
}

std::string extensionsStatus(std::size_t pluginCount) {
    return std::to_string(pluginCount) + " plugins · skills loaded";
}

std::optional<ExtensionsListing> readExtensions(const MCPHub& hub, const ZoriPaths& paths,
                                                const std::function<bool()>& wanted) {
    ExtensionsListing listing;
    if (!wanted()) {
        return std::nullopt;
    }
    listing.mcpLines = hub.search("mcp", mcpSearchLimit);
    if (listing.mcpLines.empty()) {
        listing.mcpLines.emplace_back(noMcpToolsLine);
    }
    if (!wanted()) {
        return std::nullopt;
    }
    listing.skillsText = SkillDiscovery::listSkills(paths);
    if (!wanted()) {
        return std::nullopt;
    }
    listing.plugins = PluginLoader::installedPlugins(paths);
    // This is the last check: a load that loses its purpose while the hooks are read still returns
    // a full listing, so a caller that cares must check again.
    if (!wanted()) {
        return std::nullopt;
    }
    listing.hooks = discoverHooks(paths.hooksDirectory());
    return listing;
}

} // namespace kestrune
