#include "Tools/Permissions/PermissionGrantStore.hpp"

#include "Support/Files.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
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
