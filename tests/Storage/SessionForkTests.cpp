/*
 * Checks what a fork of a session leaves on disk and how a workspace gets its git worktree. The
 * fork tests make a source session through SessionStore, pass its summary and a message list to
 * SessionFork::fork, and read the new session back by the returned id, so writer and reader are
 * tested against each other. The rewind test also fills a RewindSnapshotStore for the source and
 * expects the fork to have its own renumbered snapshots. The worktree tests run /usr/bin/git on
 * repositories built in a temporary folder.
 */
#include "Storage/SessionFork.hpp"

#include "Storage/RewindSnapshotStore.hpp"

#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"
#include "Storage/WorktreeHelper.hpp"
#include "Support/Files.hpp"
#include "Support/Uuid.hpp"
#include "support/CrashingChild.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Gives the message a fresh id and leaves the other fields at their defaults; tests set tool
// calls, call ids and the synthetic flag afterwards by index.
ConversationMessage message(MessageRole role, std::string content) {
    ConversationMessage result;
    result.id = makeUuid();
    result.role = role;
    result.content = std::move(content);
    return result;
}

// The order of the members matters: home is constructed before store and destroyed after it, so
// the temporary home is in place for the whole life of the store.
class SessionForkTest : public ::testing::Test {
  protected:
    testkit::TempHome home;
    SessionStore store{[] { return std::string("catalogue-default"); }};
};

TEST_F(SessionForkTest, ForkReloadsWithShortTitleSuffixAndTheToolTraffic) {
    auto source = store.createSession("/work/app", "model-a");
    // The expected title below is built from shortTitle(), so the suffix follows the shortened
    // title and not this full text.
    source.generatedTitle = "Refactor the session store so that listing is bounded and sorted by activity";
    source.agentName = "custom-agent";

    std::vector<ConversationMessage> messages{
        message(MessageRole::system, "system prompt"),    message(MessageRole::user, "please refactor"),
        message(MessageRole::assistant, "reading files"), message(MessageRole::tool, "file contents"),
        message(MessageRole::user, "reminder"),           message(MessageRole::assistant, "done")};
    messages[2].toolCalls = {{"call_1", "read_file", "{}"}};
    // The same id ties the tool result to the call in the message before it; both ends must
    // survive the fork.
    messages[3].toolCallId = "call_1";
    messages[4].isSynthetic = true;

    auto result = SessionFork::fork(ZoriPaths::fromEnvironment(), source.info.id, "/work/app", source,
                                    messages, 0, "model-b", " (fork)");
    EXPECT_TRUE(isUuid(result.newSessionId));
    EXPECT_NE(result.newSessionId, source.info.id);
    EXPECT_EQ(result.messageCount, 6);

    auto forked = store.loadSummary(result.newSessionId, "/work/app");
    std::string expectedTitle = source.shortTitle() + " (fork)";
    EXPECT_EQ(forked.generatedTitle, expectedTitle);
    EXPECT_EQ(forked.sessionSummary, expectedTitle);
    // The returned title is the short form of the stored one, not the stored title itself.
    EXPECT_EQ(result.title, forked.shortTitle());
    EXPECT_EQ(forked.parentSessionId, source.info.id);
    EXPECT_EQ(forked.numMessages, 6);
    // Four is the two user and two assistant messages: the system prompt and the tool result are
    // left out, while the synthetic reminder counts.
    EXPECT_EQ(forked.numChatMessages, 4);
    EXPECT_EQ(forked.currentModelId, "model-b");
    // The source's custom-agent is not carried over; the fork gets the agent name that
    // createSession gives a new session.
    EXPECT_EQ(forked.agentName, "zori-build-plan");
    EXPECT_EQ(forked.lastActiveAt, forked.updatedAt);

    auto history = store.loadHistory(result.newSessionId, "/work/app");
    ASSERT_EQ(history.size(), 6u) << "the tool result is read back";
    std::vector<std::pair<MessageRole, std::string>> got;
    for (const auto& m : history)
        got.emplace_back(m.role, m.content);
    // Roles and contents are compared as pairs, so a lost, reordered or relabelled message fails
    // here. Message ids are not part of the comparison.
    EXPECT_EQ(got,
              (std::vector<std::pair<MessageRole, std::string>>{{MessageRole::system, "system prompt"},
                                                                {MessageRole::user, "please refactor"},
                                                                {MessageRole::assistant, "reading files"},
                                                                {MessageRole::tool, "file contents"},
                                                                {MessageRole::user, "reminder"},
                                                                {MessageRole::assistant, "done"}}));
    EXPECT_EQ(history[2].toolCalls, messages[2].toolCalls);
    EXPECT_EQ(history[3].toolCallId, "call_1");
    EXPECT_TRUE(history[4].isSynthetic);
    EXPECT_EQ(
        readFileIfExists(ZoriPaths::fromEnvironment().sessionDirectory("/work/app", result.newSessionId) /
                         "updates.jsonl"),
        "");
}

