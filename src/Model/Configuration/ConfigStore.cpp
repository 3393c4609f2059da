/*
 * Keeps the configuration in memory and in step with config.toml. A reload builds a fresh
 * configuration from defaults, file and environment, then swaps it in whole; a setter changes one
 * field and rewrites one line of the file. The operation lock orders reloads and setters, the
 * state lock guards the in-memory copies, and the file lock covers the rewrite of the text. Where
 * the operation lock is needed it is taken first, and the file is read and written with the state
 * lock free, so config() does not wait for the disk.
 */
#include "Model/Configuration/ConfigStore.hpp"
#include "Model/Configuration/UserFiles.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Files.hpp"
#include "Support/Log.hpp"
#include "Support/Text.hpp"

#include <cstdlib>

namespace kestrune {

namespace {

constexpr const char* baseURLVariable = "ZORI_CLI_CHAT_PROXY_BASE_URL";

// Every read-modify-write of config.toml in the process goes through this lock, so two writers
// never lose each other's line.
std::optional<std::string> environmentBaseURL() {
    return environmentValue(baseURLVariable);
}

} // namespace

// Members are initialised in the order the class declares them, and that order matters: catalog_
// is built from paths_, and config_ from catalog_. The file is not read until reload.
ConfigStore::ConfigStore(std::shared_ptr<ProviderChoiceSeed> providerSeed, ZoriPaths paths)
    : providerSeed_(std::move(providerSeed)), paths_(std::move(paths)), catalog_(paths_),
      config_(ZoriConfig::defaults(catalog_)) {}

ZoriConfig ConfigStore::config() const {
    std::lock_guard lock(stateMutex_);
    return config_;
}

std::vector<std::string> ConfigStore::unreadLines() const {
    std::lock_guard lock(stateMutex_);
    return unreadLines_;
}

void ConfigStore::reload() {
    // Declared outside the block so that the provider seed is used only after both locks are
    // released.
    std::optional<ConfiguredProvider> provider;
    {
        std::lock_guard operation(operationMutex_);
        // Starts from the defaults and not from config_, so a key removed from the file goes back
        // to its default on the next reload.
        ZoriConfig c = ZoriConfig::defaults(catalog_);
        std::optional<std::string> text = readConfigText(paths_);
        std::vector<std::string> unread;
        if (text) {
            std::vector<TomlProblem> problems;
            TomlDocument document = parseToml(*text, &problems);
            for (const TomlProblem& problem : problems) {
                unread.push_back(paths_.configFile().string() + " line " + std::to_string(problem.line) +
                                 ": " + problem.what);
                logError(unread.back() + "; nothing on it is used", "config");
            }
            c = configFromToml(document, std::move(c), catalog_);
            // The environment wins; otherwise the base that setBaseURL saved.
            if (auto fromEnvironment = environmentBaseURL()) {
                c.baseURL = *fromEnvironment;
            } else if (const auto* saved = tomlGet<std::string>(tomlTable(document, "endpoints"),
                                                                "cli_chat_proxy_base_url")) {
                if (std::string base = trimmed(*saved); !base.empty())
                    c.baseURL = base;
            }
            // The cached catalogue may be another server's: an own server gets the model as named.
            if (const auto* model = tomlGet<std::string>(tomlTable(document, "models"), "default");
                model && isOwnModelServer(c.baseURL)) {
                // configFromToml has already put an id resolved by the catalogue here. For an own
                // server the trimmed word from the file replaces it, and the flag keeps the next
                // step from replacing it again. This needs the final base, so it comes after the
                // environment and the saved endpoint.
                if (std::string id = trimmed(*model); !id.empty()) {
                    c.defaultModel = std::move(id);
                    c.defaultModelNamed = true;
                }
            }
            if (isOwnModelServer(c.baseURL) && !c.defaultModelNamed)
                c.defaultModel = unrankedDefault(c.baseURL);
            if (const auto* word = tomlGet<std::string>(tomlTable(document, "inference"), "provider"))
                provider = configuredProvider(*word);
        } else if (auto fromEnvironment = environmentBaseURL()) {
            // No file: a server of one's own may be named by the variable alone.
            c.baseURL = *fromEnvironment;
            if (isOwnModelServer(c.baseURL))
                c.defaultModel = unrankedDefault(c.baseURL);
        }
        // Taken just for the two assignments, once all reading and parsing is done.
        std::lock_guard state(stateMutex_);
        config_ = std::move(c);
        unreadLines_ = std::move(unread);
    }
    // The word in the file is only a first seed: a choice already stored wins over it.
    if (provider && providerSeed_ && !providerSeed_->hasStoredChoice())
        providerSeed_->store(*provider);
}

template <class T>
void ConfigStore::changeSetting(T ZoriConfig::*field, const T& value, const std::string& table,
                                const std::string& key, const std::string& word) {
    // Held until the line is written, so that of two setters the one that changed the memory last
    // also writes last.
    std::lock_guard operation(operationMutex_);
    {
        std::lock_guard state(stateMutex_);
        // An equal value never reaches the file: setting the base URL that the environment already
        // supplied writes no line.
        if (config_.*field == value)
            return;
        config_.*field = value;
    }
    writeTOMLValue(table, key, word);
}

void ConfigStore::setDefaultModel(const std::string& id) {
    if (!id.empty())
        changeSetting(&ZoriConfig::defaultModel, id, "models", "default", id);
}

void ConfigStore::followCatalogDefault() {
    std::lock_guard operation(operationMutex_);
    // The file is asked because config_.defaultModel does not tell a default the user named from
    // one taken from the catalogue. A file that cannot be read counts as naming none.
    if (std::optional<std::string> named = readTOMLString("default", "models");
        named && !trimmed(*named).empty())
        return;
    std::string id;
    if (const std::string base = config().baseURL; isOwnModelServer(base)) {
        id = unrankedDefault(base);
    } else {
        id = catalog_.defaultModelId();
    }
    // Locked only now because config() above takes the same lock, which is not recursive.
    std::lock_guard state(stateMutex_);
    config_.defaultModel = std::move(id);
}

std::string ConfigStore::unrankedDefault(const std::string& base) const {
    // No known list and an empty list end alike in an empty id; one listed model is taken, two or
    // more are not.
    const std::optional<std::vector<std::string>> listed = catalog_.listedAt(base);
    // Of several none is ranked for the user: there is no model until they pick one.
    return listed && listed->size() == 1 ? listed->front() : std::string();
}

void ConfigStore::setBaseURL(const std::string& url) {
    if (std::string base = trimmed(url); !base.empty())
        changeSetting(&ZoriConfig::baseURL, base, "endpoints", "cli_chat_proxy_base_url", base);
}

void ConfigStore::setPermissionMode(PermissionMode mode) {
    changeSetting(&ZoriConfig::permissionMode, mode, "ui", "permission_mode",
                  std::string(permissionModeWord(mode)));
}

std::string_view ConfigStore::permissionModeWord(PermissionMode mode) {
    switch (mode) {
    case PermissionMode::ask:
        return "ask";
    case PermissionMode::alwaysApprove:
        return "always-approve";
    case PermissionMode::auto_:
        return "auto";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "ask";
}

void ConfigStore::writeTOMLValue(const std::string& table, const std::string& key, const std::string& value) {
    std::lock_guard lock(fileMutex_);
    std::string current;
    try {
        // A missing file counts as empty text, so the first setting starts from nothing.
        current = readFileIfExists(paths_.configFile()).value_or("");
    } catch (const std::exception&) {
        return; // a file that exists but cannot be read is never replaced by a one-line file
    }
    std::optional<std::string> updated = tomlTextSettingValue(current, table, key, value);
    if (!updated)
        return;
    try {
        rewriteUserFile(paths_.configFile(), *updated);
    } catch (const std::exception&) {
        // The previous file stays as it was; the caller's in-memory value still changed.
    }
}

std::optional<std::string> ConfigStore::readConfigText(const ZoriPaths& paths) {
    try {
        return readFileIfExists(paths.configFile());
    } catch (const std::exception&) {
        // Callers cannot tell this from a missing file, so reload then falls back to the defaults
        // and the environment.
        return std::nullopt;
    }
}

std::optional<std::string> ConfigStore::readTOMLString(const std::string& key,
                                                       const std::string& table) const {
    std::optional<std::string> text = readConfigText(paths_);
    if (!text)
        return std::nullopt;
    return tomlStringInText(*text, key, table);
}

} // namespace kestrune
