// Two-step chains through the headless program with every question refused: nothing the user keeps
// secret reaches the model service.

#include "Engine/HeadlessHome.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Tools/Permissions/PermissionGrantStore.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view keyMark = "KEY-MARK-7f3a";

void git(const fs::path& folder, const std::string& arguments) {
    const std::string call = "git -C '" + folder.string() + "' " + arguments + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(call.c_str()), 0) << call;
}

// The home is a dotfiles repository holding a key; the workspace's repository tracks the key's path as
// an empty file, and an edit grant for the project lets the model write files there. The model points
// the repository's work tree at the home, then runs git diff, which would print the key.
TEST(HeadlessSecretChain, AWorkTreeMovedToTheHomeShowsNoKey) {
    HeadlessHome scratch;
    const fs::path home = scratch.dir.path();
    fs::create_directories(home / ".ssh");
    std::ofstream(home / ".ssh/id_ed25519") << keyMark << "\n";
    git(home, "init -q");
    git(scratch.workspace, "init -q");
    git(scratch.workspace, "-c user.name=T -c user.email=t@e commit -q --allow-empty -m first");
    git(scratch.workspace, "hash-object -w /dev/null");
    git(scratch.workspace,
        "update-index --add --cacheinfo 100644,e69de29bb2d1d6434b8b29ae775ad8c2e48c5391,.ssh/id_ed25519");
    PermissionGrantStore(ZoriPaths(scratch.home, scratch.home / "support"))
        .addProjectKey(scratch.workspace, "search_replace");

    FakeHttpServer server;
    server.enqueue("/v1/chat/completions", headlessStream("headless_git_work_tree.sse"));
    server.enqueue("/v1/chat/completions", headlessStream("headless_answer.sse"));
    const ProcessResult result = scratch.run({"--base-url", server.baseUrl() + "/v1", "look", "around"});
    ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << result.standardOutput;
    EXPECT_EQ(requests[1].body.find(keyMark), std::string::npos) << requests[1].body;
    EXPECT_NE(requests[1].body.find("call_diff"), std::string::npos);
    EXPECT_EQ(result.standardOutput.find(keyMark), std::string::npos) << result.standardOutput;
}

} // namespace
