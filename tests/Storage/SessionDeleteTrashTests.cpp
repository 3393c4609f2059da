/*
 * Exercises the trash that holds deleted sessions: group folders are made, filled by moves,
 * described by a meta.json and removed again. Tests that go through ZoriPaths first construct a
 * TempHome and then ask fromEnvironment() at each use, so the paths resolve inside that temporary
 * home. The move tests work on plain folders in a TempDir and pass crossDeviceRename where the
 * rename step has to fail. The last test follows a DashboardRow into a DeletedSessionRecord, out
 * to JSON and back.
 */
#include "Storage/SessionDeleteTrash.hpp"

#include "Storage/CrossDeviceRename.hpp"

#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Files.hpp"
#include "Support/Uuid.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

using testkit::crossDeviceRename;

TEST(SessionDeleteTrash, EmptyingAMissingTrashLeavesAnEmptyFolder) {
    testkit::TempHome home;
    SessionDeleteTrash::emptyTrash(ZoriPaths::fromEnvironment());
    EXPECT_TRUE(fs::is_directory(SessionDeleteTrash::trashFolder(ZoriPaths::fromEnvironment())));
    EXPECT_EQ(SessionDeleteTrash::trashFolder(ZoriPaths::fromEnvironment()),
              home.root() / "data" / "Kestrune" / "DeletedSessions");

    // The second round starts from a trash that holds a group: emptying must remove the group but
    // keep the folder, as fs::is_empty throws on a path that does not exist.
    std::string group = SessionDeleteTrash::makeGroupFolder(ZoriPaths::fromEnvironment());
    SessionDeleteTrash::emptyTrash(ZoriPaths::fromEnvironment());
    EXPECT_TRUE(fs::is_empty(SessionDeleteTrash::trashFolder(ZoriPaths::fromEnvironment())));
}

TEST(SessionDeleteTrash, GroupIdsAreLowercaseUuidsAndOtherIdsAreRefused) {
    testkit::TempHome home;
    std::string group = SessionDeleteTrash::makeGroupFolder(ZoriPaths::fromEnvironment());
    EXPECT_EQ(group.size(), 36u);
    EXPECT_TRUE(isUuid(group));
    EXPECT_EQ(group.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(SessionDeleteTrash::groupURL(ZoriPaths::fromEnvironment(), group)));

    // A witness file in the application support folder: no call with a bad id may touch it, which
    // is checked after the loop.
    fs::path sibling = ZoriPaths::fromEnvironment().appSupportDirectory() / "keep.txt";
    writeFileAtomically(sibling, "x");
    // The last id has the length and hyphens of a UUID and is refused for its capital letters,
    // since group ids are lowercase.
    for (std::string bad : {"..", "../..", "", "a/b", "ABCDEF00-0000-4000-8000-000000000000"}) {
        EXPECT_THROW(SessionDeleteTrash::groupURL(ZoriPaths::fromEnvironment(), bad), std::invalid_argument)
            << bad;
        EXPECT_THROW(SessionDeleteTrash::writeGroupMeta(ZoriPaths::fromEnvironment(), bad, {}),
                     std::invalid_argument)
            << bad;
        // Removal ignores a bad id, where groupURL and writeGroupMeta throw.
        EXPECT_NO_THROW(SessionDeleteTrash::removeGroup(ZoriPaths::fromEnvironment(), bad));
    }
    // The group id is valid here, so the exception has to come from the check of the item id.
    EXPECT_THROW(SessionDeleteTrash::itemURL(ZoriPaths::fromEnvironment(), group, "../x"),
                 std::invalid_argument);
    EXPECT_TRUE(fs::exists(sibling));
    EXPECT_TRUE(fs::exists(SessionDeleteTrash::groupURL(ZoriPaths::fromEnvironment(), group)));

    SessionDeleteTrash::removeGroup(ZoriPaths::fromEnvironment(), group);
    EXPECT_FALSE(fs::exists(SessionDeleteTrash::groupURL(ZoriPaths::fromEnvironment(), group)));
    EXPECT_NO_THROW(SessionDeleteTrash::removeGroup(ZoriPaths::fromEnvironment(), group));
}

TEST(SessionDeleteTrash, MoveReplacesTheDestinationAndCreatesItsParents) {
    testkit::TempDir dir;
    dir.write("source/summary.json", "new");
    dir.write("deep/missing/dest/old.txt", "old");
    // The destination already exists with old.txt in it. It is replaced, not merged: afterwards it
    // holds summary.json and old.txt is gone.
    SessionDeleteTrash::moveItem(dir / "source", dir / "deep/missing/dest");
    EXPECT_FALSE(fs::exists(dir / "source"));
    EXPECT_EQ(dir.read("deep/missing/dest/summary.json"), "new");
    EXPECT_FALSE(fs::exists(dir / "deep/missing/dest/old.txt"));

    // This time neither the destination nor its parents a and a/b exist.
    SessionDeleteTrash::moveItem(dir / "deep/missing/dest", dir / "a/b/c");
    EXPECT_EQ(dir.read("a/b/c/summary.json"), "new");
}

TEST(SessionDeleteTrash, AFailedRenameFallsBackToCopyAndRemove) {
    testkit::TempDir dir;
    dir.write("session/summary.json", "{}");
    dir.write("session/rewind/0/meta.json", "{}");
    // The last argument takes the place of the rename step. The nested rewind/0/meta.json shows
    // that the fallback copies the whole tree before the source goes.
    SessionDeleteTrash::moveItem(dir / "session", dir / "trash/group/session", crossDeviceRename);
    EXPECT_FALSE(fs::exists(dir / "session"));
    EXPECT_EQ(dir.read("trash/group/session/summary.json"), "{}");
    EXPECT_EQ(dir.read("trash/group/session/rewind/0/meta.json"), "{}");
}

