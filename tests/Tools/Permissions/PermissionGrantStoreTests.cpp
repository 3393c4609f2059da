#include "Tools/Permissions/PermissionGrantStore.hpp"

#include "Support/Files.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

class PermissionGrantStoreTest : public ::testing::Test {
  protected:
    std::string read(const fs::path& file) const { return readFileIfExists(file).value_or("<missing>"); }
    ino_t inode(const fs::path& file) const {
        struct stat info {};
        ::stat(file.c_str(), &info);
        return info.st_ino;
    }

    testkit::TempDir dir;
    ZoriPaths paths{dir / "zori", dir / "support"};
    PermissionGrantStore store{paths};
    fs::path workspace = dir / "work space";
    GrantScope scope{"session-1", workspace};
};

TEST_F(PermissionGrantStoreTest, FilesLiveUnderTheAgentHomeByProjectKeyAndSession) {
    std::string key = ZoriPaths::projectKey(workspace.string());
    EXPECT_EQ(store.globalFileURL(), dir / "zori/permissions/global.json");
    EXPECT_EQ(store.projectFileURL(workspace), dir / "zori/permissions/projects" / (key + ".json"));
    EXPECT_EQ(store.sessionFileURL(scope), dir / "zori/sessions" / key / "session-1/permission_grants.json");
    EXPECT_EQ(store.sessionFileURL({"../escape", workspace}), std::nullopt);
}

TEST_F(PermissionGrantStoreTest, WritesCompactSortedFilesAndReadsThemBack) {
    EXPECT_FALSE(store.isGranted("grep", scope)) << "no permissions folder yet";
    EXPECT_FALSE(store.loadGlobalAlwaysAllowAll());

    store.addProjectKey(workspace, "run_terminal_command::npm test");
    store.addProjectKey(workspace, "search_replace");
    store.addSessionKey(scope, "b");
    store.addSessionKey(scope, "a");
    store.addGlobalKey("web_fetch");
    EXPECT_EQ(read(store.projectFileURL(workspace)),
              R"({"keys":["run_terminal_command::npm test","search_replace"]})");
    EXPECT_EQ(read(*store.sessionFileURL(scope)), R"({"keys":["a","b"]})");
    EXPECT_EQ(read(store.globalFileURL()), R"({"alwaysAllowAll":false,"keys":["web_fetch"]})");

    store.setGlobalAlwaysAllowAll(true);
    EXPECT_EQ(read(store.globalFileURL()), R"({"alwaysAllowAll":true,"keys":["web_fetch"]})");

    for (const char* key : {"search_replace", "a", "web_fetch"})
        EXPECT_TRUE(PermissionGrantStore(paths).isGranted(key, scope)) << key;
    EXPECT_TRUE(store.isGranted("anything", std::nullopt)) << "the global flag grants everything";
}

TEST_F(PermissionGrantStoreTest, GrantsAreKeptPerWorkspaceAndSession) {
    store.addProjectKey(workspace, "project-key");
    store.addSessionKey(scope, "session-key");
    EXPECT_TRUE(store.isGranted("project-key", GrantScope{"session-2", workspace}));
    EXPECT_FALSE(store.isGranted("session-key", GrantScope{"session-2", workspace}));
    EXPECT_FALSE(store.isGranted("project-key", GrantScope{"session-1", dir / "other"}));
    EXPECT_FALSE(store.isGranted("project-key", std::nullopt));
}