TEST(SessionFork, LinesCarryCallsResultsDatesAndTheSyntheticMarkOfAnyRole) {
    // 1767225633250 ms is 33.250 seconds past midnight UTC on 2026-01-01, the "at" value in each
    // expected line.
    const Date made{std::chrono::milliseconds{1767225633250}};
    ConversationMessage assistant;
    assistant.role = MessageRole::assistant;
    assistant.content = "calling";
    assistant.toolCalls = {{"c1", "grep", "{}"}};
    // Set on an assistant message because the mark must be written for other roles than user too.
    // The tool and user messages leave it unset, and their lines have no synthetic_reason key.
    assistant.isSynthetic = true;
    assistant.createdAt = made;
    ConversationMessage tool;
    tool.role = MessageRole::tool;
    tool.content = "result";
    tool.toolCallId = "c1";
    tool.createdAt = made;
    ConversationMessage user;
    user.role = MessageRole::user;
    user.content = "hi";
    user.createdAt = made;
    // Each case refers to a message declared above and does not copy it, so those locals have to
    // outlive the table.
    struct Case {
        const ConversationMessage& message;
        const char* line;
    } cases[] = {
        {assistant,
         R"({"at":"2026-01-01T00:00:33.250Z","content":"calling","synthetic_reason":"synthetic","tool_calls":[{"function":{"arguments":"{}","name":"grep"},"id":"c1"}],"type":"assistant"})"},
        {tool,
         R"({"at":"2026-01-01T00:00:33.250Z","call_id":"c1","content":"result","type":"function_call_output"})"},
        {user, R"({"at":"2026-01-01T00:00:33.250Z","content":[{"text":"hi","type":"text"}],"type":"user"})"},
    };
    // Comparing encoded text fixes the exact line: keys in alphabetical order, user content as a
    // list of text parts, assistant and tool content as plain strings, and a tool message typed
    // function_call_output.
    for (const auto& c : cases)
        EXPECT_EQ(encodeJsonLine(SessionFork::forkLine(c.message)), c.line);
}