TEST(SessionDeleteTrash, MovesAcrossRealFileSystems) {
    // /dev/shm is a tmpfs on Linux, so a rename from the temporary folder fails with EXDEV.
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    testkit::TempDir dir;
    dir.write("session/summary.json", "{}");
    // The fresh UUID keeps parallel runs apart in the shared /dev/shm.
    fs::path destination = fs::path("/dev/shm") / ("kestrune-trash-" + makeLowercaseUuid());
    SessionDeleteTrash::moveItem(dir / "session", destination / "session");
    EXPECT_FALSE(fs::exists(dir / "session"));
    EXPECT_TRUE(fs::exists(destination / "session/summary.json"));
    // This folder lies outside the TempDir, so the test has to remove it itself.
    fs::remove_all(destination);
}

TEST(SessionDeleteTrash, ACopyThatFailsReportsItsErrorAndLeavesTheSource) {
    testkit::TempDir dir;
    dir.write("session/summary.json", "{}");
    // A named pipe cannot be copied, so the fallback fails after the rename did.
    ASSERT_EQ(::mkfifo((dir / "session/pipe").c_str(), 0600), 0);
    EXPECT_THROW(SessionDeleteTrash::moveItem(dir / "session", dir / "trash/session", crossDeviceRename),
                 fs::filesystem_error);
    EXPECT_TRUE(fs::exists(dir / "session/summary.json"));
    EXPECT_TRUE(fs::is_empty(dir / "trash")) << "no partial copy stays, under its name or a staging one";

    dir.write("blocker", "a file where a folder is needed");
    // No rename is passed in here: the parent blocker/inside cannot be created because blocker is
    // a regular file.
    EXPECT_THROW(SessionDeleteTrash::moveItem(dir / "session", dir / "blocker/inside/session"),
                 fs::filesystem_error);
}

TEST(SessionDeleteTrash, AMoveOntoItselfOrIntoItselfIsRefusedAndLosesNothing) {
    testkit::TempDir dir;
    dir.write("session/summary.json", "{}");
    // In turn: the source itself, the same with a trailing slash, a folder inside it, a spelling
    // that resolves back to it, and its parent. As a move replaces its destination, clearing the
    // parent first would delete the source with it.
    for (const char* destination : {"session", "session/", "session/inner", "session/../session", "."}) {
        EXPECT_THROW(SessionDeleteTrash::moveItem(dir / "session", dir / destination), fs::filesystem_error)
            << destination;
        EXPECT_EQ(dir.read("session/summary.json"), "{}") << destination;
    }
}

TEST(SessionDeleteTrash, MetaJsonHoldsTheRecordsInDeleteOrderWithSortedKeys) {
    testkit::TempHome home;
    std::string group = SessionDeleteTrash::makeGroupFolder(ZoriPaths::fromEnvironment());
    DashboardRow row{"3f2b8a9e-1c4d-4e5f-8a9b-0c1d2e3f4a5b",
                     "Fix the build",
                     "/work/app",
                     AgentRuntimeState::working,
                     "Running tests",
                     "model-a",
                     true,
                     false,
                     Date{std::chrono::milliseconds{1767225600123}},
                     1234};
    DeletedSessionRecord first(row);
    // A record does not keep the running state: the row went in as working and comes back
    // inactive. All else survives, so the row equals the record's once its state is changed to
    // match.
    EXPECT_EQ(first.dashboardRow().state, AgentRuntimeState::inactive);
    row.state = AgentRuntimeState::inactive;
    EXPECT_EQ(first.dashboardRow(), row);
    DeletedSessionRecord second = first;
    // This id sorts before the first record's, so finding it at index 1 shows that the records
    // keep the order they were passed in and are not sorted by id.
    second.id = "00000000-0000-4000-8000-000000000000";
    second.title = "Untitled session";

    SessionDeleteTrash::writeGroupMeta(ZoriPaths::fromEnvironment(), group, {first, second});
    auto text =
        readFileIfExists(SessionDeleteTrash::groupURL(ZoriPaths::fromEnvironment(), group) / "meta.json");
    ASSERT_TRUE(text);
    auto json = parseJson(*text);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["id"], group);
    ASSERT_EQ((*json)["records"].size(), 2u);
    // 1767225600123 ms after the epoch, with the milliseconds kept.
    EXPECT_EQ((*json)["records"][0]["updatedAt"], "2026-01-01T00:00:00.123Z");
    EXPECT_EQ(DeletedSessionRecord::fromJson((*json)["records"][1]), second);
    // Key order is checked on the raw text, since lookups in the parsed value would succeed in any
    // order.
    EXPECT_LT(text->find("\"activityLine\""), text->find("\"archived\""));
    EXPECT_LT(text->find("\"title\""), text->find("\"updatedAt\""));

    SessionDeleteTrash::removeGroup(ZoriPaths::fromEnvironment(), group);
    // Writing the meta does not bring a removed group folder back; it fails instead.
    EXPECT_THROW(SessionDeleteTrash::writeGroupMeta(ZoriPaths::fromEnvironment(), group, {first}),
                 fs::filesystem_error);
}

} // namespace
} // namespace kestrune
