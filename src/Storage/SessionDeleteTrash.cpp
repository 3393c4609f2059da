/*
 * Moves session folders into and out of a trash folder, where each delete action has a group
 * folder with a JSON description of its sessions. makeGroupFolder comes first, since
 * writeGroupMeta refuses a group whose folder is missing; moveItem then works in either direction
 * between a session's place and its itemURL. Group ids are checked before they become part of a
 * path. The functions share no state but the file system and take no lock, so callers have to keep
 * moves of the same folder apart.
 */
#include "Storage/SessionDeleteTrash.hpp"

#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Records/JsonFields.hpp"
#include "Storage/StagedMove.hpp"
#include "Support/Files.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>
#include <stdexcept>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

bool isLowercaseUuid(const std::string& text) {
    return isUuid(text) &&
           std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Removing the destination first would destroy the source when the two overlap.
void refuseOverlappingMove(const fs::path& source, const fs::path& destination) {
    // weakly_canonical resolves links in the part that exists and accepts a destination not made
    // yet. Moving a/b onto a is refused, for instance, because clearing a would delete b with it.
    fs::path from = fs::weakly_canonical(source);
    fs::path to = fs::weakly_canonical(destination);
    if (StagedMove::isWithin(to, from) || StagedMove::isWithin(from, to))
        throw fs::filesystem_error("Cannot move a folder onto itself or into itself", source, destination,
                                   std::make_error_code(std::errc::invalid_argument));
}

} // namespace

DeletedSessionRecord::DeletedSessionRecord(const DashboardRow& row)
    : id(row.id), cwd(row.cwd), title(row.title), modelId(row.modelId), pinned(row.pinned),
      archived(row.archived), updatedAt(row.updatedAt), activityLine(row.activityLine),
      contextTokensUsed(row.contextTokensUsed) {}

// Fields of the row that the record does not hold keep their defaults.
DashboardRow DeletedSessionRecord::dashboardRow() const {
    DashboardRow row;
    row.id = id;
    row.title = title;
    row.cwd = cwd;
    row.state = AgentRuntimeState::inactive;
    row.activityLine = activityLine;
    row.modelId = modelId;
    row.pinned = pinned;
    row.archived = archived;
    row.updatedAt = updatedAt;
    row.contextTokensUsed = contextTokensUsed;
    return row;
}

// The first key that is missing or of the wrong type throws, so a half-filled record is not
// returned.
DeletedSessionRecord DeletedSessionRecord::fromJson(const Json& json) {
    requireObject(json, "DeletedSessionRecord");
    DeletedSessionRecord record;
    record.id = requiredString(json, "id");
    record.cwd = requiredString(json, "cwd");
    record.title = requiredString(json, "title");
    record.modelId = requiredString(json, "modelId");
    record.pinned = requiredBool(json, "pinned");
    record.archived = requiredBool(json, "archived");
    record.updatedAt = requiredDate(json, "updatedAt");
    record.activityLine = requiredString(json, "activityLine");
    record.contextTokensUsed = requiredInt(json, "contextTokensUsed");
    return record;
}

// The key names have to match those fromJson requires, or stored groups can no longer be read.
Json toJson(const DeletedSessionRecord& record) {
    return Json{{"id", record.id},
                {"cwd", record.cwd},
                {"title", record.title},
                {"modelId", record.modelId},
                {"pinned", record.pinned},
                {"archived", record.archived},
                {"updatedAt", dateToJson(record.updatedAt)},
                {"activityLine", record.activityLine},
                {"contextTokensUsed", record.contextTokensUsed}};
}

Json toJson(const SessionDeleteGroup& group) {
    // An explicit array, so that a group without records is written as [].
    Json records = Json::array();
    for (const auto& record : group.records)
        records.push_back(toJson(record));
    return Json{{"id", group.id}, {"records", records}};
}

namespace SessionDeleteTrash {

fs::path trashFolder(const ZoriPaths& paths) {
    return paths.deletedSessionsDirectory();
}

// Builds the path without looking at the disk; the group may not exist.
fs::path groupURL(const ZoriPaths& paths, const std::string& groupId) {
    if (!isLowercaseUuid(groupId))
        throw std::invalid_argument("Invalid trash group id: " + groupId);
    return trashFolder(paths) / groupId;
}

fs::path itemURL(const ZoriPaths& paths, const std::string& groupId, const std::string& name) {
    if (!ZoriPaths::isValidSessionId(name))
        throw InvalidSessionIdError("Invalid session id: " + name);
    return groupURL(paths, groupId) / name;
}

void emptyTrash(const ZoriPaths& paths) {
    // A failed removal does not stop the folder from being made again; what could not be removed
    // then stays in it.
    std::error_code ignored;
    fs::remove_all(trashFolder(paths), ignored);
    fs::create_directories(trashFolder(paths), ignored);
}

std::string makeGroupFolder(const ZoriPaths& paths) {
    paths.ensureDirectories();
    std::string groupId = makeLowercaseUuid();
    // Going through groupURL proves that the new id has the form later calls accept.
    fs::create_directories(groupURL(paths, groupId));
    return groupId;
}

void moveItem(const fs::path& source, const fs::path& destination) {
    moveItem(source, destination, [](const fs::path& from, const fs::path& to) {
        std::error_code error;
        fs::rename(from, to, error);
        return error;
    });
}

void moveItem(const fs::path& source, const fs::path& destination, const RenameFunction& rename) {
    refuseOverlappingMove(source, destination);
    // symlink_status looks at the link itself, so a link with a missing target is cleared too;
    // remove_all then takes the link and not its target.
    if (fs::exists(fs::symlink_status(destination)))
        fs::remove_all(destination);
    fs::create_directories(destination.parent_path());
    // An empty error code means the rename worked. Whatever the error is, the move goes on by
    // copying.
    if (!rename(source, destination))
        return;
    // Renames cannot cross file systems; a copy can, staged so that a crash never leaves a half-removed
    // source in the listing.
    StagedMove::moveByCopying(source, destination);
}

void writeGroupMeta(const ZoriPaths& paths, const std::string& groupId,
                    const std::vector<DeletedSessionRecord>& records) {
    fs::path folder = groupURL(paths, groupId);
    // A group already removed is reported instead of being made again by a late write.
    if (!fs::is_directory(folder))
        throw fs::filesystem_error("Trash group folder is missing", folder,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    writeFileAtomically(folder / "meta.json", encodeJsonPretty(toJson(SessionDeleteGroup{groupId, records})));
}

void removeGroup(const ZoriPaths& paths, const std::string& groupId) {
    // Returns quietly where groupURL would throw. The check has to come before remove_all, which
    // an id such as ".." would lead out of the trash folder.
    if (!isLowercaseUuid(groupId))
        return;
    std::error_code ignored;
    fs::remove_all(trashFolder(paths) / groupId, ignored);
}

} // namespace SessionDeleteTrash

} // namespace kestrune
