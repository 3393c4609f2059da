/*
 * Answers whether a permission key has already been granted, and records, lists and withdraws such
 * grants in JSON files at three levels: global, project and session. Reads go through readObject
 * and keysIn, which turn missing or malformed data into "no grants", so a damaged file can never
 * widen access. Each change takes fileMutex_, loads the current file, alters it in memory and
 * writes it back whole. The load and save helpers do not lock, so a new method that changes a file
 * must take the mutex around both.
 */
#include "Tools/Permissions/PermissionGrantStore.hpp"

#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "Support/RegularFile.hpp"
#include "Support/UrlEncoding.hpp"

#include <algorithm>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

std::optional<Json> readObject(const fs::path& file) {
    try {
        auto json = parseJson(readRegularFile(file));
        if (json && json->is_object())
            return json;
    } catch (const std::exception&) {
        // Missing or unreadable: no grants.
    }
    return std::nullopt;
}

// One element that is not a string rejects the whole array: ["a", 1] gives nullopt, not {"a"}. An
// empty array is valid and gives an empty set, which loadGlobal treats differently from nullopt.
std::optional<std::set<std::string>> keysIn(const Json& object) {
    const Json* keys = jsonFind(object, "keys");
    if (!keys || !keys->is_array())
        return std::nullopt;
    std::set<std::string> set;
    for (const auto& key : *keys) {
        if (!key.is_string())
            return std::nullopt;
        set.insert(key.get<std::string>());
    }
    return set;
}

void writeQuietly(const fs::path& file, const Json& object) {
    try {
        writeFileAtomically(file, encodeJsonLine(object));
    } catch (const std::exception&) {
        // A grant that cannot be kept only means the user is asked again later.
    }
}

// The workspace a project key was made from; the key itself when it was shortened with a hash.
std::string workspaceOfProjectKey(const std::string& key) {
    // For example "%2Fhome%2Fa" becomes "/home/a", while a key whose decoded form does not start
    // with "/" comes back as it was.
    auto path = percentDecode(key);
    return path && path->starts_with('/') ? *path : key;
}

// A folder that cannot be opened gives an empty list, and an error midway ends the walk with what
// was found so far.
std::vector<fs::path> entriesIn(const fs::path& folder, bool directories) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from `error`, so an entry whose kind cannot be read is skipped without
        // stopping the loop.
        std::error_code kindError;
        if (directories ? it->is_directory(kindError) : it->is_regular_file(kindError))
            entries.push_back(it->path());
    }
    // Directory iteration has no fixed order; sorting keeps listGrants stable between calls.
    std::ranges::sort(entries);
    return entries;
}

} // namespace

PermissionGrantStore::PermissionGrantStore(ZoriPaths paths) : paths_(std::move(paths)) {}

fs::path PermissionGrantStore::globalFileURL() const {
    return paths_.home() / "permissions" / "global.json";
}

fs::path PermissionGrantStore::projectFileURL(const fs::path& workspace) const {
    return paths_.home() / "permissions" / "projects" / (ZoriPaths::projectKey(workspace.string()) + ".json");
}

std::optional<fs::path> PermissionGrantStore::sessionFileURL(const GrantScope& scope) const {
    // The id becomes a folder name in the path below, so it has to be checked before the path is
    // built.
    if (!ZoriPaths::isValidSessionId(scope.sessionId))
        return std::nullopt;
    return paths_.sessionDirectory(scope.workspace.string(), scope.sessionId) / "permission_grants.json";
}

PermissionGrantStore::Global PermissionGrantStore::loadGlobal() const {
    auto object = readObject(globalFileURL());
    if (!object)
        return {};
    const Json* flag = jsonFind(*object, "alwaysAllowAll");
    auto keys = keysIn(*object);
    // Both members must be well formed. A file with the flag true but no "keys" array counts as
    // flag off and no keys.
    if (!flag || !flag->is_boolean() || !keys)
        return {};
    return {flag->get<bool>(), std::move(*keys)};
}

bool PermissionGrantStore::loadGlobalAlwaysAllowAll() const {
    return loadGlobal().alwaysAllowAll;
}

std::set<std::string> PermissionGrantStore::loadKeys(const fs::path& file) const {
    auto object = readObject(file);
    return object ? keysIn(*object).value_or(std::set<std::string>{}) : std::set<std::string>{};
}

