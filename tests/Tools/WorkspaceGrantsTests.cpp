// The granted workspace folders in user defaults: standardised, one entry per folder, the newest
// grant last; the folder a path works in.
#include "Tools/WorkspaceAccessStore.hpp"
#include "Tools/WorkspaceGrants.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using testkit::ScopedEnv;
using testkit::TempDir;

namespace {

// Lists the paths in stored order, oldest grant first, whereas grantedPaths sorts them; tests
// about order rely on that difference.
std::vector<std::string> stored(const Defaults& defaults) {
    std::vector<std::string> paths;
    for (const auto& grant : WorkspaceGrants::grants(defaults)) {
        paths.push_back(grant.path);
    }
    return paths;
}

} // namespace

// Granting a folder again moves its entry instead of adding one: app, lib, then app again leaves
// lib, app. Granting lib once more, this time with a slash, turns that into app, lib.
TEST(WorkspaceGrants, aFolderGrantedAgainWithOrWithoutItsTrailingSlashIsOneEntryAtTheEnd) {
    MemoryDefaults defaults;
    WorkspaceGrants::addGrant(defaults, "/w/app/");
    WorkspaceGrants::addGrant(defaults, "/w/lib");
    WorkspaceGrants::addGrant(defaults, "/w/app");
    EXPECT_EQ(stored(defaults), (std::vector<std::string>{"/w/lib", "/w/app"}));
    WorkspaceGrants::addGrant(defaults, "/w/lib/");
    EXPECT_EQ(stored(defaults), (std::vector<std::string>{"/w/app", "/w/lib"}));
}

TEST(WorkspaceGrants, pathsAreStandardisedLexicallyBeforeTheyAreStoredOrCompared) {
    // Fixes what "~" expands to, so the expected paths do not depend on who runs the test.
    const ScopedEnv home("HOME", "/home/ada");
    struct Case {
        const char* granted;
        const char* storedAs;
    };
    const Case cases[] = {
        {"~/code/app", "/home/ada/code/app"},
        {"/w/./app", "/w/app"},
        {"/w/tmp/../app", "/w/app"},
        {"//w///app//", "/w/app"},
        {"~", "/home/ada"},
    };
    for (const Case& c : cases) {
        // A fresh store for each spelling, so exactly one entry is expected each time. These
        // folders need not exist: "/w/tmp/../app" becomes "/w/app" by its text alone.
        MemoryDefaults defaults;
        WorkspaceGrants::addGrant(defaults, c.granted);
        EXPECT_EQ(stored(defaults), std::vector<std::string>{c.storedAs}) << c.granted;
    }
    // An entry stored in another spelling is found by its standardised form.
    MemoryDefaults defaults;
    // Written directly, past addGrant, so the trailing slash stays in the stored value and the
    // comparison has to standardise stored entries as well as new ones.
    defaults.set(std::string(WorkspaceGrants::defaultsKey), Json::array({"/w/app/", "/w/lib"}));
    WorkspaceGrants::addGrant(defaults, "/w/x/../app");
    EXPECT_EQ(stored(defaults), (std::vector<std::string>{"/w/lib", "/w/app"}));
    // Revoking standardises its argument too: "/w/lib/." matches the entry "/w/lib".
    WorkspaceGrants::revoke(defaults, "/w/lib/.");
    EXPECT_EQ(stored(defaults), std::vector<std::string>{"/w/app"});
}

TEST(WorkspaceGrants, grantedPathsComeSortedWhateverTheStoredOrder) {
    MemoryDefaults defaults;
    // The mixed case shows that sorting goes by character code, so "Alpha" comes before "alpha".
    // The stored order is checked afterwards because sorting must not change it.
    for (const char* path : {"/w/zeta", "/w/Alpha", "/w/alpha", "/a"}) {
        WorkspaceGrants::addGrant(defaults, path);
    }
    EXPECT_EQ(WorkspaceGrants::grantedPaths(defaults),
              (std::vector<std::string>{"/a", "/w/Alpha", "/w/alpha", "/w/zeta"}));
    EXPECT_EQ(stored(defaults), (std::vector<std::string>{"/w/zeta", "/w/Alpha", "/w/alpha", "/a"}));
}

TEST(WorkspaceGrants, aGrantNamesItsFolderByTheLastComponent) {
    MemoryDefaults defaults;
    WorkspaceGrants::addGrant(defaults, "/w/my app/");
    // The root has no last component, so its path serves as its name.
    WorkspaceGrants::addGrant(defaults, "/");
    EXPECT_EQ(WorkspaceGrants::grants(defaults),
              (std::vector<WorkspaceGrants::Grant>{{"/w/my app", "my app"}, {"/", "/"}}));
}

TEST(WorkspaceGrants, aMissingOrMalformedListReadsAsNoneAndStrayEntriesAreSkipped) {
    MemoryDefaults defaults;
    EXPECT_TRUE(WorkspaceGrants::grantedPaths(defaults).empty());
    // A bare string is not taken as a list of one; a value that is not an array counts as no
    // grants.
    defaults.set(std::string(WorkspaceGrants::defaultsKey), "/w/app");
    EXPECT_TRUE(WorkspaceGrants::grantedPaths(defaults).empty());
    // The number and the null are skipped one by one, and the valid paths around them survive.
    defaults.set(std::string(WorkspaceGrants::defaultsKey), Json::array({"/w/b", 7, nullptr, "/w/a"}));
    EXPECT_EQ(WorkspaceGrants::grantedPaths(defaults), (std::vector<std::string>{"/w/a", "/w/b"}));
    // Revoking writes the cleaned list back, even when nothing matched.
    WorkspaceGrants::revoke(defaults, "/w/none");
    // The list written back keeps the stored order, b before a, and not the sorted order of
    // grantedPaths.
    EXPECT_EQ(*defaults.value(std::string(WorkspaceGrants::defaultsKey)), Json::array({"/w/b", "/w/a"}));
}

// An existing folder is its own root, while a file yields the folder that holds it.
TEST(WorkspaceGrants, theWorkspaceRootOfAFileAFolderAndAMissingPath) {
    const TempDir dir;
    const std::string root = dir.path().string();
    dir.write("app/src/main.cpp", "int main() {}\n");
    EXPECT_EQ(WorkspaceGrants::workspaceRoot(root + "/app/src/main.cpp"), root + "/app/src");
    EXPECT_EQ(WorkspaceGrants::workspaceRoot(root + "/app/src/"), root + "/app/src");
    EXPECT_EQ(WorkspaceGrants::workspaceRoot(root + "/app/./src/../src"), root + "/app/src");
    // A missing path is treated like a file and gives its parent, even though that parent does not
    // exist either. The root of the file system, having no parent, gives itself.
    EXPECT_EQ(WorkspaceGrants::workspaceRoot(root + "/gone/deeper"), root + "/gone");
    EXPECT_EQ(WorkspaceGrants::workspaceRoot("/"), "/");
}

TEST(WorkspaceGrants, theRefusalNamesThePathAndTheWayToAllowIt) {
    // The message is compared exactly, including the curly quotes around the path, the line break,
    // the arrow and the single-character ellipsis.
    EXPECT_STREQ(WorkspaceAccessError::notGranted("/w/app").what(),
                 "No permission to access \u201c/w/app\u201d.\n"
                 "Choose the project folder with File \u2192 Open Workspace\u2026");
}