// Killed while it writes the conversation (the file grows past what the child may write), a fork leaves
// no summary: the session list never shows a fork that opens without its messages.
TEST_F(SessionForkTest, AForkKilledWhileWritingItsHistoryIsNotListed) {
    auto source = store.createSession("/work/app", "model-a");
    source.generatedTitle = "Start";
    std::vector<ConversationMessage> messages{message(MessageRole::system, "system prompt")};
    // Nineteen messages of 4,000 characters come to 76,000, far past the 16,384 bytes the child
    // may write to a file, so the history cannot be completed. Even indexes are user messages, odd
    // ones assistant messages.
    for (int i = 0; i < 19; ++i)
        messages.push_back(
            message(i % 2 ? MessageRole::assistant : MessageRole::user, std::string(4'000, 'x')));
    const int signal = testkit::runUntilKilledMidWrite(
        [&] {
            SessionFork::fork(ZoriPaths::fromEnvironment(), source.info.id, "/work/app", source, messages, 0,
                              "model-a", " (fork)");
        },
        16'384);
    // SIGXFSZ is what the system sends a process that writes beyond its file size limit. Any other
    // result would mean that the fork ended in a way this test is not about.
    EXPECT_EQ(signal, SIGXFSZ);
    std::vector<std::string> listed;
    for (const SessionSummary& summary : store.listAllSummaries(100))
        listed.push_back(summary.info.id);
    // The source is still listed, which shows that the listing itself works and that the fork
    // alone is absent.
    EXPECT_EQ(listed, std::vector<std::string>{source.info.id});
}

TEST_F(SessionForkTest, UntitledEmptyForkGetsTheFixedTitleAndALoneLineFeed) {
    auto source = store.createSession("/work/app", "model-a");
    // The fork goes to another working folder than its source, so the lookups below have to use
    // /work/other.
    auto result = SessionFork::fork(ZoriPaths::fromEnvironment(), source.info.id, "/work/other", source, {},
                                    0, "model-a", " (fork)");
    auto forked = store.loadSummary(result.newSessionId, "/work/other");
    // With no title to shorten, the fixed title is used as it stands, without the " (fork)"
    // suffix, and no session summary is stored.
    EXPECT_EQ(forked.generatedTitle, "Fork of session");
    EXPECT_FALSE(forked.sessionSummary);
    EXPECT_EQ(result.title, "Fork of session");
    EXPECT_EQ(result.messageCount, 0);
    EXPECT_EQ(
        readFileIfExists(ZoriPaths::fromEnvironment().sessionDirectory("/work/other", result.newSessionId) /
                         "chat_history.jsonl"),
        "\n");
    // The lone line feed reads back as no messages, not as a damaged or blank one.
    EXPECT_TRUE(store.loadHistory(result.newSessionId, "/work/other").empty());
}

// A fork keeps its source's snapshots of the prompts its conversation holds, numbered as the fork
// numbers them (here compaction had folded the source's first prompt away), so rewinding the fork puts
// files back as rewinding the source would; the source keeps its own.
TEST_F(SessionForkTest, AForkRewindsFilesAsItsSourceWould) {
    const fs::path workspace = home.root() / "ws";
    const std::string cwd = workspace.string();
    auto source = store.createSession(cwd, "model-a");
    RewindSnapshotStore rewind;
    // One edit as the snapshot store expects it. The snapshot has to come before the write, while
    // the old content (or the file's absence) can still be seen, and the record after it, when the
    // new content is on disk.
    const auto edit = [&](const std::string& name, const std::string& content) {
        rewind.snapshotBeforeWrite(source.info.id, cwd, (workspace / name).string());
        writeFileAtomically(workspace / name, content);
        rewind.recordWrite(source.info.id, JudgedPlace(workspace / name));
    };
    writeFileAtomically(workspace / "a.txt", "v0");
    // Prompt i takes a.txt from v<i> to v<i+1>, so after the loop it holds v3, with v0, v1 and v2
    // as the states before prompts 0, 1 and 2. made.txt first appears during prompt 1.
    for (int i = 0; i < 3; ++i) {
        rewind.beginPrompt(source.info.id, cwd, i, "prompt " + std::to_string(i));
        edit("a.txt", "v" + std::to_string(i + 1));
        if (i == 1)
            edit("made.txt", "made by prompt 1");
    }
    std::vector<ConversationMessage> messages{
        message(MessageRole::system, "system prompt"), message(MessageRole::user, "<compacted-history>"),
        message(MessageRole::user, "prompt 1"),        message(MessageRole::assistant, "one"),
        message(MessageRole::user, "prompt 2"),        message(MessageRole::assistant, "two")};
    // Being synthetic, the compacted history does not count as a prompt, so the fork's first
    // prompt is "prompt 1".
    messages[1].isSynthetic = true;

    // The 1 is the number of source prompts missing from the front of the conversation. Source
    // prompt 1 therefore becomes the fork's prompt 0, and 2 becomes 1; the tests above pass 0
    // because nothing was folded away.
    const auto forked = SessionFork::fork(ZoriPaths::fromEnvironment(), source.info.id, cwd, source, messages,
                                          1, "model-a", " (fork)");

    std::vector<std::pair<std::int64_t, std::int64_t>> points;
    for (const RewindPoint& point : rewind.listPoints(forked.newSessionId, cwd))
        points.emplace_back(point.promptIndex, point.fileCount);
    // The fork's point 0 covers a.txt and made.txt, both edited during source prompt 1; its point
    // 1 covers a.txt alone.
    EXPECT_EQ(points, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}, {1, 1}}));
    EXPECT_EQ(rewind.listPoints(forked.newSessionId, cwd).at(0).userPreview, "prompt 1");

    const RewindRestore done = rewind.restoreFiles(forked.newSessionId, cwd, 0);
    // Going back to before source prompt 1 puts a.txt at v1 and deletes made.txt, which did not
    // exist then. An empty "left" list means that no file was passed over.
    EXPECT_EQ(done.restored, (std::vector<std::string>{"a.txt", "made.txt (removed)"}));
    EXPECT_TRUE(done.left.empty());
    EXPECT_EQ(readFileIfExists(workspace / "a.txt"), "v1");
    EXPECT_FALSE(fs::exists(workspace / "made.txt"));
    EXPECT_EQ(rewind.listPoints(source.info.id, cwd).size(), 3u);
    // The source still reaches v0, a state the fork has no point for. made.txt is not reported
    // because the fork's rewind has already removed it.
    EXPECT_EQ(rewind.restoreFiles(source.info.id, cwd, 0).restored, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(readFileIfExists(workspace / "a.txt"), "v0");
}

// A usable name comes back cut to 40 characters; one that cannot name a folder gives an empty
// optional.
TEST(WorktreeHelper, NamesHaveSlashesAndSpacesReplacedAndAreCut) {
    EXPECT_EQ(WorktreeHelper::worktreeFolderName("feature/login page"), "feature-login-page");
    EXPECT_EQ(WorktreeHelper::worktreeFolderName(std::string(50, 'a')), std::string(40, 'a'));
    EXPECT_FALSE(WorktreeHelper::worktreeFolderName(".."));
    EXPECT_FALSE(WorktreeHelper::worktreeFolderName(""));
}

// Runs git through the shell and returns the status of std::system, 0 on success. The arguments
// reach the shell as written, so callers must quote values with spaces themselves; output is
// discarded.
int git(const fs::path& folder, const std::string& arguments) {
    std::string command = "cd '" + folder.string() + "' && /usr/bin/git " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

TEST(WorktreeHelper, CreatesADetachedWorktreeInARepositoryRootAndReusesIt) {
    testkit::TempDir dir;
    fs::path repo = dir / "repo";
    dir.write("repo/README.md", "hello\n");
    ASSERT_EQ(git(repo, "init -q"), 0);
    // The commit needs an identity, and setting it in the repository keeps the test independent of
    // the user's own git configuration.
    ASSERT_EQ(git(repo, "config user.name Tester"), 0);
    ASSERT_EQ(git(repo, "config user.email tester@example.invalid"), 0);
    ASSERT_EQ(git(repo, "add README.md"), 0);
    // A worktree is checked out from a commit, so the repository needs one before createWorktree
    // is called.
    ASSERT_EQ(git(repo, "commit -q -m initial"), 0);

    auto worktree = WorktreeHelper::createWorktree(repo, "3f2b8a9e");
    ASSERT_TRUE(worktree);
    EXPECT_EQ(*worktree, repo / ".kestrune-worktrees" / "3f2b8a9e");
    EXPECT_EQ(dir.read("repo/.kestrune-worktrees/3f2b8a9e/README.md"), "hello\n");
    EXPECT_TRUE(fs::exists(*worktree / ".git"));

    // The second request finds the folder and does not run git again (which would fail on it).
    fs::remove(*worktree / ".git");
    EXPECT_EQ(WorktreeHelper::createWorktree(repo, "3f2b8a9e"), worktree);

    // A workspace named relative to the current folder puts the worktree in that workspace too.
    fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    auto relative = WorktreeHelper::createWorktree("repo", "relative");
    // The current folder belongs to the whole process. It is put back before the assertion,
    // because a failing ASSERT_TRUE returns at once and would leave later tests in a folder that
    // gets deleted.
    fs::current_path(previous);
    ASSERT_TRUE(relative);
    EXPECT_TRUE(relative->is_absolute());
    EXPECT_EQ(dir.read("repo/.kestrune-worktrees/relative/README.md"), "hello\n");

    dir.write("repo/sub/file.txt", "x");
    EXPECT_FALSE(WorktreeHelper::createWorktree(repo / "sub", "name"))
        << "only a repository root gets a worktree";
    // Here there is no repository at all, in contrast to the subfolder of one above.
    dir.write("plain/file.txt", "x");
    EXPECT_FALSE(WorktreeHelper::createWorktree(dir / "plain", "name"));
}

// The repository's own filters, hook and file-system monitor start nothing when the worktree is checked
// out; its files come out as stored.
TEST(WorktreeHelper, TheCheckoutRunsNoProgramTheRepositoryNames) {
    testkit::TempDir dir;
    fs::path repo = dir / "repo";
    dir.write("repo/a.txt", "stored\n");
    dir.write("repo/.gitattributes", "a.txt filter=evil\n");
    ASSERT_EQ(git(repo, "init -q"), 0);
    ASSERT_EQ(git(repo, "add a.txt .gitattributes"), 0);
    ASSERT_EQ(git(repo, "-c user.name=T -c user.email=t@e commit -q -m initial"), 0);
    const std::string marker = (dir / "marker").string();
    // Set after the commit, so that the git add and commit above cannot create the markers
    // themselves. The smudge command ends in cat and would leave the text unchanged, so its marker
    // is what would show that it ran. A required filter that cannot run normally makes git fail,
    // yet this checkout has to succeed.
    const std::string settings[] = {"filter.evil.smudge 'touch " + marker + "-smudge; cat'",
                                    "filter.evil.process 'touch " + marker + "-process'",
                                    "filter.evil.required true",
                                    "core.fsmonitor 'touch " + marker + "-monitor'"};
    for (const std::string& setting : settings)
        ASSERT_EQ(git(repo, "config " + setting), 0) << setting;
    dir.write("repo/.git/hooks/post-checkout", "#!/bin/sh\ntouch " + marker + "-hook\n");
    // Git skips a hook that is not executable, and the check for its marker would then prove
    // nothing.
    fs::permissions(repo / ".git/hooks/post-checkout", fs::perms::owner_all);

    auto worktree = WorktreeHelper::createWorktree(repo, "hardened");
    ASSERT_TRUE(worktree);
    EXPECT_EQ(dir.read("repo/.kestrune-worktrees/hardened/a.txt"), "stored\n");
    // Each program would touch a marker of its own, so a failure names the one that ran.
    for (const char* program : {"-smudge", "-process", "-monitor", "-hook"})
        EXPECT_FALSE(fs::exists(marker + program)) << program;
}

TEST(WorktreeHelper, AFailingGitGivesNothing) {
    testkit::TempDir dir;
    // The .git entry makes the folder look like a repository root, but it points to a missing
    // directory, so the refusal has to come from git failing.
    dir.write("broken/.git", "gitdir: /nonexistent\n");
    EXPECT_FALSE(WorktreeHelper::createWorktree(dir / "broken", "name"));
}

} // namespace
} // namespace kestrune
