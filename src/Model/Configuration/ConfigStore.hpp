#pragma once

#include "Model/Catalog/ModelCatalog.hpp"
#include "Model/Configuration/ProviderChoiceSeed.hpp"
#include "Model/Configuration/Toml.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Configuration/ZoriPaths.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Owns the current configuration: the built-in defaults until the first reload, then what
// config.toml and the environment say. Setters write single key lines back to config.toml.
class ConfigStore {
  public:
    explicit ConfigStore(std::shared_ptr<ProviderChoiceSeed> providerSeed = nullptr,
                         ZoriPaths paths = ZoriPaths::fromEnvironment());

    ZoriConfig config() const;
    ZoriConfig snapshot() const { return config(); }

    void reload();
    // The lines of config.toml the last reload could not read, each as "<file> line <n>: <why>";
    // nothing of them was used.
    std::vector<std::string> unreadLines() const;
    // The user's choice of default model (the settings picker): set and written to config.toml.
    void setDefaultModel(const std::string& id);
    // While config.toml names no [models] default, the in-memory default becomes the catalogue's
    // default (it moves as the catalogue learns newer models). Writes nothing: a default in the file
    // is always one the user chose. A server of one's own is not ranked for the user: its only model is
    // taken; of several, or while it lists none, there is no model until the user names one.
    void followCatalogDefault();
    void setBaseURL(const std::string& url);
    void setPermissionMode(PermissionMode mode);

    // Single-line access to config.toml; neither reports a failure. The writer leaves the file
    // alone when it exists but cannot be read, or when the value holds a line break; otherwise it
    // writes where a symbolic link points and keeps the file's permissions.
    void writeTOMLValue(const std::string& table, const std::string& key, const std::string& value);
    std::optional<std::string> readTOMLString(const std::string& key, const std::string& table) const;
    // config.toml's text; nullopt when it is missing or cannot be read.
    static std::optional<std::string> readConfigText(const ZoriPaths& paths);

    // The word [ui] permission_mode stores: "ask", "always-approve" or "auto".
    static std::string_view permissionModeWord(PermissionMode mode);

    // The configuration a parsed config.toml gives on top of `base` (the environment and the
    // provider choice aside).
    static ZoriConfig configFromToml(const TomlDocument& document, ZoriConfig base,
                                     const ModelCatalog& catalog);
    // The provider an [inference] provider word names, if any.
    static std::optional<ConfiguredProvider> configuredProvider(std::string_view word);

  private:
    // The default of a server of one's own whose config.toml names none: the only model of the list it
    // gave, else none (empty), never the service's.
    std::string unrankedDefault(const std::string& base) const;
    // Sets one field and writes its line, unless the field already holds the value.
    template <class T>
    void changeSetting(T ZoriConfig::*field, const T& value, const std::string& table, const std::string& key,
                       const std::string& word);

    std::shared_ptr<ProviderChoiceSeed> providerSeed_;
    const ZoriPaths paths_;
    const ModelCatalog catalog_;
    // Serialises the read-modify-write of config.toml's lines.
    std::mutex fileMutex_;
    // Held for a whole reload or setter, so changes reach the file in the order they were made.
    std::mutex operationMutex_;
    mutable std::mutex stateMutex_;
    ZoriConfig config_;
    std::vector<std::string> unreadLines_;
};

} // namespace kestrune