bool PermissionGrantStore::isGranted(const std::string& key, const std::optional<GrantScope>& scope) const {
    Global global = loadGlobal();
    if (global.alwaysAllowAll || global.keys.contains(key))
        return true;
    // Without a scope there is no project or session file to look in, so only the global file can
    // grant.
    if (!scope)
        return false;
    if (loadKeys(projectFileURL(scope->workspace)).contains(key))
        return true;
    auto sessionFile = sessionFileURL(*scope);
    return sessionFile && loadKeys(*sessionFile).contains(key);
}

void PermissionGrantStore::addSessionKey(const GrantScope& scope, const std::string& key) {
    if (auto file = sessionFileURL(scope))
        addKey(*file, key);
}

void PermissionGrantStore::addProjectKey(const fs::path& workspace, const std::string& key) {
    addKey(projectFileURL(workspace), key);
}

void PermissionGrantStore::addKey(const fs::path& file, const std::string& key) {
    // The mutex is not recursive, so callers must not already hold it.
    std::lock_guard lock(fileMutex_);
    auto keys = loadKeys(file);
    if (keys.insert(key).second)
        saveKeyList(file, keys);
}

void PermissionGrantStore::addGlobalKey(const std::string& key) {
    std::lock_guard lock(fileMutex_);
    Global global = loadGlobal();
    if (global.keys.insert(key).second)
        saveGlobal(global);
}

void PermissionGrantStore::setGlobalAlwaysAllowAll(bool flag) {
    std::lock_guard lock(fileMutex_);
    Global global = loadGlobal();
    // Only the flag changes; the keys just loaded are written back with it.
    global.alwaysAllowAll = flag;
    saveGlobal(global);
}

std::vector<StoredGrant> PermissionGrantStore::listGrants() const {
    std::vector<StoredGrant> grants;
    const Global global = loadGlobal();
    if (global.alwaysAllowAll)
        grants.push_back({StoredGrant::Reach::allTools, {}, {}, {}, globalFileURL()});
    for (const auto& key : global.keys)
        grants.push_back({StoredGrant::Reach::everywhere, key, {}, {}, globalFileURL()});
    for (const auto& file : entriesIn(paths_.home() / "permissions" / "projects", false)) {
        if (file.extension() != ".json")
            continue;
        // stem() drops only the last extension, leaving the project key that projectFileURL put
        // before ".json".
        const std::string workspace = workspaceOfProjectKey(file.stem().string());
        for (const auto& key : loadKeys(file))
            grants.push_back({StoredGrant::Reach::project, key, workspace, {}, file});
    }
    for (const auto& project : entriesIn(paths_.sessionsDirectory(), true)) {
        const std::string workspace = workspaceOfProjectKey(project.filename().string());
        for (const auto& session : entriesIn(project, true)) {
            const fs::path file = session / "permission_grants.json";
            // A session without a grant file yields an empty set and adds nothing to the list.
            for (const auto& key : loadKeys(file))
                grants.push_back(
                    {StoredGrant::Reach::session, key, workspace, session.filename().string(), file});
        }
    }
    return grants;
}

void PermissionGrantStore::removeGrant(const StoredGrant& grant) {
    {
        std::lock_guard lock(fileMutex_);
        // Both of these reaches live in the global file, so grant.file is not consulted for them.
        if (grant.reach == StoredGrant::Reach::allTools || grant.reach == StoredGrant::Reach::everywhere) {
            Global global = loadGlobal();
            if (grant.reach == StoredGrant::Reach::allTools)
                global.alwaysAllowAll = false;
            else
                global.keys.erase(grant.key);
            saveGlobal(global);
        } else if (auto keys = loadKeys(grant.file); keys.erase(grant.key)) {
            // Reached only when erase removed something; a grant that is already gone leaves its
            // file untouched.
            saveKeyList(grant.file, keys);
        }
    }
    // Counted after the write, so whoever sees the new number and reads again does not get the
    // file as it was before the removal. It moves on even if the key was not found.
    ++revocations_;
}

void PermissionGrantStore::saveGlobal(const Global& global) const {
    writeQuietly(globalFileURL(), Json{{"alwaysAllowAll", global.alwaysAllowAll}, {"keys", global.keys}});
}

void PermissionGrantStore::saveKeyList(const fs::path& file, const std::set<std::string>& keys) const {
    writeQuietly(file, Json{{"keys", keys}});
}

} // namespace kestrune
