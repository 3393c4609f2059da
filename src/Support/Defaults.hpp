#pragma once

#include "Support/Files.hpp"
#include "Support/Json.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrune {

// User defaults: a small key/value store shared by core and app ("kestrune.demoMode", ...).
class Defaults {
  public:
    virtual ~Defaults() = default;
    virtual std::optional<Json> value(const std::string& key) const = 0;
    // Throws JsonEncodeError, storing nothing, for a value holding NaN or infinity: kept, it
    // would make every later write of the store fail.
    virtual void set(const std::string& key, Json value) = 0;
    virtual void remove(const std::string& key) = 0;

    bool boolValue(const std::string& key, bool fallback = false) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    bool contains(const std::string& key) const { return value(key).has_value(); }
};

// Kept in memory only (tests).
class MemoryDefaults : public Defaults {
  public:
    std::optional<Json> value(const std::string& key) const override;
    void set(const std::string& key, Json value) override;
    void remove(const std::string& key) override;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Json> values_;
};

// One JSON file, $XDG_CONFIG_HOME/Kestrune/defaults.json. Read once; every change is
// written through atomically. An unreadable file is kept aside, never silently replaced.
class FileDefaults : public Defaults {
  public:
    explicit FileDefaults(fs::path file);
    static fs::path standardLocation();

    std::optional<Json> value(const std::string& key) const override;
    void set(const std::string& key, Json value) override;
    void remove(const std::string& key) override;

  private:
    void save();

    fs::path file_;
    mutable std::mutex mutex_;
    Json values_ = Json::object();
    bool writable_ = true;
};

} // namespace kestrune
