#pragma once

#include "Support/Files.hpp"
#include "Support/Json.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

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

// One JSON file, $XDG_CONFIG_HOME/Kestrune/defaults.json. Read once; a change is kept in memory at
// once and written through atomically by the store's own writer thread, the newest values winning,
// so a caller on the GUI thread never waits on the disk. Destruction writes what is pending. An
// unreadable file is kept aside, never silently replaced.
class FileDefaults : public Defaults {
  public:
    explicit FileDefaults(fs::path file);
    static fs::path standardLocation();

    std::optional<Json> value(const std::string& key) const override;
    void set(const std::string& key, Json value) override;
    void remove(const std::string& key) override;
    // Returns once every change made so far is on disk (or its write has failed and been logged).
    void flush();

  private:
    void changed();
    void writeChanges(std::stop_token stop);

    fs::path file_;
    mutable std::mutex mutex_;
    Json values_ = Json::object();
    bool writable_ = true;
    std::uint64_t version_ = 0;
    std::uint64_t writtenVersion_ = 0;
    std::condition_variable_any wake_;
    std::condition_variable_any written_;
    std::jthread writer_; // last: started once everything above exists
};

} // namespace kestrune
