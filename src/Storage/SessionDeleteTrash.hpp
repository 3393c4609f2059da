#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Records/DashboardRow.hpp"
#include "Support/Dates.hpp"
#include "Support/Json.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace kestrune {

// What the session list showed of a deleted session, so an undo can bring its row back at once.
struct DeletedSessionRecord {
    std::string id;
    std::string cwd;
    std::string title;
    std::string modelId;
    bool pinned = false;
    bool archived = false;
    Date updatedAt{};
    std::string activityLine;
    std::int64_t contextTokensUsed = 0;

    DeletedSessionRecord() = default;
    // Everything but the row's state.
    explicit DeletedSessionRecord(const DashboardRow& row);
    // The row back, with state inactive.
    DashboardRow dashboardRow() const;

    // All nine keys required; unknown keys ignored. Throws DecodeError.
    static DeletedSessionRecord fromJson(const Json& json);
    bool operator==(const DeletedSessionRecord&) const = default;
};

Json toJson(const DeletedSessionRecord& record);

// The description of one delete action, written as the group's meta.json.
struct SessionDeleteGroup {
    std::string id;
    std::vector<DeletedSessionRecord> records;
};

Json toJson(const SessionDeleteGroup& group);

// The run-long trash of deleted sessions: `DeletedSessions/<group id>/<session id>/` in the
// application-support folder, one group per delete action. Group ids are lower-case UUIDs; an id of any
// other form is refused before it becomes part of a path, so no caller can point a removal elsewhere.
namespace SessionDeleteTrash {

// A rename that reports its failure instead of throwing; replaceable so a cross-file-system move can be
// exercised.
using RenameFunction =
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;

std::filesystem::path trashFolder(const ZoriPaths& paths);
// Throw std::invalid_argument for a group id that is not a lower-case UUID or a session name that is
// not a valid session id.
std::filesystem::path groupURL(const ZoriPaths& paths, const std::string& groupId);
std::filesystem::path itemURL(const ZoriPaths& paths, const std::string& groupId, const std::string& name);

// Removes and recreates the trash folder; never throws.
void emptyTrash(const ZoriPaths& paths);
// Creates the agent-home folders and a new group folder; returns the group id. Throws.
std::string makeGroupFolder(const ZoriPaths& paths);
// Replaces the destination, creating its parent; when the rename fails (another file system), moves by
// copying instead (StagedMove: the source leaves the listing in one rename first, and a crash part-way is
// finished at the next start). A copy that fails leaves nothing at the destination and the source in
// place. Refuses (before touching anything) a destination that is the source or lies inside it, or the
// reverse. Throws the first failure of the steps it takes.
void moveItem(const std::filesystem::path& source, const std::filesystem::path& destination);
void moveItem(const std::filesystem::path& source, const std::filesystem::path& destination,
              const RenameFunction& rename);
// Writes `<group>/meta.json` atomically; the group folder must exist. Throws.
void writeGroupMeta(const ZoriPaths& paths, const std::string& groupId,
                    const std::vector<DeletedSessionRecord>& records);
// Removes a group with everything in it; never throws.
void removeGroup(const ZoriPaths& paths, const std::string& groupId);

} // namespace SessionDeleteTrash

} // namespace kestrune