TEST_F(PermissionGrantStoreTest, HandWrittenAndDamagedFiles) {
    writeFileAtomically(store.projectFileURL(workspace), R"({"keys": ["b", "a", "b"]})");
    EXPECT_EQ(store.loadKeys(store.projectFileURL(workspace)), (std::set<std::string>{"a", "b"}));
    store.addProjectKey(workspace, "c");
    EXPECT_EQ(read(store.projectFileURL(workspace)), R"({"keys":["a","b","c"]})");

    ino_t before = inode(store.projectFileURL(workspace));
    store.addProjectKey(workspace, "b");
    EXPECT_EQ(inode(store.projectFileURL(workspace)), before) << "a key already there writes nothing";

    writeFileAtomically(store.globalFileURL(), R"({"keys":["grep"]})");
    EXPECT_FALSE(store.isGranted("grep", std::nullopt)) << "a global file without its flag grants nothing";
    writeFileAtomically(store.globalFileURL(), R"({"alwaysAllowAll":"yes","keys":[]})");
    EXPECT_FALSE(store.loadGlobalAlwaysAllowAll());

    writeFileAtomically(*store.sessionFileURL(scope), "{not json");
    store.addSessionKey(scope, "x");
    EXPECT_EQ(read(*store.sessionFileURL(scope)), R"({"keys":["x"]})");

    writeFileAtomically(store.projectFileURL(workspace), R"({"keys":["a",1]})");
    EXPECT_TRUE(store.loadKeys(store.projectFileURL(workspace)).empty()) << "a wrong type spoils the file";
}

TEST_F(PermissionGrantStoreTest, ListsEveryStoredGrantAndRemovesEachFromItsFile) {
    using Reach = StoredGrant::Reach;
    const fs::path other = dir / "other";
    const GrantScope otherSession{"session-2", other};
    store.addGlobalKey("web_fetch");
    store.setGlobalAlwaysAllowAll(true);
    store.addProjectKey(workspace, "search_replace");
    store.addProjectKey(workspace, "run_terminal_command::npm test");
    store.addProjectKey(other, "monitor::tail -f log");
    store.addSessionKey(scope, "run_terminal_command::npm test");
    store.addSessionKey(otherSession, "search_replace");
    // A project folder name that is no percent-encoded path is shown as it is.
    writeFileAtomically(paths.home() / "permissions/projects/hashed-1f2e.json",
                        R"({"keys":["search_replace"]})");
    writeFileAtomically(paths.home() / "permissions/projects/notes.txt", "not a grant file");
    writeFileAtomically(paths.home() / "permissions/projects/broken.json", "{");

    const auto grants = store.listGrants();
    using Shown = std::tuple<Reach, std::string, std::string, std::string>;
    std::vector<Shown> shown;
    for (const auto& grant : grants)
        shown.emplace_back(grant.reach, grant.key, grant.workspace, grant.sessionId);
    EXPECT_TRUE(std::ranges::is_sorted(grants, {}, &StoredGrant::reach))
        << "flag, global, projects, sessions";
    EXPECT_EQ(std::set<Shown>(shown.begin(), shown.end()),
              (std::set<Shown>{
                  {Reach::allTools, "", "", ""},
                  {Reach::everywhere, "web_fetch", "", ""},
                  {Reach::project, "monitor::tail -f log", other.string(), ""},
                  {Reach::project, "run_terminal_command::npm test", workspace.string(), ""},
                  {Reach::project, "search_replace", workspace.string(), ""},
                  {Reach::project, "search_replace", "hashed-1f2e", ""},
                  {Reach::session, "search_replace", other.string(), "session-2"},
                  {Reach::session, "run_terminal_command::npm test", workspace.string(), "session-1"}}));
    EXPECT_EQ(shown.size(), 8u);

    const auto revocations = store.revocations();
    for (const auto& grant : grants)
        store.removeGrant(grant);
    EXPECT_GT(store.revocations(), revocations);
    EXPECT_TRUE(store.listGrants().empty());
    EXPECT_EQ(read(store.globalFileURL()), R"({"alwaysAllowAll":false,"keys":[]})");
    EXPECT_EQ(read(store.projectFileURL(workspace)), R"({"keys":[]})");
    EXPECT_EQ(read(*store.sessionFileURL(otherSession)), R"({"keys":[]})");
    EXPECT_EQ(read(paths.home() / "permissions/projects/broken.json"), "{") << "a damaged file is left alone";
}

TEST_F(PermissionGrantStoreTest, ConcurrentAddsToOneFileKeepEveryKey) {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([this, i] {
            for (int j = 0; j < 5; ++j)
                store.addProjectKey(workspace, "key-" + std::to_string(i) + "-" + std::to_string(j));
        });
    threads.clear();
    EXPECT_EQ(store.loadKeys(store.projectFileURL(workspace)).size(), 40u);
}

} // namespace
} // namespace kestrune
