/*
 * Lays the settings of a parsed config.toml over the configuration passed in. Most settings are
 * looked up by table and key with the type they must have, and a missing or mistyped one leaves
 * its field as it was, so one bad entry does not spoil the rest. The default model is different:
 * it is set on every call, to the named model or to the catalogue's default. MCP servers are
 * gathered last, in two passes over the document.
 */
#include "Model/Catalog/ModelCatalog.hpp"
#include "Model/Configuration/ConfigStore.hpp"
#include "Support/Text.hpp"

#include <cmath>

namespace kestrune {

namespace {

constexpr std::string_view serverPrefix = "mcp_servers.";
constexpr std::string_view envSuffix = ".env";

// A sampling number: a Double or an Int (temperature = 1 means 1.0); never NaN or infinite,
// which no model service accepts.
std::optional<double> finiteNumber(const TomlValue* value) {
    if (!value)
        return std::nullopt;
    if (const auto* integer = std::get_if<std::int64_t>(value))
        return static_cast<double>(*integer);
    if (const auto* number = std::get_if<double>(value); number && std::isfinite(*number))
        return *number;
    return std::nullopt;
}

// Null means that the lookup found no value of the right type, and the field then keeps what it
// held.
template <class T> void assign(T& field, const T* value) {
    if (value)
        field = *value;
}

// An unknown word gives ask, so a misspelt mode leads to questions and not to approval.
PermissionMode permissionModeFromWord(const std::string& word) {
    if (word == "always-approve" || word == "always_approve" || word == "alwaysApprove")
        return PermissionMode::alwaysApprove;
    if (word == "auto")
        return PermissionMode::auto_;
    return PermissionMode::ask;
}

MCPServerConfig serverFromTable(const std::string& name, const TomlTable& table) {
    MCPServerConfig server;
    server.name = name;
    if (const auto* command = tomlGet<std::string>(&table, "command"))
        server.command = *command;
    assign(server.args, tomlGet<TomlStringList>(&table, "args"));
    assign(server.env, tomlGet<TomlStringMap>(&table, "env"));
    if (const auto* url = tomlGet<std::string>(&table, "url"))
        server.url = *url;
    assign(server.enabled, tomlGet<bool>(&table, "enabled"));
    return server;
}

// The server whose environment the entry is: "mcp_servers.<server>.env" with a non-empty server
// name. A server may itself be called "env": its table is "mcp_servers.env".
std::optional<std::string> envTableServer(std::string_view rest) {
    // The test uses <= so that a bare ".env" does not yield an empty server name. For "github.env"
    // the length is 10, the suffix takes 4, and "github" remains.
    if (rest.size() <= envSuffix.size() || !rest.ends_with(envSuffix))
        return std::nullopt;
    return std::string(rest.substr(0, rest.size() - envSuffix.size()));
}

// One value that is not a string rejects the whole table, and numbers are not converted: A = "1"
// with B = 2 gives nullopt, not a map holding only A.
std::optional<TomlStringMap> allStrings(const TomlTable& table) {
    TomlStringMap strings;
    for (const auto& [key, value] : table) {
        const auto* text = std::get_if<std::string>(&value);
        if (!text)
            return std::nullopt;
        strings[key] = *text;
    }
    return strings;
}

} // namespace

std::optional<ConfiguredProvider> ConfigStore::configuredProvider(std::string_view word) {
    // Case, hyphens and spaces are levelled first, so "Apple-Intelligence" and "apple
    // intelligence" both become "apple_intelligence" and the lists below need one spelling of
    // each.
    std::string normalized = replacingAll(replacingAll(lowercased(word), "-", "_"), " ", "_");
    if (normalized == "apple" || normalized == "apple_intelligence" || normalized == "appleintelligence" ||
        normalized == "fm" || normalized == "pcc")
        return ConfiguredProvider::appleIntelligence;
    if (normalized == "zori" || normalized == "vez" || normalized == "zori_build")
        return ConfiguredProvider::zori;
    return std::nullopt;
}

ZoriConfig ConfigStore::configFromToml(const TomlDocument& document, ZoriConfig c,
                                       const ModelCatalog& catalog) {
    const TomlTable* models = tomlTable(document, "models");
    // An empty id names no model: the service would refuse every request made with it.
    if (const auto* model = tomlGet<std::string>(models, "default"); model && !trimmed(*model).empty())
        c.defaultModel = catalog.resolveModelId(*model);
    else
        c.defaultModel = catalog.defaultModelId();

    if (const TomlTable* ui = tomlTable(document, "ui")) {
        assign(c.yolo, tomlGet<bool>(ui, "yolo"));
        if (const auto* word = tomlGet<std::string>(ui, "permission_mode"))
            c.permissionMode = permissionModeFromWord(*word);
        // Comes after permission_mode so that yolo wins: yolo = true with permission_mode = "ask"
        // ends as alwaysApprove.
        if (c.yolo)
            c.permissionMode = PermissionMode::alwaysApprove;
        assign(c.showThinking, tomlGet<bool>(ui, "show_thinking_blocks"));
    }
    assign(c.autoCompactThresholdPercent,
           tomlGet<std::int64_t>(tomlTable(document, "session"), "auto_compact_threshold_percent"));

    if (auto temperature = finiteNumber(tomlTopLevelValue(document, "temperature")))
        c.temperature = *temperature;
    if (auto topP = finiteNumber(tomlTopLevelValue(document, "top_p")))
        c.topP = *topP;
    // Only an integer counts, unlike for the two sampling numbers above: 4096 is taken, while
    // 4096.0 is a double and leaves the field alone.
    if (const TomlValue* tokens = tomlTopLevelValue(document, "max_completion_tokens"))
        assign(c.maxCompletionTokens, std::get_if<std::int64_t>(tokens));
    if (const TomlValue* stream = tomlTopLevelValue(document, "stream_tool_calls"))
        assign(c.streamToolCalls, std::get_if<bool>(stream));

    assign(c.enabledPlugins, tomlGet<TomlStringList>(tomlTable(document, "plugins"), "enabled"));
    assign(c.subagentsEnabled, tomlGet<bool>(tomlTable(document, "subagents"), "enabled"));
    assign(c.codebaseIndexing, tomlGet<bool>(tomlTable(document, "features"), "codebase_indexing"));

    // First pass, servers only. Table names arrive with their full dotted path, so
    // "mcp_servers.github" is stored under "github", while "mcp_servers.github.env" is left for
    // the second pass.
    for (const auto& [name, entry] : document) {
        const auto* table = std::get_if<TomlTable>(&entry);
        if (!table || !name.starts_with(serverPrefix))
            continue;
        std::string rest = name.substr(serverPrefix.size());
        if (!envTableServer(rest))
            c.mcpServers[rest] = serverFromTable(rest, *table);
    }
    // A pass of its own because an environment table attaches only to a server already in the map;
    // in a single loop the result would depend on which of the two came first. An environment
    // without a server is ignored.
    for (const auto& [name, entry] : document) {
        const auto* table = std::get_if<TomlTable>(&entry);
        if (!table || !name.starts_with(serverPrefix))
            continue;
        auto server = envTableServer(name.substr(serverPrefix.size()));
        if (!server)
            continue;
        auto found = c.mcpServers.find(*server);
        if (found == c.mcpServers.end())
            continue;
        // Replaces the server's whole environment, including one given by an env key in its own
        // table; nothing is merged. When allStrings refuses the table, the earlier environment
        // stays.
        if (auto env = allStrings(*table))
            found->second.env = std::move(*env);
    }
    return c;
}

} // namespace kestrune
