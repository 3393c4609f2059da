#pragma once

#include "Model/Configuration/ZoriPaths.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// Where a session's project and session grants are filed: its id and its workspace folder.
struct GrantScope {
    std::string sessionId;
    std::filesystem::path workspace;

    bool operator==(const GrantScope&) const = default;
};

// One lasting answer as the user may review and withdraw it.
struct StoredGrant {
    enum class Reach {
        // "Always allow all tools": the global flag.
        allTools,
        // A key of the global file: every session and project.
        everywhere,
        project,
        session,
    };
    Reach reach = Reach::allTools;
    // A tool name, or for a shell command the name, "::" and the command; empty for allTools.
    std::string key;
    // The workspace a project or session grant is filed under (its project key when that cannot be read
    // back as a path); empty otherwise.
    std::string workspace;
    // The session of a session grant.
    std::string sessionId;
    // The project or session file that holds it.
    std::filesystem::path file;

    bool operator==(const StoredGrant&) const = default;
};

// The user's lasting permission answers, as small compact JSON files (sorted keys, key arrays sorted)
// under the agent home: permissions/global.json ({"alwaysAllowAll":…,"keys":[…]}),
// permissions/projects/<project key>.json and sessions/<project key>/<session id>/permission_grants.json
// (both {"keys":[…]}). Every call reads the files anew. Nothing here reports a failure: an unreadable
// file grants nothing and a failed write is dropped. Read-add-write cycles are serialised, so two
// sessions adding keys to one file at once both keep theirs.
class PermissionGrantStore {
  public:
    struct Global {
        bool alwaysAllowAll = false;
        std::set<std::string> keys;
    };

    explicit PermissionGrantStore(ZoriPaths paths);

    const ZoriPaths& paths() const { return paths_; }

    std::filesystem::path globalFileURL() const;
    std::filesystem::path projectFileURL(const std::filesystem::path& workspace) const;
    // nullopt for a session id that cannot name a session folder.
    std::optional<std::filesystem::path> sessionFileURL(const GrantScope& scope) const;

    Global loadGlobal() const;
    bool loadGlobalAlwaysAllowAll() const;
    std::set<std::string> loadKeys(const std::filesystem::path& file) const;

    // The global flag, then the global keys, then (with a scope) the project's and the session's keys.
    bool isGranted(const std::string& key, const std::optional<GrantScope>& scope) const;

    // Each rewrites its file only when the key is new to it.
    void addSessionKey(const GrantScope& scope, const std::string& key);
    void addProjectKey(const std::filesystem::path& workspace, const std::string& key);
    void addGlobalKey(const std::string& key);
    // Rewrites the global file with the flag and the keys it holds.
    void setGlobalAlwaysAllowAll(bool flag);

    // Every stored grant: the flag when set, the global keys, then each project's and each session's,
    // each file's keys in order.
    std::vector<StoredGrant> listGrants() const;
    // Takes the grant out of its file (the flag is cleared, the keys kept). Gates drop what they
    // remembered of earlier answers (`revocations` moves on), so the next call is judged afresh.
    void removeGrant(const StoredGrant& grant);
    std::uint64_t revocations() const { return revocations_.load(); }

    void saveGlobal(const Global& global) const;
    void saveKeyList(const std::filesystem::path& file, const std::set<std::string>& keys) const;

  private:
    void addKey(const std::filesystem::path& file, const std::string& key);

    const ZoriPaths paths_;
    // Held across one file's read-add-write cycle; it guards the files.
    std::mutex fileMutex_;
    std::atomic<std::uint64_t> revocations_{0};
};

} // namespace kestrune
