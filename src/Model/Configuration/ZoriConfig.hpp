#pragma once

#include "Model/Records/Modes.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

class ModelCatalog;

// The vendor's chat-proxy API base, used when nothing else names one.
inline constexpr std::string_view defaultChatProxyBaseURL = "https://chat-proxy.vez.ai/v1";

// A base URL other than the vendor's (slashes at the ends aside): the user's own model server, which
// may need no key and lists its own models.
bool isOwnModelServer(std::string_view baseURL);

// One [mcp_servers.<name>] table.
struct MCPServerConfig {
    std::string name;
    std::optional<std::string> command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::optional<std::string> url;
    bool enabled = true;

    bool operator==(const MCPServerConfig&) const = default;
};

// The effective user configuration.
struct ZoriConfig {
    std::string defaultModel;
    PermissionMode permissionMode = PermissionMode::ask;
    bool yolo = false;
    bool showThinking = true;
    std::int64_t autoCompactThresholdPercent = 85;
    double temperature = 0.7;
    double topP = 0.95;
    std::int64_t maxCompletionTokens = 8192;
    bool streamToolCalls = true;
    std::map<std::string, MCPServerConfig> mcpServers;
    std::vector<std::string> enabledPlugins;
    bool subagentsEnabled = true;
    bool codebaseIndexing = true;
    std::string baseURL = std::string(defaultChatProxyBaseURL);
    // The default model is one the user named for an own server (in the file or the settings), kept
    // whatever list the server answers; false for the catalogue's choice.
    bool defaultModelNamed = false;

    // The built-in values; the default model is the catalogue cache's default as it stands now.
    static ZoriConfig defaults(const ModelCatalog& catalog);

    bool operator==(const ZoriConfig&) const = default;
};

} // namespace kestrune
