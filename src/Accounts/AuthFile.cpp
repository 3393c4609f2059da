/*
 * Reads, merges and prunes the session entries of auth.json. Every operation starts from
 * readAuthFile, whose state decides how a bad file is met: saving refuses it, loading finds no
 * session, and removal throws for broken JSON but passes over an unreadable file. Changes are made
 * to a parsed copy and written back whole, so entries not touched survive. Nothing is cached or
 * locked here, so callers must order their own writes.
 */
#include "Accounts/AuthFile.hpp"

#include "Accounts/JwtClaims.hpp"
#include "Model/Records/JsonFields.hpp"
#include "Support/Files.hpp"

#include <system_error>

namespace kestrune {

namespace {

// Missing and unreadable are kept apart because saving may create a missing file but must not
// replace an unreadable one.
enum class FileState { missing, unreadable, unparsable, parsed };

struct FileContent {
    FileState state = FileState::missing;
    Json value;
};

FileContent readAuthFile(const fs::path& path) {
    std::optional<std::string> text;
    try {
        text = readFileIfExists(path);
    } catch (const std::system_error&) {
        return {FileState::unreadable, {}};
    }
    if (!text)
        return {FileState::missing, {}};
    auto parsed = parseJson(*text);
    if (!parsed)
        return {FileState::unparsable, {}};
    return {FileState::parsed, std::move(*parsed)};
}

// A rewrite after a removal keeps the permissions the file already had (the atomic writer's
// default for a file it replaces).
void rewriteOrDelete(const fs::path& path, const Json& object) {
    // Failure to delete is ignored, so the caller is not told of a file left behind.
    if (object.empty()) {
        std::error_code ignored;
        fs::remove(path, ignored);
        return;
    }
    writeFileAtomically(path, encodeJsonPretty(object));
}

// The file as the removers see it: nothing to do (absent) when it is missing, unreadable or not
// an object.
std::optional<Json> readForRemoval(const fs::path& path) {
    auto content = readAuthFile(path);
    if (content.state == FileState::unparsable)
        throw AuthFileError("The file \"auth.json\" is not valid JSON.");
    // Valid JSON that is not an object, such as a list, has no entries to remove and is left as it
    // is.
    if (content.state != FileState::parsed || !content.value.is_object())
        return std::nullopt;
    return content.value;
}

// An entry a browser sign-in wrote, whichever program wrote it.
bool isBrowserSessionEntry(const Json& value) {
    if (!value.is_object())
        return false;
    if (jsonString(value, "auth_mode") == "oidc")
        return true;
    // Entries without the "oidc" mode are known by their shape: a refresh token, or a key beside
    // an email. An entry with a key alone is not taken for a session and survives the sweep.
    return value.contains("refresh_token") || (value.contains("key") && value.contains("email"));
}

} // namespace

AuthFile::AuthFile(fs::path path, std::string issuer, std::string clientId)
    : path_(std::move(path)), issuer_(std::move(issuer)), clientId_(std::move(clientId)) {}

void AuthFile::persistSession(const OAuthBrowserLogin::Session& session) const {
    auto content = readAuthFile(path_);
    // Replacing a file we cannot read would silently drop the entries of other programs.
    if (content.state == FileState::unreadable)
        throw OAuthBrowserLogin::LoginError::persistFailed(
            "\"auth.json\" cannot be read and was left unchanged");
    if (content.state == FileState::unparsable)
        throw OAuthBrowserLogin::LoginError::persistFailed(
            "\"auth.json\" is not valid JSON and was left unchanged");
    // A missing file, or JSON that is not an object, starts a new object.
    Json file =
        content.state == FileState::parsed && content.value.is_object() ? content.value : Json::object();

    // Built from nothing rather than merged into the old entry, so a field the new session lacks,
    // such as an email, does not linger from the last one.
    Json entry = Json::object();
    entry["key"] = session.accessToken;
    entry["auth_mode"] = "oidc";
    entry["create_time"] = formatIsoDate(session.createTime);
    entry["oidc_issuer"] = issuer_;
    entry["oidc_client_id"] = clientId_;
    entry["principal_type"] = "User";
    putIfPresent(entry, "refresh_token", session.refreshToken);
    putIfPresent(entry, "email", session.email);
    putIfPresent(entry, "user_id", session.userId);
    putIfPresent(entry, "principal_id", session.userId);
    putIfPresent(entry, "first_name", session.firstName);
    if (session.expiresAt)
        entry["expires_at"] = formatIsoDate(*session.expiresAt);
    file[builtInKey()] = std::move(entry);

    writeFileAtomically(path_, encodeJsonPretty(file), fs::perms::owner_read | fs::perms::owner_write);
}

std::optional<AuthCredentials> AuthFile::loadBrowserSession() const {
    auto content = readAuthFile(path_);
    if (content.state != FileState::parsed || !content.value.is_object())
        return std::nullopt;
    const Json& file = content.value;

    // Points into content, which must therefore stay alive and unchanged until the fields are
    // copied out.
    const Json* chosen = nullptr;
    auto usable = [](const Json& value) { return value.is_object() && !jsonString(value, "key").empty(); };
    // An entry under this program's name settles the matter even when unusable: with an empty
    // "key" there, the result is none, although another entry may have a good one.
    if (auto builtIn = file.find(builtInKey()); builtIn != file.end()) {
        if (usable(*builtIn))
            chosen = &*builtIn;
    } else {
        for (const auto& [name, value] : file.items()) {
            if (usable(value)) {
                chosen = &value;
                break;
            }
        }
    }
    if (!chosen)
        return std::nullopt;
    const Json& entry = *chosen;

    AuthCredentials credentials;
    credentials.source = AuthCredentials::Source::session;
    credentials.accessToken = jsonString(entry, "key");
    credentials.refreshToken = jsonOptionalString(entry, "refresh_token");
    credentials.email = jsonOptionalString(entry, "email");
    credentials.userId = jsonOptionalString(entry, "user_id");
    // The entry's own issuer and client win, since a borrowed entry may come from another sign-in;
    // this program's values only fill gaps.
    credentials.oidcIssuer = jsonOptionalString(entry, "oidc_issuer").value_or(issuer_);
    credentials.oidcClientId = jsonOptionalString(entry, "oidc_client_id").value_or(clientId_);
    credentials.principalType = jsonOptionalString(entry, "principal_type").value_or("User");
    credentials.principalId = jsonOptionalString(entry, "principal_id");
    if (!credentials.principalId)
        credentials.principalId = credentials.userId;
    if (auto expiry = jsonOptionalString(entry, "expires_at"))
        credentials.expiresAt = parseIsoDate(*expiry);
    // Without a usable recorded date, the token's own expiry stands in.
    if (!credentials.expiresAt)
        credentials.expiresAt = jwtExpiry(credentials.accessToken);
    return credentials;
}

void AuthFile::removeEntry(const std::string& key) const {
    auto file = readForRemoval(path_);
    if (!file)
        return;
    // Erasing an absent name does nothing, but the file is still rewritten, or deleted if it holds
    // no entries.
    file->erase(key);
    rewriteOrDelete(path_, *file);
}

void AuthFile::removeBrowserSessionEntries() const {
    auto file = readForRemoval(path_);
    if (!file)
        return;
    // Names are gathered first because erasing during the loop would upset the iteration.
    std::vector<std::string> sessions;
    for (const auto& [name, value] : file->items()) {
        if (isBrowserSessionEntry(value))
            sessions.push_back(name);
    }
    // With no session found the file is not rewritten. An object that was already empty goes on,
    // so that its file is deleted.
    if (sessions.empty() && !file->empty())
        return;
    for (const auto& name : sessions)
        file->erase(name);
    rewriteOrDelete(path_, *file);
}

} // namespace kestrune
