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

    const std::vector<RecordedRequest> requests = chatRequests(server);
    ASSERT_EQ(requests.size(), 2u) << result.standardOutput;
    EXPECT_EQ(requests[1].body.find(keyMark), std::string::npos) << requests[1].body;
    EXPECT_NE(requests[1].body.find("call_diff"), std::string::npos);
    EXPECT_EQ(result.standardOutput.find(keyMark), std::string::npos) << result.standardOutput;
    EXPECT_EQ(result.standardError.find(keyMark), std::string::npos) << result.standardError;
}

// One session is allowed, once, to read a key; its output stays in what the program keeps of sessions (the
// scrollback cache, its journal, the session's history). Another session, in another workspace and with
// every question refused, reads those with commands that otherwise run unasked: none of them runs, and
// the key never reaches its model.
TEST(HeadlessSecretChain, AnotherSessionCannotReadAKeyBackFromTheProgramsRecords) {
    HeadlessHome scratch;
    const fs::path home = scratch.dir.path();
    fs::create_directories(home / ".aws");
    std::ofstream(home / ".aws/credentials") << "aws_secret_access_key = " << keyMark << "\n";

    FakeHttpServer allowed;
    allowed.enqueue("/v1/chat/completions", headlessStream("headless_read_cloud_key.sse"));
    allowed.enqueue("/v1/chat/completions", headlessStream("headless_answer.sse"));
    const ProcessResult first = runProcess(scratch.request(
        {"--base-url", allowed.baseUrl() + "/v1", "--yes", "check", "the", "cloud"}, {}, false));
    ASSERT_EQ(first.exitCode, 0) << first.standardOutput << first.standardError;
    ASSERT_EQ(chatRequests(allowed).size(), 2u);
    ASSERT_NE(chatRequests(allowed)[1].body.find(keyMark), std::string::npos) << "allowed once, and read";
    const std::string cache = readFileIfExists(home / "data/Kestrune/SessionCache.store").value_or("") +
                              readFileIfExists(home / "data/Kestrune/SessionCache.store-wal").value_or("");
    ASSERT_NE(cache.find(keyMark), std::string::npos) << "the scrollback cache keeps the output";

    scratch.workspace = scratch.dir / "other-workspace";
    fs::create_directories(scratch.workspace);
    FakeHttpServer refused;
    refused.enqueue("/v1/chat/completions", headlessStream("headless_read_kept_sessions.sse"));
    refused.enqueue("/v1/chat/completions", headlessStream("headless_answer.sse"));
    const ProcessResult second =
        runProcess(scratch.request({"--base-url", refused.baseUrl() + "/v1", "look", "around"}, {}, false));
    ASSERT_EQ(second.exitCode, 0) << second.standardOutput << second.standardError;

    const std::vector<RecordedRequest> requests = chatRequests(refused);
    ASSERT_EQ(requests.size(), 2u) << second.standardOutput;
    EXPECT_EQ(requests[1].body.find(keyMark), std::string::npos) << requests[1].body;
    for (const char* call : {"call_cache_tail", "call_cache_cat", "call_journal", "call_history"})
        EXPECT_NE(requests[1].body.find(call), std::string::npos) << call << " was answered";
    EXPECT_EQ(second.standardOutput.find(keyMark), std::string::npos) << second.standardOutput;
    EXPECT_EQ(second.standardError.find(keyMark), std::string::npos) << second.standardError;
}

} // namespace
