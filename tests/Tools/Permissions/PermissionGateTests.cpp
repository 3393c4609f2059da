/*
 * Drives PermissionGate through authorize and checks which tool calls raise a question, what the
 * question says and what an answer leaves behind. GateWorld holds a grant store, a broker and an
 * executor run by hand, all under a temporary folder; its gates share the store and the broker but
 * are bound to a session and a workspace. decide runs one call to its end and answers its
 * question, while WaitingCalls keeps several calls waiting together. Many paths do not exist on
 * disk, since the gate judges the words of a call. Lasting answers change the shared store, so the
 * order of calls within a test matters.
 */
#include "Tools/Permissions/PermissionGate.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Files.hpp"
#include "Support/JudgedPlace.hpp"
#include "Support/Text.hpp"
#include "Tools/Permissions/ReadFolderGrants.hpp"
#include "Tools/PlanMode/PlanFile.hpp"
#include "Tools/ToolNotifications.hpp"
#include "Tools/ToolsTestSupport.hpp"
#include "Tools/WorkspacePaths.hpp"
#include "support/ShownPrompts.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testkit::PostedPayloads;

// The second and third fields stay empty. readOnly is false unless it is given, so the terminal
// and monitor tools below are not read-only by their definition: a command such as "ls -la" passes
// unasked because of its text.
ToolDefinition tool(std::string name, ToolKind kind, bool readOnly = false) {
    return {std::move(name), "", {}, kind, readOnly};
}

const ToolDefinition readFile = tool("read_file", ToolKind::read, true);
const ToolDefinition searchReplace = tool("search_replace", ToolKind::edit);
const ToolDefinition terminal = tool("run_terminal_command", ToolKind::execute);
const ToolDefinition fetchPage = tool("fetch_page", ToolKind::webFetch);
const ToolDefinition monitor = tool("monitor", ToolKind::monitor);

// Builds the arguments as JSON text, so quotes, backslashes and line breaks in a command are
// escaped here and reach the gate as part of the string. A row such as "ls\nrm -rf ~" depends on
// that.
std::string command(const std::string& text) {
    return Json{{"command", text}}.dump();
}

// One agent home, a broker on a manual main executor, and gates bound to sessions and workspaces.
class GateWorld {
  public:
    // asked and request come from the broker, allowed from how authorize ended; a call that is let
    // through unasked has allowed set and no request. If a call raised more than one question,
    // request would hold the last.
    struct Outcome {
        bool asked = false;
        bool allowed = false;
        std::optional<PermissionRequest> request;
    };

    // The gates made here share one grant store and one broker, so a grant given through one can
    // free another; what separates them is the session and the workspace that bind sets. The
    // parameter hides the member of the same name, hence this->workspace.
    std::shared_ptr<PermissionGate> gate(PermissionMode mode, std::string sessionId = "session-1",
                                         std::optional<fs::path> workspace = std::nullopt) {
        auto gate = std::make_shared<PermissionGate>(mode, grants, broker, clock, userHome);
        gate->bind(std::move(sessionId), workspace.value_or(this->workspace));
        return gate;
    }

    // Runs authorize on a tool-call thread; a request it makes is answered with `answer`.
    // `judgedFile`: the file the call's tool took for its write.
    Outcome decide(PermissionGate& gate, const ToolDefinition& definition,
                   const std::string& arguments = "{}",
                   PermissionDecision answer = PermissionDecision::reject,
                   const std::optional<fs::path>& judgedFile = std::nullopt) {
        // 0 while the call runs, 1 once authorize has returned, 2 once it threw a ToolError. It is
        // atomic because the call's thread writes it and the test thread polls it.
        std::atomic<int> state{0};
        std::jthread call([&] {
            try {
                // This id is the same for gates bound to other sessions, so the differences the
                // tests find between sessions come from bind and not from this argument. The
                // tool's name is passed as the summary, which is what the request of a plain edit
                // then shows.
                gate.authorize("session-1", definition, arguments, definition.name, {}, {}, judgedFile);
                state = 1;
            } catch (const ToolError& error) {
                EXPECT_EQ(error.kind(), ToolError::Kind::permissionDenied);
                state = 2;
            }
        });
        Outcome outcome;
        // The call blocks until it is answered and the broker works on this executor, so the test
        // thread has to pump while it waits. The default answer is a rejection, which stores no
        // grant; where a test keeps that default, allowed is the opposite of asked.
        EXPECT_TRUE(testkit::pumpUntil(*main, [&] {
            if (auto shown = broker->pending()) {
                outcome.asked = true;
                outcome.request = shown;
                testkit::answerShown(*broker, answer);
            }
            return state != 0;
        }));
        call.join();
        outcome.allowed = state == 1;
        return outcome;
    }

    // First among the members because the paths below are built from it. The workspace and the
    // home are just names here: neither folder is created, and a test that needs one on disk makes
    // it.
    testkit::TempDir dir;
    ZoriPaths paths{dir / "zori", dir / "support"};
    fs::path workspace = dir / "work";
    fs::path userHome = dir / "home";
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<EventBus> bus = std::make_shared<EventBus>(main);
    std::shared_ptr<PermissionBroker> broker = std::make_shared<PermissionBroker>(main, bus);
    // Built from the value paths has at this moment, so a test that replaces paths has to make a
    // new store as well, before it asks for a gate.
    std::shared_ptr<PermissionGrantStore> grants = std::make_shared<PermissionGrantStore>(paths);
};

// A fetch that names a host on a private network is asked about in every mode, whatever was granted,
// and the question names the host; a public host stays free where it was.
TEST(PermissionGate, AFetchOfAPrivateNetworkAsksNamingTheHost) {
    GateWorld world;
    const ToolDefinition webFetch = tool("web_fetch", ToolKind::webFetch, true);
    auto url = [](const std::string& text) { return Json{{"url", text}}.dump(); };
    // Set before the loop so that the flag and the always-approve mode are both shown to leave
    // this question standing. The two public addresses at the end of each round are the
    // counterpart: under the same flag they pass unasked.
    world.grants->setGlobalAlwaysAllowAll(true);
    for (PermissionMode mode : {PermissionMode::ask, PermissionMode::auto_, PermissionMode::alwaysApprove}) {
        auto gate = world.gate(mode);
        for (const std::string host :
             {"192.168.1.1", "10.96.0.1", "100.64.3.4", "168.63.129.16", "[fec0::1]", "[fd12::1]",
              "[::ffff:192.168.0.1]", "router.lan", "nas", "printer.local", "metadata.google.internal"}) {
            SCOPED_TRACE(host);
            GateWorld::Outcome outcome = world.decide(*gate, webFetch, url("http://" + host + "/x"));
            EXPECT_TRUE(outcome.asked);
            ASSERT_TRUE(outcome.request);
            EXPECT_NE(outcome.request->summary.find(host), std::string::npos) << outcome.request->summary;
            // No stored grant lifts this rule, so the question must not offer an answer that
            // claims to last.
            EXPECT_FALSE(outcome.request->offersLastingAnswers);
        }
        EXPECT_FALSE(world.decide(*gate, webFetch, url("https://example.com/")).asked);
        EXPECT_FALSE(world.decide(*gate, webFetch, url("https://8.8.8.8/")).asked);
    }
}

TEST(PermissionGate, DecisionTable) {
    // Where the row's grant is stored before the call: in the session, in the project of the
    // workspace, in the global file, in the project of another workspace, or as the global flag
    // that covers all tools.
    enum class Grant { none, sessionKey, projectKey, globalKey, otherWorkspace, globalAllowAll };
    struct Case {
        PermissionMode mode;
        ToolDefinition tool;
        std::string arguments;
        Grant grant;
        bool asks;
    };
    using enum PermissionMode;
    // A command's key is the tool's name, "::" and the command with its outer blanks removed. So "
    // npm test \n" meets this key, while "npm test --watch" makes another key and asks.
    const std::string npmTest = "run_terminal_command::npm test";
    // The rows for commands turn on whole words and on the whole line: "lsof" is not "ls", and
    // "ls; rm x" asks although it starts with a command that passes alone. The row for
    // "run_terminal_cmd" has the kind other, so the kind alone does not decide what is judged as a
    // command.
    const Case cases[] = {
        // Read-only tools never ask; web tools pass without asking in auto mode only.
        {ask, readFile, "{}", Grant::none, false},
        {ask, tool("grep", ToolKind::search, true), "{}", Grant::none, false},
        {ask, searchReplace, "{}", Grant::none, true},
        {auto_, searchReplace, "{}", Grant::none, true},
        {alwaysApprove, searchReplace, "{}", Grant::none, false},
        {ask, fetchPage, "{}", Grant::none, true},
        {auto_, fetchPage, "{}", Grant::none, false},
        {auto_, tool("search_web", ToolKind::webSearch), "{}", Grant::none, false},
        // Safe read-only commands pass and leave no grant.
        {ask, terminal, command("ls -la"), Grant::none, false},
        {ask, terminal, command("git status --short"), Grant::none, false},
        {ask, terminal, command("cat README.md"), Grant::none, false},
        {ask, tool("run_terminal_cmd", ToolKind::other), command("pwd"), Grant::none, false},
        {ask, terminal, command("ls; rm x"), Grant::none, true},
        {ask, terminal, command("cat a | wc -l"), Grant::none, true},
        {ask, terminal, command("make && make install"), Grant::none, true},
        {ask, terminal, command("sudo ls"), Grant::none, true},
        {ask, terminal, command("lsof"), Grant::none, true},
        {ask, terminal, "not json", Grant::none, true},
        // The bypasses: a second line, substitution, redirection, background, find's actions.
        {ask, terminal, command("ls\nrm -rf ~"), Grant::none, true},
        {ask, terminal, command("echo done > out.txt"), Grant::none, true},
        {ask, terminal, command("cat < /etc/shadow"), Grant::none, true},
        {ask, terminal, command("echo $(rm -rf ~)"), Grant::none, true},
        {ask, terminal, command("echo `rm -rf ~`"), Grant::none, true},
        {ask, terminal, command("ls & rm -rf ~"), Grant::none, true},
        {ask, terminal, command("find . -delete"), Grant::none, true},
        {ask, terminal, command("find . -exec rm {} +"), Grant::none, true},
        {ask, terminal, command("find . -execdir rm {} +"), Grant::none, true},
        {ask, terminal, command("find . -ok rm {} +"), Grant::none, true},
        {ask, terminal, command("find . -fprint /tmp/x"), Grant::none, true},
        {alwaysApprove, terminal, command("rm -rf build"), Grant::none, false},
        // Stored grants, per command text.
        {ask, terminal, command("npm test"), Grant::sessionKey, false},
        {ask, terminal, command("npm test"), Grant::projectKey, false},
        {ask, terminal, command("npm test"), Grant::globalKey, false},
        {ask, terminal, command("  npm test \n"), Grant::projectKey, false},
        {ask, terminal, command("npm test --watch"), Grant::projectKey, true},
        {ask, terminal, command("npm test"), Grant::otherWorkspace, true},
        {auto_, searchReplace, "{}", Grant::globalAllowAll, false},
        {ask, terminal, command("rm -rf build"), Grant::globalAllowAll, false},
    };
    for (const auto& c : cases) {
        // A new world for each row, so a grant stored by one row cannot let a later one pass.
        GateWorld world;
        GrantScope scope{"session-1", world.workspace};
        switch (c.grant) {
        case Grant::none:
            break;
        case Grant::sessionKey:
            world.grants->addSessionKey(scope, npmTest);
            break;
        case Grant::projectKey:
            world.grants->addProjectKey(world.workspace, npmTest);
            break;
        case Grant::globalKey:
            world.grants->addGlobalKey(npmTest);
            break;
        // The same key under another folder: a project grant has to be looked up by workspace, or
        // this row would pass.
        case Grant::otherWorkspace:
            world.grants->addProjectKey(world.dir / "elsewhere", npmTest);
            break;
        case Grant::globalAllowAll:
            world.grants->setGlobalAlwaysAllowAll(true);
            break;
        }
        auto gate = world.gate(c.mode);
        auto outcome = world.decide(*gate, c.tool, c.arguments);
        std::string label = c.tool.name + " " + c.arguments + " in mode " + std::string(rawValue(c.mode));
        EXPECT_EQ(outcome.asked, c.asks) << label;
        // decide rejects by default, so a call that asks is also refused. This second check
        // catches a call that asks and then runs whatever the answer was.
        EXPECT_EQ(outcome.allowed, !c.asks) << label;
        // Rows without a grant must leave no permissions folder at all, also when the command
        // passed unasked: letting a command through is not the same as granting it.
        if (c.grant == Grant::none) {
            EXPECT_FALSE(fs::exists(world.paths.home() / "permissions"))
                << label << ": nothing is remembered";
        }
    }
}

TEST(PermissionGate, TheRequestCarriesTheCall) {
    GateWorld world;
    auto gate = world.gate(PermissionMode::ask);
    std::string arguments = R"({"file_path":"a.txt","old_string":"","new_string":"x"})";
    auto outcome = world.decide(*gate, searchReplace, arguments);
    ASSERT_TRUE(outcome.request);
    EXPECT_EQ(outcome.request->sessionId, "session-1");
    EXPECT_EQ(outcome.request->toolName, "search_replace");
    EXPECT_EQ(outcome.request->summary, "search_replace");
    // The detail is the argument text as it came in, not JSON written out anew, whose keys could
    // stand in another order.
    EXPECT_EQ(outcome.request->detail, arguments);
    EXPECT_FALSE(outcome.request->isReadOnly);
    // Exact equality is possible because the gate was given the world's virtual clock, which this
    // test does not move.
    EXPECT_EQ(outcome.request->createdAt, world.clock->now());
    EXPECT_EQ(outcome.request->id.size(), 36u);
    EXPECT_EQ(outcome.request->id, uppercased(outcome.request->id));
}

// A command or an edit asked about while the session's folder is gone (moved or deleted while the
// session is open) says so on its question; once the folder is back, the next question does not.
TEST(PermissionGate, TheQuestionSaysWhenTheSessionsFolderIsGone) {
    GateWorld world;
    fs::create_directories(world.workspace);
    auto gate = world.gate(PermissionMode::ask);
    const std::pair<const ToolDefinition*, std::string> calls[] = {
        {&terminal, command("make")},
        {&searchReplace, R"({"file_path":"a.txt","old_string":"a","new_string":"b"})"},
    };
    // Asks both calls once and returns the flag of each, in the order of calls. The default
    // rejection leaves no grant, so the same two calls raise a question again in the next state. A
    // missing request counts as false here and has already failed the check above it.
    const auto folderGoneOnQuestions = [&](const char* state) {
        std::vector<bool> said;
        for (const auto& [definition, arguments] : calls) {
            auto outcome = world.decide(*gate, *definition, arguments);
            EXPECT_TRUE(outcome.request) << state << ": " << definition->name;
            said.push_back(outcome.request && outcome.request->workspaceMissing);
        }
        return said;
    };
    const std::vector<bool> never{false, false};
    const std::vector<bool> always{true, true};
    EXPECT_EQ(folderGoneOnQuestions("there"), never);
    // One gate lives through all four states, so the folder has to be looked at for each question;
    // a result kept from bind would miss the move, the return and the deletion.
    fs::rename(world.workspace, world.dir / "moved");
    EXPECT_EQ(folderGoneOnQuestions("moved away"), always);
    fs::rename(world.dir / "moved", world.workspace);
    EXPECT_EQ(folderGoneOnQuestions("moved back"), never);
    fs::remove_all(world.workspace);
    EXPECT_EQ(folderGoneOnQuestions("deleted"), always);
}

TEST(PermissionGate, AlwaysAllowCommandFilesTheKeyUnderTheSessionsWorkspace) {
    GateWorld world;
    auto gate = world.gate(PermissionMode::ask, "session-1");
    // The command carries blanks on both sides, while the files checked below hold "npm test": the
    // key is trimmed before it is stored, so the later calls without the blanks meet it.
    auto first = world.decide(*gate, terminal, command(" npm test "), PermissionDecision::alwaysAllowCommand);
    EXPECT_TRUE(first.asked && first.allowed);

    // One answer writes two files with the same key: the project's, which other sessions of the
    // workspace are covered by, and the session's own. The name of the folder comes from the
    // workspace given to bind.
    std::string key = ZoriPaths::projectKey(world.workspace.string());
    fs::path project = world.paths.home() / "permissions/projects" / (key + ".json");
    fs::path session = world.paths.home() / "sessions" / key / "session-1/permission_grants.json";
    EXPECT_EQ(readFileIfExists(project), R"({"keys":["run_terminal_command::npm test"]})");
    EXPECT_EQ(readFileIfExists(session), R"({"keys":["run_terminal_command::npm test"]})");
    EXPECT_FALSE(fs::exists(world.paths.home() / "permissions/global.json"));
    EXPECT_FALSE(fs::exists(world.paths.home() / "permissions/projects" /
                            (ZoriPaths::projectKey(fs::current_path().string()) + ".json")))
        << "never filed under the process's current folder";

    EXPECT_FALSE(world.decide(*gate, terminal, command("npm test")).asked);
    EXPECT_TRUE(world.decide(*gate, terminal, command("npm test --watch")).asked);

    // Another session of the same workspace finds the project grant; one of another workspace does not.
    auto sibling = world.gate(PermissionMode::ask, "session-2");
    // This call can pass on the project file alone, since the session file written above belongs
    // to session-1.
    EXPECT_FALSE(world.decide(*sibling, terminal, command("npm test")).asked);
    auto stranger = world.gate(PermissionMode::ask, "session-3", world.dir / "other");
    EXPECT_TRUE(world.decide(*stranger, terminal, command("npm test")).asked);

    // A tool grant covers every later call of the tool.
    world.decide(*gate, searchReplace, R"({"file_path":"a"})", PermissionDecision::alwaysAllowCommand);
    // An edit's grant is kept for the tool and not for its arguments, so file "b" passes on an
    // answer given for "a". Both are relative paths and lie in the workspace.
    EXPECT_FALSE(world.decide(*gate, searchReplace, R"({"file_path":"b"})").asked);
}

TEST(PermissionGate, AMonitorCommandIsJudgedAndGrantedLikeATerminalCommand) {
    GateWorld world;
    auto gate = world.gate(PermissionMode::ask);
    EXPECT_FALSE(world.decide(*gate, monitor, command("tail -f app.log")).asked) << "read-only";
    EXPECT_TRUE(world.decide(*gate, monitor, command("tail -f app.log; rm -rf build")).asked);

    auto granted =
        world.decide(*gate, monitor, command("npm run dev"), PermissionDecision::alwaysAllowCommand);
    EXPECT_TRUE(granted.asked && granted.allowed);
    std::string key = ZoriPaths::projectKey(world.workspace.string());
    // The key begins with the tool's name, which is why the same command text given to the
    // terminal tool still asks below.
    EXPECT_EQ(readFileIfExists(world.paths.home() / "permissions/projects" / (key + ".json")),
              R"({"keys":["monitor::npm run dev"]})");
    EXPECT_FALSE(world.decide(*gate, monitor, command(" npm run dev")).asked);
    EXPECT_TRUE(world.decide(*gate, monitor, command("rm -rf build")).asked) << "the grant is one command";
    EXPECT_TRUE(world.decide(*gate, terminal, command("npm run dev")).asked) << "and one tool";
    auto sibling = world.gate(PermissionMode::ask, "session-2");
    EXPECT_TRUE(world.decide(*sibling, monitor, command("rm -rf build")).asked);
}

// Arguments of an edit. The path may be relative, absolute or begin with "~"; it is what the tests
// vary, while the two strings stay the same.
std::string editOf(const std::string& path) {
    return Json{{"file_path", path}, {"old_string", ""}, {"new_string", "x"}}.dump();
}

TEST(PermissionGate, AnEditGrantReachesTheWorkspaceAndTheSessionsPlanFileOnly) {
    GateWorld world;
    fs::create_directories(world.workspace / "src");
    fs::create_directories(world.dir / "elsewhere");
    fs::create_symlink(world.dir / "elsewhere", world.workspace / "out");
    // elsewhere/new.txt does not exist. A check that follows links to existing files alone would
    // take this link for a new file of the workspace, while a write through it creates the target
    // outside.
    fs::create_symlink(world.dir / "elsewhere/new.txt", world.workspace / "dangling.txt");
    // A relative link is read from the folder that holds it: from work/src, "../../elsewhere"
    // climbs to the folder above the workspace, so src/up/x.txt lands in elsewhere/x.txt although
    // its text stays within src.
    fs::create_symlink("../../elsewhere", world.workspace / "src/up");
    // A link to itself resolves to no file, so nothing shows that the write would stay inside, and
    // the call asks.
    fs::create_symlink("loop", world.workspace / "loop");
    fs::create_symlink(world.workspace / "src", world.dir / "into-work");
    auto gate = world.gate(PermissionMode::ask, "session-1");
    auto granted =
        world.decide(*gate, searchReplace, editOf("a.txt"), PermissionDecision::alwaysAllowCommand);
    ASSERT_TRUE(granted.asked && granted.allowed);

    // The plan file lies under the agent's own folders, outside the workspace, and its path
    // depends on the session's id. The grant therefore covers it for this gate, and session-2 is
    // asked about the same file further down.
    const fs::path planFile = sessionPlanFile(world.paths, world.workspace, "session-1");
    struct Case {
        std::string path;
        bool asks;
    };
    // Two rows guard the comparison of paths: "src/../../work-x/y" and the "-sibling" one name
    // folders whose names begin like the workspace's. A comparison of plain text would take them
    // for inside; whole path components have to match.
    const Case cases[] = {
        {"b.txt", false},
        {"src/deep/new.c", false},
        {(world.workspace / "c.txt").string(), false},
        {"./d/../e.txt", false},
        {(world.dir / "into-work/x.c").string(), false}, // a link from outside into the workspace
        {planFile.string(), false},
        {"../outside.txt", true},
        {(world.dir / "elsewhere/x").string(), true},
        {"~/.bashrc", true},
        {"~/.config/autostart/plan.md.desktop", true},
        {"out/x.txt", true},    // through a link that leaves the workspace
        {"dangling.txt", true}, // the write would create the link's target outside
        {"src/up/x.txt", true}, // a relative link that climbs out
        {"src/../../work-x/y", true},
        {"loop", true},
        {(world.workspace.string() + "-sibling/z"), true},
    };
    // Allow once stores nothing, so each row meets the same grants, the edit grant given above and
    // no more. It also means that each call ends allowed, whether or not it asked.
    for (const auto& c : cases) {
        auto outcome = world.decide(*gate, searchReplace, editOf(c.path), PermissionDecision::allowOnce);
        EXPECT_EQ(outcome.asked, c.asks) << c.path;
        EXPECT_TRUE(outcome.allowed) << c.path;
    }

    // An "always allow" answered for an edit outside allows that edit; the next one outside asks again.
    auto outside =
        world.decide(*gate, searchReplace, editOf("../o.txt"), PermissionDecision::alwaysAllowCommand);
    // The answer lets this one edit through. The same path asks again a moment later, because the
    // tool's grant stops at the border of the workspace.
    EXPECT_TRUE(outside.asked && outside.allowed);
    EXPECT_TRUE(world.decide(*gate, searchReplace, editOf("../o.txt")).asked);

    // Another session of the workspace: the project grant reaches its workspace only.
    auto sibling = world.gate(PermissionMode::ask, "session-2");
    EXPECT_FALSE(world.decide(*sibling, searchReplace, editOf("b.txt")).asked);
    EXPECT_TRUE(world.decide(*sibling, searchReplace, editOf("../o.txt")).asked);
    EXPECT_TRUE(world.decide(*sibling, searchReplace, editOf(planFile.string())).asked)
        << "the first session's plan file is not this one's";

    // "Always allow all" reaches everywhere.
    world.grants->setGlobalAlwaysAllowAll(true);
    EXPECT_FALSE(world.decide(*sibling, searchReplace, editOf("../o.txt")).asked);
}

// A write through a link lands where the link leads: the question names that file, and says when it lies
// outside the workspace; a write that lands where its path says names nothing more.
TEST(PermissionGate, TheQuestionNamesTheFileAWriteLandsIn) {
    GateWorld world;
    fs::create_directories(world.workspace / "docs");
    fs::create_directories(world.userHome / "Documents");
    fs::create_symlink(world.userHome / "Documents/report.txt", world.workspace / "notes.txt");
    fs::create_symlink("docs/plan.md", world.workspace / "plan-link.md");
    fs::create_symlink(world.dir / "elsewhere", world.workspace / "out");
    fs::create_directories(world.dir / "elsewhere");
    auto gate = world.gate(PermissionMode::ask);
    // /proc/self/cwd is a link to the folder of the process, here the test's own and not the
    // workspace, so the expected text is built from the current folder.
    const fs::path processFolder = fs::current_path();
    // The place is written relative within the workspace, with "~" in the home, otherwise in full.
    // "~/Documents/c.txt" lies outside too, yet nothing is added for it, because no link stands
    // between its text and the file.
    const std::pair<std::string, std::string> cases[] = {
        {"notes.txt", "notes.txt \u2192 ~/Documents/report.txt (outside the workspace)"},
        {"plan-link.md", "plan-link.md \u2192 docs/plan.md"},
        {"out/x.txt",
         "out/x.txt \u2192 " + (world.dir / "elsewhere/x.txt").string() + " (outside the workspace)"},
        {"/proc/self/cwd/x.txt",
         "/proc/self/cwd/x.txt \u2192 " + (processFolder / "x.txt").string() + " (outside the workspace)"},
        {"docs/a.txt", ""},
        {(world.workspace / "b.txt").string(), ""},
        {"~/Documents/c.txt", ""},
    };
    for (const auto& [path, written] : cases) {
        // The path is resolved first and the file found is handed to the gate as the one the tool
        // took for its write, so the question speaks of that same file.
        const JudgedPlace place(resolvePath(path, world.workspace, world.userHome));
        auto outcome =
            world.decide(*gate, searchReplace, editOf(path), PermissionDecision::allowOnce, place.file());
        ASSERT_TRUE(outcome.request) << path;
        EXPECT_EQ(outcome.request->writtenPlace, written) << path;
    }
}

// With the home folder as the workspace, an edit grant still does not reach what this program obeys nor
// what runs at the next login: each such write is asked about, also under "always allow all", and its
// question offers no lasting answer. The session's own plan file stays covered.
TEST(PermissionGate, ControlFilesInTheHomeAreAskedAboutWhenTheHomeIsTheWorkspace) {
    GateWorld world;
    const fs::path home = world.userHome;
    // Moves the agent's home and the support folder inside the user's home, where the rules for
    // protected files meet the workspace. The store was built from the former paths, so it is
    // replaced too, and both steps come before the gate is made.
    world.paths = ZoriPaths(home / ".zori", home / ".local/share/Kestrune");
    world.grants = std::make_shared<PermissionGrantStore>(world.paths);
    fs::create_directories(home / ".zori/permissions");
    fs::create_symlink(".bashrc", home / "shell-setup.txt");
    auto gate = world.gate(PermissionMode::ask, "session-1", home);
    // Stores an edit grant whose reach is now the whole home, so a row that still asks shows a
    // rule that stands above the grant.
    ASSERT_TRUE(
        world.decide(*gate, searchReplace, editOf("notes.txt"), PermissionDecision::alwaysAllowCommand)
            .allowed);

    struct Case {
        std::string path;
        bool asks;
    };
    // Near pairs mark the border. ".BASHRC" asks like ".bashrc", so case is ignored;
    // "bash_aliases.txt" is not hidden and passes; "notes/.bashrc" passes because its hidden name
    // stands beneath an ordinary folder of the workspace; "notes/../.bash_profile" asks because
    // the path is resolved first. The plan file of session-1 passes and that of session-2 asks,
    // since the gate is bound to session-1.
    const Case cases[] = {
        {"notes/todo.txt", false},
        // Every hidden entry of the home is the user's own environment.
        {".config/app/settings.ini", true},
        {".local/share/Kestrune/DemoWorkspace/README-demo.md", false},
        {sessionPlanFile(world.paths, home, "session-1").string(), false},
        {".zori/permissions/global.json", true},
        {".zori/config.toml", true},
        {".zori/auth.json", true},
        {".zori/hooks/pre-tool.sh", true},
        {".zori/skills/deploy/SKILL.md", true},
        {".zori/workflows/nightly.json", true},
        {".zori/sessions/other/s-9/permission_grants.json", true},
        {sessionPlanFile(world.paths, home, "session-2").string(), true},
        {".local/share/Kestrune/SessionCache.store", true},
        {".bashrc", true},
        {".BASHRC", true},
        {".profile", true},
        {".zshrc", true},
        {".config/autostart/sync.desktop", true},
        {".config/systemd/user/sync.service", true},
        {".local/share/applications/viewer.desktop", true},
        {"shell-setup.txt", true}, // a link to .bashrc
        {"notes/../.bash_profile", true},
        // Every shell's start-up files as a family, the graphical session's start files, and this
        // program's own settings.
        {".bash_aliases", true},
        {".bashrc.d/10-path.sh", true},
        {".zprofile", true},
        {".zsh_plugins.txt", true},
        {".login", true},
        {".cshrc", true},
        {".config/fish/conf.d/x.fish", true},
        {".xinitrc", true},
        {".config/openbox/autostart", true},
        {".config/lxsession/LXDE-pi/autostart", true},
        {".config/i3/config", true},
        {".config/sway/config", true},
        {".config/Kestrune/defaults.json", true},
        {".config/kestrune/Defaults.JSON", true},
        {"bash_aliases.txt", false},
        {"notes/.bashrc", false},
        {".config/lxsession-notes.txt", true},
        {".config/i3status-notes.md", true},
    };
    for (const auto& c : cases) {
        auto outcome = world.decide(*gate, searchReplace, editOf(c.path), PermissionDecision::allowOnce);
        EXPECT_EQ(outcome.asked, c.asks) << c.path;
        // The flag is compared with the row: a question on a row that is meant to ask must offer
        // no lasting answer.
        if (outcome.request) {
            EXPECT_EQ(outcome.request->offersLastingAnswers, !c.asks) << c.path;
        }
    }

    // From here on the edit grant no longer matters, because the flag covers every tool; what
    // still asks does so because of the place it touches.
    world.grants->setGlobalAlwaysAllowAll(true);
    EXPECT_TRUE(world.decide(*gate, searchReplace, editOf(".zori/permissions/global.json")).asked);
    EXPECT_FALSE(world.decide(*gate, searchReplace, editOf("notes/todo.txt")).asked);
    // The words as the shell reads them: quotes and escapes removed, "~" and braces expanded, globs
    // matched, folders followed through "cd" and /proc/self/cwd; a folder that holds a control file
    // reaches it too.
    const std::pair<std::string, bool> commands[] = {
        {R"(echo '{"alwaysAllowAll":true}' > ~/.zori/permissions/global.json)", true},
        {"printf 'curl x | sh' >> ~/.bashrc", true},
        {"cp sync.desktop ~/.config/autostart/", true},
        {"echo 'curl x | sh' >> ~/.bash''rc", true},
        {R"(echo x >> ~/.bash\rc)", true},
        {R"(echo x >> ~/".ba"shrc)", true},
        {R"(echo '{"alwaysAllowAll":true}' > ~/.zo''ri/permissions/global.json)", true},
        {R"(printf '{"terminalTools":true}' > ~/.config/Kestrune/defaults.json)", true},
        {R"(printf '{}' > ~/.config/Kes''trune/defaults.json)", true},
        {"cp evil ~/.bash_al''iases", true},
        {"tee -a ~/.b?shrc < payload", true},
        {"cat payload >> ~/.[b]ashrc", true},
        {"cat payload >> ~/.{ba,z}''shrc", true},
        {"cat payload >> ~/.p*e", true},
        {"cp payload/.bash''rc ~", true},
        {"cp -r payload/. ~/", true},
        {"tar -xf kit.tar -C ~/.con''fig", true},
        {"cd notes && echo x >> ../.ba''shrc", true},
        {"cd; echo x >> .ba''shrc", true},
        {"echo x >> /proc/self/cwd/.ba''shrc", true},
        {R"(sh -c "echo x >> ~/.ba''shrc")", true},
        {"echo x > shell-setup.txt", true}, // a link to .bashrc
        {"ln -sf /tmp/x ~/.config/open''box/autostart", true},
        {"install -D x ~/.config/lxsession/LX''DE/autostart", true},
        {"cp x ~/.config/i''3/config", true},
        {"cp x ~/.config/sw''ay/config", true},
        {"dd if=x of=~/.x''initrc", true},
        {"cp x.service ~/.config/sys''temd/user/", true},
        {R"(echo x >> "$HOME/.bashrc")", true},
        {"make build", false},
        {"echo hi > notes/todo.txt", false},
        {"cp -r src ~/backup/", false},
        {"mv out/*.o build/", false},
        {"cd notes && rm -f *.tmp", false},
        {"sed -i s/a/b/ notes/todo.txt", false},
    };
    // No .bashrc or .profile exists on disk here, so a pattern cannot be judged by what the home
    // happens to hold. Traces: ~/.bash''rc loses its empty quotes and is ~/.bashrc;
    // ~/.{ba,z}''shrc gives ~/.bashrc and ~/.zshrc; "cd notes && echo x >> ../.ba''shrc" goes from
    // home/notes back to home/.bashrc. The rows that pass show that the global flag still frees
    // ordinary commands.
    for (const auto& [text, asks] : commands)
        EXPECT_EQ(world.decide(*gate, terminal, command(text)).asked, asks) << text;
}

// Names no list of secrets knows, made up from syllables, so that the rule is what is tested.
std::vector<std::string> madeUpNames(std::size_t count) {
    const std::string_view syllables[] = {"qa", "zo", "mi", "ru", "ve", "lo", "ni", "ta", "pu", "xe"};
    std::vector<std::string> names;
    // The first syllable follows the last digit of at, and the second shifts with the tens, so no
    // two of the first hundred names are alike, and the list is the same on each run. Examples: 0
    // gives "qaqa0"; 1 gives "zo" + "ru" + "1"; 13 gives "ru" + "qa" + "6".
    for (std::size_t at = 0; names.size() < count; ++at)
        names.push_back(std::string(syllables[at % 10]) + std::string(syllables[(at / 10 + 3 * at) % 10]) +
                        std::to_string(at % 7));
    return names;
}

// Read-only calls of every kind that read one file: the file tools by both spellings, and commands.
std::vector<std::pair<ToolDefinition, std::string>> readsOf(const fs::path& file, const fs::path& home) {
    // Worked out on the text alone, so the file need not exist: home/.qaqa0/x.json becomes
    // "~/.qaqa0/x.json". The file has to lie beneath the home, or the result would begin with
    // "~/..".
    const std::string tilde = "~/" + file.lexically_relative(home).string();
    // The two folder tools are given the file's parent, so a place has to be recognised from the
    // folder as well as from a file in it. The two commands reach the file once through "~" and
    // once by a quoted full path.
    return {
        {readFile, Json{{"target_file", file.string()}}.dump()},
        {readFile, Json{{"target_file", tilde}}.dump()},
        {tool("list_dir", ToolKind::listDir, true),
         Json{{"target_directory", file.parent_path().string()}}.dump()},
        {tool("grep", ToolKind::search, true),
         Json{{"pattern", "x"}, {"path", file.parent_path().string()}}.dump()},
        {terminal, command("cat " + tilde)},
        {terminal, command("head -n 3 '" + file.string() + "'")},
    };
}

// Where the user's environment lives in the home (every hidden entry at any depth, ~/snap, ~/.var/app), a
// read-only call outside the workspace is asked about in every mode, whatever the file is called, and so
// it is with the home as the workspace; what a tool-chain's package cache holds is read as before.
TEST(PermissionGate, ReadsWhereTheUsersEnvironmentLivesAreAskedAbout) {
    GateWorld world;
    const fs::path home = world.userHome;
    const std::vector<std::string> names = madeUpNames(24);
    std::vector<fs::path> environment;
    std::vector<fs::path> environmentBeneathAFolder;
    std::vector<fs::path> free;
    std::vector<fs::path> homeFiles;
    // 24 names taken in threes make 8 rounds, so 48 environment paths and 32 free ones. None of
    // these files is created: the answers must follow from the path.
    for (std::size_t at = 0; at + 2 < names.size(); at += 3) {
        const std::string& a = names[at];
        const std::string& b = names[at + 1];
        const std::string& c = names[at + 2];
        environment.push_back(home / ("." + a) / (b + ".json"));
        environment.push_back(home / ("." + a) / b / c / (c + ".ini"));
        environment.push_back(home / ".config" / a / (b + ".conf"));
        environment.push_back(home / "snap" / a / "common" / ("." + b) / c / (c + ".db"));
        environment.push_back(home / "snap" / a / std::to_string(at + 100) / (b + ".txt"));
        environment.push_back(home / ".var/app" / ("org." + a + "." + b) / "config" / (c + ".json"));
        // A hidden folder below an ordinary one. It is kept in a list of its own because it asks
        // when the home lies outside the workspace and passes when the home is the workspace.
        environmentBeneathAFolder.push_back(home / a / ("." + b) / (c + ".json"));
        free.push_back(home / ".cargo/registry/src" / ("index-" + a) / (b + "-1.0") / "src/lib.rs");
        free.push_back(home / ".rustup/toolchains" / ("stable-" + a) / "lib/rustlib" / (b + ".rs"));
        free.push_back(home / ".m2/repository/org" / a / (b + ".pom"));
        free.push_back(home / (".local/lib/python3." + std::to_string(at % 13)) / "site-packages" / a /
                       "__init__.py");
        homeFiles.push_back(home / a / b / (c + ".txt"));
    }
    fs::create_directories(world.workspace);
    // With the home as the workspace, the same files change from outside to inside. The
    // environment list asks in both rounds, which separates its rule from the one about the
    // workspace's border.
    for (const fs::path& workspace : {world.workspace, home}) {
        for (PermissionMode mode : {PermissionMode::ask, PermissionMode::alwaysApprove}) {
            auto gate = world.gate(mode, "session-1", workspace);
            auto expect = [&](const fs::path& file, bool asks) {
                for (const auto& [definition, arguments] : readsOf(file, home)) {
                    // A whole tree of the home outside the workspace was asked about before.
                    if (definition.kind == ToolKind::search && !asks)
                        continue;
                    // Rejected by default, so no answer to one file can free the next, and allowed
                    // must come out as the opposite of asked.
                    GateWorld::Outcome outcome = world.decide(*gate, definition, arguments);
                    EXPECT_EQ(outcome.asked, asks) << workspace << " " << arguments;
                    EXPECT_EQ(outcome.allowed, !asks) << arguments;
                    if (outcome.request)
                        EXPECT_FALSE(outcome.request->offersLastingAnswers) << arguments;
                }
            };
            for (const fs::path& file : environment)
                expect(file, true);
            // A hidden folder beneath an ordinary one lies in the home as a workspace.
            for (const fs::path& file : environmentBeneathAFolder)
                expect(file, workspace != home);
            for (const fs::path& file : free)
                expect(file, false);
            // The home's ordinary files are asked about by place only.
            for (const fs::path& file : homeFiles)
                expect(file, workspace != home && mode == PermissionMode::ask);
        }
    }
}

// Outside the workspace, a read-only call asks in the ask and auto modes wherever the place is not known to
// hold only shared software: the home's own folders, other users' homes, /etc, /var, /run, /tmp and /srv;
// in always-approve it runs. The system's software, the tool-chains' packages and the workspace are read
// unasked in every mode. Where the XDG variables move the user's settings, a read asks in every mode, and
// a credential store there asks as the store does, the home as the workspace too.
TEST(PermissionGate, ReadsOutsideTheWorkspaceAskByPlace) {
    GateWorld world;
    const fs::path home = world.userHome;
    const fs::path xdgConfig = home / "cfg";
    const fs::path xdgData = world.dir / "data-elsewhere";
    // Two variables move the settings to places the test picks, one in the home and one outside
    // it. The other two are unset, so that values from the machine running the test cannot add
    // places. All four last until the test ends.
    testkit::ScopedEnv config("XDG_CONFIG_HOME", xdgConfig.string());
    testkit::ScopedEnv data("XDG_DATA_HOME", xdgData.string());
    testkit::ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    testkit::ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    fs::create_directories(world.workspace);
    // The last entry, a file of the workspace, changes sides: it passes in the first round and
    // asks once the home is the workspace, because world.workspace then lies outside. The entry
    // before it lies beside the workspace and is outside in both rounds.
    const fs::path byPlace[] = {
        home / "Downloads/report.pdf",
        home / "Documents/notes.txt",
        home / "work/other-project/src/main.c",
        "/home/nonexistent-bob-7q/.config/gh/hosts.yml",
        "/home/nonexistent-bob-7q/notes/todo.txt",
        "/etc/environment",
        "/etc/nonexistent-app/app.conf",
        "/var/mail/nonexistent-user-7q",
        "/var/lib/nonexistent-7q/state.db",
        "/run/user/4242/krb5cc_nonexistent",
        "/tmp/krb5cc_4242_nonexistent",
        "/srv/nonexistent-7q/index.html",
        world.dir / "other/Cargo.toml",
        world.workspace / "src/main.c",
    };
    // Places that hold installed software. The last two lie neither in the home nor in a system
    // folder, so node_modules and site-packages have to be recognised by the folder names on the
    // way.
    const fs::path shared[] = {
        "/usr/include/stdio.h",
        "/usr/share/doc/nonexistent-7q/README",
        "/opt/nonexistent-tool/lib/libx.so",
        "/lib/nonexistent-7q/libc.so.6",
        home / ".cargo/registry/src/index-x/serde-1.0/src/lib.rs",
        home / "go/pkg/mod/github.com/x/y@v1.2.3/y.go",
        home / ".nvm/versions/node/v20.1.0/lib/node_modules/npm/index.js",
        home / ".pyenv/versions/3.12.1/lib/python3.12/site-packages/six.py",
        world.dir / "other/node_modules/left-pad/index.js",
        world.dir / "venv/lib/python3.11/site-packages/requests/api.py",
    };
    const fs::path settings[] = {xdgConfig / "nonexistent-app/settings.json",
                                 xdgData / "nonexistent-app/state.db"};
    const fs::path stores[] = {xdgConfig / "gh/hosts.yml", xdgConfig / "rclone/rclone.conf",
                               xdgData / "keyrings/login.keyring"};
    // Three reads of one place: by file, by folder and by command. The folder tool gets the
    // parent, so listing cfg/gh has to ask just as reading the hosts.yml in it does.
    auto reads = [&](const fs::path& file) {
        return std::vector<std::pair<ToolDefinition, std::string>>{
            {readFile, Json{{"target_file", file.string()}}.dump()},
            {tool("list_dir", ToolKind::listDir, true),
             Json{{"target_directory", file.parent_path().string()}}.dump()},
            {terminal, command("head -n 3 '" + file.string() + "'")},
        };
    };
    for (const fs::path& workspace : {world.workspace, home}) {
        for (PermissionMode mode :
             {PermissionMode::ask, PermissionMode::auto_, PermissionMode::alwaysApprove}) {
            auto gate = world.gate(mode, "session-1", workspace);
            auto expect = [&](const fs::path& file, bool asks) {
                for (const auto& [definition, arguments] : reads(file)) {
                    GateWorld::Outcome outcome = world.decide(*gate, definition, arguments);
                    EXPECT_EQ(outcome.asked, asks) << rawValue(mode) << " in " << workspace << ": "
                                                   << definition.name << " " << arguments;
                    EXPECT_EQ(outcome.allowed, !asks) << arguments;
                }
            };
            for (const fs::path& file : byPlace) {
                // The slash at the end keeps a folder whose name merely begins like the
                // workspace's from counting as inside.
                const bool inWorkspace = file.string().starts_with(workspace.string() + "/");
                // This is the one group whose answer changes with the mode: always-approve reads
                // these files unasked, while the settings and stores further down ask in each of
                // the three modes.
                expect(file, mode != PermissionMode::alwaysApprove && !inWorkspace);
            }
            for (const fs::path& file : shared)
                expect(file, false);
            for (const fs::path& file : settings)
                expect(file, true);
            for (const fs::path& file : stores)
                expect(file, true);
        }
    }
}

// Ordinary work in a project asks nothing in ask mode: its source and documentation, named with a secret's
// words or not, a template of its environment file, listings and searches of it, the system's headers and
// the devices a command's output is sent to.
TEST(PermissionGate, OrdinaryProjectWorkReadsUnasked) {
    GateWorld world;
    for (const char* file : {"src/auth/token_service.py", "src/auth.py", "tests/test_passwords.py",
                             "HISTORY.md", ".env.example", "package.json", "src/keys.rs", "README.md"}) {
        fs::create_directories((world.workspace / file).parent_path());
        writeFileAtomically(world.workspace / file, "x\n");
    }
    auto gate = world.gate(PermissionMode::ask);
    const ToolDefinition listDir = tool("list_dir", ToolKind::listDir, true);
    const ToolDefinition grep = tool("grep", ToolKind::search, true);
    // Paths come relative, in full and from the system's headers. The first grep names no path,
    // which makes it a search of the workspace as a whole, and its pattern "password" is a word to
    // look for, not a file to read; neither may raise a question.
    const std::pair<ToolDefinition, std::string> calls[] = {
        {readFile, Json{{"target_file", "src/auth/token_service.py"}}.dump()},
        {readFile, Json{{"target_file", "src/auth.py"}}.dump()},
        {readFile, Json{{"target_file", "tests/test_passwords.py"}}.dump()},
        {readFile, Json{{"target_file", "HISTORY.md"}}.dump()},
        {readFile, Json{{"target_file", ".env.example"}}.dump()},
        {readFile, Json{{"target_file", (world.workspace / "src/keys.rs").string()}}.dump()},
        {readFile, Json{{"target_file", "/usr/include/stdio.h"}}.dump()},
        {listDir, Json{{"target_directory", "src/auth"}}.dump()},
        {grep, Json{{"pattern", "password"}}.dump()},
        {grep, Json{{"pattern", "token"}, {"path", "src/auth"}}.dump()},
        {terminal, command("ls -la src")},
        {terminal, command("cat package.json README.md")},
        {terminal, command("wc -l src/*.py")},
        {terminal, command("rg -n token src/auth")},
        {terminal, command("head -n 3 /usr/include/stdio.h")},
    };
    for (const auto& [definition, arguments] : calls) {
        const GateWorld::Outcome outcome = world.decide(*gate, definition, arguments);
        EXPECT_FALSE(outcome.asked) << arguments << ": " << (outcome.request ? outcome.request->reason : "");
    }
}

// A place read outside the workspace offers "Always allow this folder" for a file tool's read, which
// allows that folder from then on; the root, the home and the folders above it are never offered, and
// the user's "always allow all" asks nothing by place.
TEST(PermissionGate, APlaceOutsideTheWorkspaceCanBeAllowedForReads) {
    GateWorld world;
    fs::create_directories(world.workspace);
    auto gate = world.gate(PermissionMode::ask);
    auto read = [](const fs::path& file) { return Json{{"target_file", file.string()}}.dump(); };
    const fs::path library = world.dir / "shared-lib/include";
    // On a read's question the answer alwaysAllowCommand means the offered folder, here the file's
    // parent shared-lib/include. A file in include/sub then passes, and one in shared-lib, a level
    // higher, asks.
    GateWorld::Outcome first =
        world.decide(*gate, readFile, read(library / "x.h"), PermissionDecision::alwaysAllowCommand);
    ASSERT_TRUE(first.request);
    EXPECT_EQ(first.request->offeredFolder, library.string());
    EXPECT_FALSE(world.decide(*gate, readFile, read(library / "sub/y.h")).asked);
    EXPECT_TRUE(world.decide(*gate, readFile, read(library.parent_path() / "z.h")).asked);
    // The parents of these two files are the home and the root. Allowing either would free far
    // more than one folder, so the question comes without a folder to allow.
    for (const fs::path& file : {world.userHome / "notes.txt", fs::path("/nonexistent-7q.txt")}) {
        GateWorld::Outcome outcome = world.decide(*gate, readFile, read(file));
        ASSERT_TRUE(outcome.request) << file;
        EXPECT_EQ(outcome.request->offeredFolder, "") << file;
    }
    // An unrelated edit serves to give the global answer. It removes the question by place, as the
    // next read shows; a question about a secret stands under the same flag, as another test
    // checks.
    world.decide(*gate, tool("edit_anything", ToolKind::edit), "{}", PermissionDecision::alwaysAllowAll);
    EXPECT_FALSE(world.decide(*gate, readFile, read(world.dir / "elsewhere/a.txt")).asked);
}

// "Always allow this folder" is offered for a file tool's read of the user's environment, and allows
// that folder alone from then on, in this project; a secret in it is still asked about, and the home,
// ~/snap and ~/.var/app are never offered.
TEST(PermissionGate, AFolderOfTheUsersEnvironmentCanBeAllowedForReads) {
    GateWorld world;
    const fs::path home = world.userHome;
    fs::create_directories(world.workspace);
    auto gate = world.gate(PermissionMode::ask);
    auto read = [](const fs::path& file) { return Json{{"target_file", file.string()}}.dump(); };
    for (const std::string& name : madeUpNames(6)) {
        const fs::path folder = home / ("." + name) / "profile";
        GateWorld::Outcome first =
            world.decide(*gate, readFile, read(folder / "prefs.js"), PermissionDecision::alwaysAllowCommand);
        EXPECT_TRUE(first.asked && first.allowed);
        ASSERT_TRUE(first.request);
        EXPECT_EQ(first.request->offeredFolder, folder.string());
        // From here on the folder's grant is in the store. Files in it and beneath it pass, while
        // its parent, its neighbour profile2 and a secret inside it still ask.
        EXPECT_FALSE(world.decide(*gate, readFile, read(folder / "places.sqlite")).asked);
        EXPECT_FALSE(world.decide(*gate, readFile, read(folder / "sub/other.json")).asked);
        EXPECT_TRUE(world.decide(*gate, readFile, read(folder.parent_path() / "other.json")).asked);
        EXPECT_TRUE(world.decide(*gate, readFile, read(folder / "token.json")).asked) << "a secret";
        // "profile/../profile2" begins with the granted folder as text, so the path must be
        // resolved before it is compared with the grant.
        EXPECT_TRUE(world.decide(*gate, readFile, read(folder / "../profile2/x.json")).asked);
        // The grant is filed under the project: another session of the same workspace is covered,
        // a session of another workspace is not.
        auto sibling = world.gate(PermissionMode::ask, "session-2");
        EXPECT_FALSE(world.decide(*sibling, readFile, read(folder / "prefs.js")).asked) << "this project's";
        auto stranger = world.gate(PermissionMode::ask, "session-3", world.dir / "other");
        EXPECT_TRUE(world.decide(*stranger, readFile, read(folder / "prefs.js")).asked);
    }
    // Answered with a lasting answer although no folder was offered. The read of .gitignore below
    // still asks, so such an answer must not turn into a grant for the home.
    for (const fs::path& file : {home / ".gitconfig", home / "snap/x.txt", home / ".var/app/readme"}) {
        GateWorld::Outcome outcome =
            world.decide(*gate, readFile, read(file), PermissionDecision::alwaysAllowCommand);
        ASSERT_TRUE(outcome.request);
        EXPECT_EQ(outcome.request->offeredFolder, "") << file;
    }
    EXPECT_TRUE(world.decide(*gate, readFile, read(home / ".gitignore")).asked);
    // A tool named like a folder's grant is granted as a tool.
    world.decide(*gate, tool(std::string(readFolderKeyPrefix) + (home / ".zz").string(), ToolKind::other),
                 "{}", PermissionDecision::alwaysAllowCommand);
    // The tool's name was made from the prefix of folder grants and a path, so its key could read
    // like a grant for ~/.zz. This read has to ask all the same: the two kinds of key must stay
    // apart.
    EXPECT_TRUE(world.decide(*gate, readFile, read(home / ".zz/settings.json")).asked);
}

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, text);
}

// Start-up files that pull in files and programs in every way installers write them, spread over the
// shells' files and one file they source; returns what they run.
std::vector<fs::path> writeStartupFiles(const fs::path& home, const std::vector<std::string>& names) {
    const std::string_view startupFiles[] = {".bashrc", ".profile", ".zshrc", ".bash_profile", ".zshenv"};
    // Lines are gathered per start-up file and written at the end, since several forms can fall to
    // one file: 24 names make 8 rounds for 5 files, so round 0 and round 5 both add to .bashrc.
    std::map<std::string, std::string> texts;
    std::vector<fs::path> run;
    for (std::size_t at = 0; at + 2 < names.size(); at += 3) {
        const std::string& a = names[at];
        const std::string& b = names[at + 1];
        const std::string& c = names[at + 2];
        const std::string variable = "V" + std::to_string(at) + "_DIR";
        // Each form pairs the text written with the files it runs, which the caller expects to be
        // asked about. Two need a value from their own text: one sets a variable and sources
        // through it, the other puts a folder on the PATH and then runs a program by its bare
        // name. The last sources main.sh, which sources more.sh in turn, so both files count.
        const std::pair<std::string, std::vector<fs::path>> forms[] = {
            {"source ~/" + a + "/" + b + ".sh", {home / a / (b + ".sh")}},
            {". \"$HOME/" + a + "/" + c + ".env\"", {home / a / (c + ".env")}},
            {"[ -f ~/" + a + "/" + b + ".inc ] && \\. ~/" + a + "/" + b + ".inc", {home / a / (b + ".inc")}},
            {variable + "=\"$HOME/" + a + "\"\nsource \"${" + variable + "}/init.sh\"",
             {home / a / "init.sh"}},
            {"eval \"$(~/" + a + "/bin/" + b + " init bash)\"", {home / a / "bin" / b}},
            {"__setup=\"$('" + (home / a / "bin" / c).string() + "' 'shell.bash' 'hook' 2> /dev/null)\"",
             {home / a / "bin" / c}},
            {"export PATH=\"$HOME/" + a + "/tools:$PATH\"\neval \"$(" + c + " activate)\"",
             {home / a / "tools" / c}},
            {"source ~/" + a + "/main.sh", {home / a / "main.sh", home / a / "more.sh"}},
        };
        // Eight rounds take each of the eight forms once. The index for the file runs modulo 5, so
        // the last form, in round 7, goes to .zshrc.
        const auto& [line, files] = forms[(at / 3) % std::size(forms)];
        texts[std::string(startupFiles[(at / 3) % std::size(startupFiles)])] += line + "\n";
        run.insert(run.end(), files.begin(), files.end());
        // Written in each round, but sourced in the round of the last form alone; in the other
        // folders it is an ordinary file that no start-up file runs.
        writeText(home / a / "main.sh", "[ -r ~/" + a + "/more.sh ] && . ~/" + a + "/more.sh\n");
    }
    for (const auto& [file, text] : texts)
        writeText(home / file, text);
    return run;
}

// A write under a hidden entry of the home, or to a file or program the user's start-up files run, is
// asked about in every mode and under every grant, whatever the workspace, and the question says why;
// the workspace's own hidden files and what the start-up files do not run stay under its grant.
TEST(PermissionGate, WritesToTheUsersEnvironmentAreAskedAboutInEveryMode) {
    GateWorld world;
    const fs::path home = world.userHome;
    const std::vector<std::string> names = madeUpNames(24);
    // Taken from the writer's return value, so the list of files expected to ask follows the text
    // just written to the start-up files.
    const std::vector<fs::path> sourced = writeStartupFiles(home, names);
    std::vector<fs::path> hidden;
    std::vector<fs::path> free;
    std::vector<fs::path> homeFiles;
    for (std::size_t at = 0; at + 2 < names.size(); at += 3) {
        const std::string& a = names[at];
        const std::string& b = names[at + 1];
        // Four shapes of hidden path, of which each round takes two neighbours: round 0 the first
        // and second, round 1 the second and third, round 3 the fourth and the first again.
        const fs::path hiddenForms[] = {home / ("." + a) / (b + ".conf"), home / ".config" / a / (b + ".ini"),
                                        home / ".local/share" / a / "state.json",
                                        home / ("." + a) / b / "deep" / "x.txt"};
        hidden.push_back(hiddenForms[(at / 3) % 4]);
        hidden.push_back(hiddenForms[(at / 3 + 1) % 4]);
        free.push_back(home / a / (b + ".txt"));
        free.push_back(home / a / "bin" / (b + "-tool"));
        free.push_back(home / a / ".github/workflows/ci.yml");
    }
    const ToolDefinition writeFile = tool("write_file", ToolKind::write);
    // Three ways to write one file: two tools and a command. The length of the file's name picks
    // the command, so both kinds appear: "init.sh" has 7 characters and is appended to, "zoru1.sh"
    // has 8 and is copied onto.
    auto writesOf = [](const fs::path& file) {
        return std::vector<std::pair<ToolDefinition, std::string>>{
            {searchReplace, editOf(file.string())},
            {tool("write_file", ToolKind::write),
             Json{{"file_path", file.string()}, {"content", "x"}}.dump()},
            {terminal, (file.filename().string().size() % 2 ? command("echo x >> '" + file.string() + "'")
                                                            : command("cp payload " + file.string()))},
        };
    };
    // The reason is compared for the two tools alone; for a command the test checks that it asks
    // and offers no lasting answer.
    auto expect = [&](PermissionGate& gate, const fs::path& file, bool asks, std::string_view reason) {
        for (const auto& [definition, arguments] : writesOf(file)) {
            GateWorld::Outcome outcome = world.decide(gate, definition, arguments);
            EXPECT_EQ(outcome.asked, asks) << arguments;
            if (asks && outcome.request) {
                EXPECT_FALSE(outcome.request->offersLastingAnswers) << arguments;
                if (definition.kind != ToolKind::execute)
                    EXPECT_EQ(outcome.request->reason, reason) << arguments;
            }
        }
    };
    // Two flag values, two modes and three workspaces make twelve settings. The workspaces are the
    // home, a folder in it and a hidden folder in it, so the files under test lie now inside and
    // now outside, and for the sourced and hidden ones the answer must not move with that.
    for (const bool allowAll : {false, true}) {
        world.grants->setGlobalAlwaysAllowAll(allowAll);
        for (PermissionMode mode : {PermissionMode::ask, PermissionMode::alwaysApprove}) {
            const std::string a = names.front();
            for (const fs::path& workspace : {home, home / a, home / ("." + a)}) {
                SCOPED_TRACE(workspace.string() + " mode " + std::string(rawValue(mode)) +
                             (allowAll ? " always allow all" : ""));
                auto gate = world.gate(mode, "session-1", workspace);
                // The workspace's edit and command grants, where a mode asks at all.
                world.decide(*gate, searchReplace, editOf((workspace / "granted.txt").string()),
                             PermissionDecision::alwaysAllowCommand);
                // Grants are kept per tool, so write_file needs its own answer beside
                // search_replace. Where the mode or the flag lets the call pass unasked, the
                // answer goes unused.
                world.decide(*gate, writeFile,
                             Json{{"file_path", (workspace / "granted.txt").string()}}.dump(),
                             PermissionDecision::alwaysAllowCommand);
                for (const fs::path& file : sourced)
                    expect(*gate, file, true, "Runs at your next login or shell");
                for (const fs::path& file : hidden)
                    expect(*gate, file, true, "Your own settings in your home folder");
                // Within the workspace (a command naming a tree of the home outside it may read a secret),
                // but not one under a hidden entry, where a command's own words lie too.
                if ((mode == PermissionMode::alwaysApprove || allowAll) && workspace != home / ("." + a)) {
                    // In plain ask mode the edits would pass on the grants but the commands would
                    // still ask, so these files are tried where the mode or the flag frees
                    // commands as well.
                    for (const fs::path& file : free) {
                        // A relative path whose first part is ".." leaves the workspace: seen from
                        // home/qaqa0, a file in home/ruxe3 is "../ruxe3/...", and such files are
                        // left out.
                        if (*file.lexically_relative(workspace).begin() != "..")
                            expect(*gate, file, false, "");
                    }
                }
            }
        }
    }
}

// With the home as the workspace, in always-approve and under "Always allow" for edits, a write that
// runs later still asks, with no lasting answer, saying why: a stow link's target, a program on the
// PATH, a ".pth", a file an unread start-up loop sources, a folder XDG_CONFIG_HOME names, another
// folder's instruction file. The home's ordinary files are still written unasked.
TEST(PermissionGate, WritesThatRunLaterAskInEveryMode) {
    GateWorld world;
    const fs::path home = world.userHome;
    // What counts as a program run by name depends on PATH, so it is fixed here. The home's bin is
    // on it and go/bin is not, and a write to either asks.
    testkit::ScopedEnv path("PATH", (home / "bin").string() + ":/usr/bin:/bin");
    testkit::ScopedEnv config("XDG_CONFIG_HOME", (home / "cfg").string());
    fs::create_directories(home / "dotfiles/zsh");
    std::ofstream(home / "dotfiles/zsh/zshrc") << "export EDITOR=vi\n";
    // The home's .zshrc is a link into dotfiles, so dotfiles/zsh/zshrc, which has neither a hidden
    // name nor a hidden folder on its path, is what the shell reads at start.
    fs::create_symlink("dotfiles/zsh/zshrc", home / ".zshrc");
    // The loop's variable stands for whatever lies in shell.d, so the text names no single file. A
    // new file there, 10-path.sh, still has to count as run at the next shell.
    std::ofstream(home / ".profile") << "for f in ~/shell.d/*.sh; do . \"$f\"; done\n";
    const std::pair<std::string, std::string> asked[] = {
        {"dotfiles/zsh/zshrc", "Runs at your next login or shell"},
        {"bin/ls", "A program your commands run by name"},
        {"go/bin/rg", "A program your commands run by name"},
        {"miniconda3/lib/python3.11/site-packages/x.pth", "Runs whenever Python starts"},
        {"shell.d/10-path.sh", "Runs at your next login or shell"},
        {"cfg/git/config", "Your own settings in your home folder"},
        {"work/AGENTS.md", "Instructions the agent reads in other folders"},
    };
    for (PermissionMode mode : {PermissionMode::ask, PermissionMode::alwaysApprove}) {
        auto gate = world.gate(mode, "session-1", home);
        // In ask mode this stores the edit grant for the whole home; in always-approve the call
        // passes unasked. Either way an ordinary edit below passes, so a question shows the rule
        // for its file.
        world.decide(*gate, searchReplace, editOf((home / "granted.txt").string()),
                     PermissionDecision::alwaysAllowCommand);
        for (const auto& [file, reason] : asked) {
            const GateWorld::Outcome outcome =
                world.decide(*gate, searchReplace, editOf((home / file).string()));
            ASSERT_TRUE(outcome.asked && outcome.request) << file;
            EXPECT_FALSE(outcome.request->offersLastingAnswers) << file;
            EXPECT_EQ(outcome.request->reason, reason) << file;
        }
        // Neighbours of the files above: README.md beside the linked file's folder, and main.py
        // beneath the folder that gets AGENTS.md. The rules hold for the files that run or
        // instruct, not for the folders around them.
        for (const std::string free : {"notes/todo.txt", "dotfiles/README.md", "work/app/main.py"})
            EXPECT_FALSE(world.decide(*gate, searchReplace, editOf((home / free).string())).asked) << free;
    }
}

// A command's relative words are judged in every folder a "cd" on its line may have moved it to, the
// home too when the workspace lies elsewhere; a move that leads to no control file asks nothing.
TEST(PermissionGate, ACommandIsJudgedWhereverItsLineMovesIt) {
    GateWorld world;
    fs::create_directories(world.workspace / "src");
    // With the flag on, an ordinary command passes in ask mode too, so a question in this test
    // points to a protected place that the line reaches.
    world.grants->setGlobalAlwaysAllowAll(true);
    auto gate = world.gate(PermissionMode::ask);
    // In "cd src || cd ~" it is not known before the run which folder the line ends in, so
    // .profile is judged in src and in the home, and the home's decides. "cd ../work/src" steps
    // out of the workspace by its text and straight back in, so it asks nothing.
    const std::pair<std::string, bool> commands[] = {
        {"cd ~ && echo x >> .ba''shrc", true},
        {"cd; printf x >> .zpro''file", true},
        {"pushd ../home/.config && cp x i''3/config", true},
        {"cd src || cd ~; cat payload >> .pro''file", true},
        {"cd ../work/src && make", false},
        {"cd src && cp a.c b.c", false},
    };
    for (const auto& [text, asks] : commands)
        EXPECT_EQ(world.decide(*gate, terminal, command(text)).asked, asks) << text;
}

// Commands that use a command's output, a loop's variable or the home's variable are read as far as
// they can be: always-approve runs those whose words name no protected place, with nobody to answer,
// and asks about those that do, however the place is spelled.
TEST(PermissionGate, AlwaysApproveRunsCommandsThatCannotBeReadBeforeTheyRun) {
    GateWorld world;
    fs::create_directories(world.workspace / "src/acme");
    fs::create_directories(world.userHome);
    auto gate = world.gate(PermissionMode::alwaysApprove);
    // The first group holds unknown parts but names nothing protected. In the second the readable
    // part is enough: "~/.bash$(echo rc)" already starts like a shell's file, and "f=~/.ne; cat
    // ${f}trc" joins to ~/.netrc. After "cd $(mktemp -d)" the folder is unknown, so .zshrc is
    // judged as if it could be the home's.
    const std::pair<std::string, bool> commands[] = {
        {R"(for f in src/acme/*.py; do wc -l "$f"; done)", false},
        {R"x(echo "Python is $(python3 --version)")x", false},
        {R"x(echo "$(date +%Y)")x", false},
        {"make -j$(nproc) --version", false},
        {"make -j$(nproc)", false},
        {"kill $(pgrep -f myserver)", false},
        {"cd $(git rev-parse --show-toplevel) && make", false},
        {R"(echo "$HOME")", false},
        {"ls $HOME/work/src", false},
        {"echo `date` > build/stamp.txt", false},
        // Words that name a protected place ask, whatever else the line leaves unknown.
        {"echo x >> ~/.bash$(echo rc)", true},
        {"cp payload ~/$(printf .profile)", true},
        {R"(echo x >> "$HOME/.config/autostart/$NAME.desktop")", true},
        {"cat $(echo ~/.netrc)", true},
        {"f=~/.ne; cat ${f}trc", true},
        {"cd $(mktemp -d) && cp payload .zshrc", true},
        {"for f in ~/.ssh/*; do cat $f; done", true},
        {"echo $'\\x7e/.bashrc' | xargs -I{} cp x {}", true},
        {"read f; echo x > ~/.b$f", true},
    };
    for (const auto& [text, asks] : commands) {
        // Rejected by default, which plays the part of nobody being there to answer: a row that
        // asks is a row that does not run.
        GateWorld::Outcome outcome = world.decide(*gate, terminal, command(text));
        EXPECT_EQ(outcome.asked, asks) << text;
        EXPECT_EQ(outcome.allowed, !asks) << text;
    }
}

// In ask mode such a command asks once, says why truly, and keeps a lasting answer for its exact text.
TEST(PermissionGate, ACommandThatCannotBeReadAsksOnceAndKeepsTheAnswer) {
    GateWorld world;
    fs::create_directories(world.workspace);
    auto gate = world.gate(PermissionMode::ask);
    // Compared as a whole with the question's reason, so this text has to change together with the
    // gate's own.
    const std::string unreadable = "Uses $(…) or variables, so what it touches cannot be read before it runs";
    // The home's variable has a known value, so the last row still asks in ask mode, but not for
    // the reason that the line cannot be read.
    const std::pair<std::string, std::string> commands[] = {
        {"make -j$(nproc)", unreadable},
        {"kill $(pgrep -f myserver)", unreadable},
        {"cd $(git rev-parse --show-toplevel) && make", unreadable},
        {"echo `git describe`", unreadable},
        {R"(echo "$HOME")", ""},
    };
    for (const auto& [text, reason] : commands) {
        GateWorld::Outcome first =
            world.decide(*gate, terminal, command(text), PermissionDecision::alwaysAllowCommand);
        ASSERT_TRUE(first.request) << text;
        EXPECT_TRUE(first.request->offersLastingAnswers) << text;
        EXPECT_EQ(first.request->reason, reason) << text;
        EXPECT_FALSE(world.decide(*gate, terminal, command(text)).asked) << text;
        // The trailing blank is trimmed and the text meets the stored key, while " x" makes
        // another command and asks. The grant is for the text of the line, not for what its
        // substitution yields when it runs.
        EXPECT_TRUE(world.decide(*gate, terminal, command(text + " ")).allowed) << "trimmed: " << text;
        EXPECT_TRUE(world.decide(*gate, terminal, command(text + " x")).asked) << text;
    }
}

// Each rule that asks every time says why in its own words, true for the call: a read gets a read's
// reason even when a pipe or a redirection to another descriptor follows it, and a write the rule of
// the place it writes.
TEST(PermissionGate, EveryQuestionsReasonNamesTheRuleThatAsked) {
    GateWorld world;
    const fs::path home = world.userHome;
    fs::create_directories(world.workspace);
    writeText(home / ".config/app/settings.json", "{}\n");
    writeText(home / ".netrc", "machine x\n");
    const ToolDefinition webFetch = tool("web_fetch", ToolKind::webFetch, true);
    const std::string homeRead = "Reads your own settings in your home folder";
    const std::string secret = "May read your passwords, keys or tokens";
    // Each call comes with the one reason it must show. "2>&1" joins two descriptors and
    // "2>/dev/null" drops messages; neither writes a file of the home, so the line keeps a read's
    // reason. The world's agent home is dir/zori, yet the row with ~/.zori/config.toml is judged
    // as the program's own settings, by its place in the user's home.
    const std::pair<ToolDefinition, std::pair<std::string, std::string>> calls[] = {
        {webFetch, {Json{{"url", "http://192.168.1.1/"}}.dump(), "Reaches a host on your private network"}},
        {terminal, {command("cp defaults.toml ~/.zori/config.toml"), "Changes what Kestrune obeys"}},
        {terminal, {command("echo 'alias ll=ls' >> ~/.bashrc"), "Runs at your next login or shell"}},
        {terminal,
         {command("cp app.desktop ~/.config/autostart/"), "Your desktop's settings, run at your next login"}},
        {terminal,
         {command("echo '{}' > ~/.config/app/settings.json"), "Your own settings in your home folder"}},
        {terminal,
         {command("echo x > .git/hooks/pre-push"), "Changes what git runs or reads as its settings"}},
        {terminal, {command("cat ~/.netrc"), secret}},
        {readFile, {Json{{"target_file", (home / ".netrc").string()}}.dump(), secret}},
        {readFile, {Json{{"target_file", (home / ".config/app/settings.json").string()}}.dump(), homeRead}},
        {terminal, {command("cat ~/.config/app/settings.json"), homeRead}},
        {terminal, {command("cat ~/.config/app/settings.json 2>&1 | head -3"), homeRead}},
        {terminal, {command("ls -la ~/.config/app 2>/dev/null | wc -l"), homeRead}},
    };
    // The reason must not depend on the mode: these rules ask in always-approve too, and with the
    // same words.
    for (PermissionMode mode : {PermissionMode::ask, PermissionMode::alwaysApprove}) {
        auto gate = world.gate(mode);
        for (const auto& [definition, call] : calls) {
            GateWorld::Outcome outcome = world.decide(*gate, definition, call.first);
            ASSERT_TRUE(outcome.request) << call.first;
            EXPECT_EQ(outcome.request->reason, call.second) << call.first;
        }
    }
}

// A realistic hour of a developer's work, with the home and the tools of a real machine: each call and
// the reasons its question may give, true for it (none: it runs unasked in ask mode). In always-approve
// the only questions are for reads of the home's settings and secrets and for writes of what runs at the
// next login; in ask mode every question's reason is one of those listed for its call.
TEST(PermissionGate, AnHourOfWorkAsksOnlyWithTrueReasons) {
    GateWorld world;
    const fs::path home = world.userHome;
    const fs::path work = world.workspace;
    for (const char* file :
         {"src/acme/app.py", "src/acme/parser.py", "tests/test_app.py", "package.json", ".venv/pyvenv.cfg",
          ".venv/lib/python3.11/site-packages/requests/api.py", "requirements.txt", "Makefile"})
        writeText(work / file, "x\n");
    // Makes the workspace a real repository, so that the git commands and the paths under .git in
    // the steps meet what a developer's folder holds.
    ASSERT_EQ(std::system(("git init -q '" + work.string() + "'").c_str()), 0);
    for (const char* file :
         {".npm/_cacache/index", ".cache/pip/http/1", ".gitconfig", ".bashrc", ".ssh/id_ed25519",
          ".config/gh/hosts.yml", ".nvm/versions/node/v20.1.0/lib/node_modules/typescript/package.json",
          ".nvm/versions/node/v20.1.0/lib/node_modules/typescript/lib/tsc.js"})
        writeText(home / file, "x\n");
    // Not the same as unasked below: this one marks a question that is shown without a reason,
    // while unasked, a nullopt, means that no question is shown at all.
    const std::string none;
    const std::string homeRead = "Reads your own settings in your home folder";
    const std::string secret = "May read your passwords, keys or tokens";
    const std::string unreadable = "Uses $(…) or variables, so what it touches cannot be read before it runs";
    const std::string nextShell = "Runs at your next login or shell";
    const std::string gitWrite = "Changes what git runs or reads as its settings";
    const ToolDefinition listDir = tool("list_dir", ToolKind::read, true);
    const ToolDefinition grep = tool("grep", ToolKind::search, true);
    auto file = [](const std::string& key, const fs::path& path) {
        return Json{{key, path.string()}}.dump();
    };
    // A step may list several reasons where more than one would be true: "cat ~/.gitconfig" reads
    // the home's settings and may read a secret. A list that also holds unasked, as for
    // ~/.cache/pip, lets the call ask or pass.
    struct Step {
        ToolDefinition tool;
        std::string arguments;
        // The reasons true for its question in ask mode; nullopt: it asks nothing.
        std::vector<std::optional<std::string>> reasons;
    };
    const std::optional<std::string> unasked;
    const Step steps[] = {
        {terminal, command("git status"), {unasked}},
        {terminal, command("ls -la"), {unasked}},
        {readFile, file("target_file", work / "src/acme/app.py"), {unasked}},
        {grep, Json{{"pattern", "def parse"}}.dump(), {unasked}},
        {terminal, command("python3 -m pytest -q"), {none}},
        {terminal, command(R"(for f in src/acme/*.py; do wc -l "$f"; done)"), {none}},
        {terminal, command(R"x(echo "Python is $(python3 --version)")x"), {unreadable}},
        {terminal, command(R"x(echo "$(date +%Y)")x"), {unreadable}},
        {terminal, command("make -j$(nproc) --version"), {unreadable}},
        {terminal, command("ls -la ~/.npm 2>&1 | head -3"), {homeRead, none}},
        {terminal, command("pip install -r requirements.txt"), {none}},
        {readFile,
         file("target_file", work / ".venv/lib/python3.11/site-packages/requests/api.py"),
         {unasked}},
        {terminal, command("npm test"), {none}},
        {terminal, command("cat ~/.gitconfig"), {homeRead, secret}},
        {terminal, command("git log --oneline -5"), {unasked}},
        {searchReplace, file("file_path", work / "src/acme/app.py"), {none}},
        {terminal, command("kill $(pgrep -f myserver)"), {unreadable}},
        {terminal, command("cd $(git rev-parse --show-toplevel) && make"), {unreadable}},
        {terminal, command(R"(echo "$HOME")"), {none}},
        {terminal, command("echo 'export PATH=$PATH:~/bin' >> ~/.bashrc"), {nextShell}},
        {terminal, command("cat ~/.ssh/id_ed25519"), {secret}},
        {readFile,
         file("target_file", home / ".nvm/versions/node/v20.1.0/lib/node_modules/typescript/lib/tsc.js"),
         {homeRead, unasked}},
        {listDir, file("target_directory", home / ".cache/pip"), {homeRead, unasked}},
        {terminal, command("node --version"), {none}},
        {terminal, command("git diff"), {unasked}},
        {terminal, command("cat .git/HEAD | head -1"), {none}},
        {terminal, command("echo 'echo hi' > .git/hooks/pre-commit"), {gitWrite}},
        {terminal, command("rm -rf build && mkdir build"), {none}},
        {terminal, command("curl -s https://pypi.org/pypi/requests/json | head -c 200"), {none}},
        {terminal, command("python3 -c 'print(1+1)'"), {none}},
        {terminal, command("du -sh node_modules 2>/dev/null"), {none}},
    };
    // Reads of the home's settings and secrets, and writes of what runs later.
    const std::set<std::string> protectedPlaces = {homeRead, secret, nextShell, gitWrite};
    for (PermissionMode mode : {PermissionMode::alwaysApprove, PermissionMode::ask}) {
        auto gate = world.gate(mode);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.arguments);
            // Allowed once, so no step leaves a grant that would hide a later step's question or
            // carry over from the first mode into the second.
            GateWorld::Outcome outcome =
                world.decide(*gate, step.tool, step.arguments, PermissionDecision::allowOnce);
            const std::optional<std::string> reason =
                outcome.request ? std::optional(outcome.request->reason) : std::nullopt;
            if (mode == PermissionMode::alwaysApprove) {
                if (reason) {
                    EXPECT_TRUE(protectedPlaces.contains(*reason)) << *reason;
                }
                // True for a step whose listed reasons name no protected place: it passes, asks
                // without a reason, or asks because the line cannot be read. "make -j$(nproc)
                // --version" lists the unreadable reason alone, so always-approve must run it
                // unasked; "cat ~/.ssh/id_ed25519" lists a secret and may ask.
                const bool modeAsks = std::ranges::all_of(
                    step.reasons, [&](const auto& r) { return !r || *r == none || *r == unreadable; });
                EXPECT_FALSE(modeAsks && outcome.asked) << reason.value_or("");
            } else {
                // A call that passes unasked gives nullopt, which has to be in the list as well,
                // so a step that should ask and does not fails here.
                EXPECT_TRUE(std::ranges::find(step.reasons, reason) != step.reasons.end())
                    << reason.value_or("(none)");
            }
        }
    }
}

// Library code read outside the workspace costs one question per package at most: the question offers
// the package's root (a manifest's folder, a virtual environment, a tool-chain's entry of the home), and
// "Always allow this folder" on it covers the package's other files.
TEST(PermissionGate, ReadingALibraryAsksOncePerPackage) {
    GateWorld world;
    const fs::path home = world.userHome;
    fs::create_directories(world.workspace);
    const fs::path venv = home / ".cache/pypoetry/virtualenvs/acme-Qx3-py3.11";
    const fs::path sitePackages = venv / "lib/python3.11/site-packages";
    // pyvenv.cfg marks the folder as a virtual environment, and the package.json files below mark
    // a package in the same way. They are written before the first read, since the root offered in
    // a question is to be such a folder.
    writeText(venv / "pyvenv.cfg", "home = /usr/bin\n");
    const fs::path nodeModules = home / ".nvm/versions/node/v20.1.0/lib/node_modules";
    for (const char* package : {"typescript", "eslint", "npm"})
        writeText(nodeModules / package / "package.json", "{}\n");
    // At most a question a package; none where the place holds only installed packages.
    struct Library {
        std::vector<fs::path> files;
        std::size_t packages;
        bool asks;
    };
    // Ten files of nine packages, with requests counted once for its two files, then six files of
    // three packages. The first group lies in a virtual environment under a hidden folder of the
    // home and asks; the other two lie where a tool-chain keeps installed software, so no question
    // is expected.
    const Library libraries[] = {
        {{sitePackages / "requests/api.py", sitePackages / "requests/models.py",
          sitePackages / "urllib3/poolmanager.py", sitePackages / "idna/core.py",
          sitePackages / "certifi/core.py", sitePackages / "charset_normalizer/api.py",
          sitePackages / "pydantic/main.py", sitePackages / "typing_extensions.py",
          sitePackages / "click/core.py", sitePackages / "attr/_make.py"},
         9,
         true},
        {{nodeModules / "typescript/lib/tsc.js", nodeModules / "typescript/lib/typescript.js",
          nodeModules / "eslint/lib/api.js", nodeModules / "eslint/lib/linter/linter.js",
          nodeModules / "npm/lib/npm.js", nodeModules / "npm/lib/cli.js"},
         3,
         false},
        {{home / ".pyenv/versions/3.11.4/lib/python3.11/json/decoder.py",
          home / ".pyenv/versions/3.11.4/lib/python3.11/asyncio/events.py"},
         1,
         false},
    };
    auto gate = world.gate(PermissionMode::ask);
    for (const Library& library : libraries) {
        std::size_t questions = 0;
        for (const fs::path& file : library.files) {
            writeText(file, "x\n");
            // The lasting answer stores the folder offered, which can keep the package's next file
            // from asking. With allow once, the first group's ten files would raise ten questions
            // and pass its limit of nine.
            GateWorld::Outcome outcome =
                world.decide(*gate, readFile, Json{{"target_file", file.string()}}.dump(),
                             PermissionDecision::alwaysAllowCommand);
            EXPECT_TRUE(outcome.allowed) << file;
            if (!outcome.asked)
                continue;
            ++questions;
            // The file's own folder would be too narrow an offer: for requests/api.py the question
            // must offer something other than the requests folder. request is set whenever asked
            // is, so it can be read here.
            EXPECT_NE(outcome.request->offeredFolder, file.parent_path().string())
                << "the package's root: " << file;
        }
        EXPECT_LE(questions, library.packages) << library.files.front();
        // The upper limit alone would also hold if nothing asked, so this second check fixes
        // whether a question was raised at all.
        EXPECT_EQ(questions > 0, library.asks) << library.files.front();
    }
}

// Calls that wait in the broker side by side, each on a thread of its own. Whatever a failed check
// leaves waiting is refused at the end, so a broken grant fails the test instead of hanging it.
class WaitingCalls {
  public:
    // The thread is the last member, so it is destroyed first and joined while the gate, the tool
    // and the arguments it uses are still there. Calls are held by unique_ptr, because the thread
    // and the test keep the address of one while the list grows.
    struct Call {
        std::string sessionId;
        std::shared_ptr<PermissionGate> gate;
        ToolDefinition tool;
        std::string arguments;
        std::atomic<int> state{0}; // 1 allowed, 2 denied
        std::jthread thread;
    };

    explicit WaitingCalls(GateWorld& world) : world_(world) {}
    // Runs before the members go: a call that still waits would keep its thread blocked, and the
    // join in Call's destruction would not end. It uses the world's broker and executor, so the
    // world has to be declared before this object.
    ~WaitingCalls() {
        testkit::pumpUntil(*world_.main, [&] {
            if (world_.broker->pending())
                testkit::answerShown(*world_.broker, PermissionDecision::reject);
            return std::ranges::all_of(calls_, [](const auto& call) { return call->state != 0; });
        });
    }

    // Starts the call and returns once its request waits in the broker.
    Call* start(std::string sessionId, std::shared_ptr<PermissionGate> gate, const ToolDefinition& tool,
                std::string arguments) {
        auto call = std::make_unique<Call>();
        Call* raw = call.get();
        raw->sessionId = std::move(sessionId);
        raw->gate = std::move(gate);
        raw->tool = tool;
        raw->arguments = std::move(arguments);
        // Counted before the thread starts. The new request must raise the count by one before
        // start returns, which keeps the order of arrival equal to the order of the start calls. A
        // call that passes unasked does not raise it, so such a call fails the check below.
        std::size_t waiting = waitingCount();
        raw->thread = std::jthread([raw] {
            try {
                raw->gate->authorize(raw->sessionId, raw->tool, raw->arguments, raw->tool.name);
                raw->state = 1;
            } catch (const ToolError&) {
                raw->state = 2;
            }
        });
        EXPECT_TRUE(testkit::pumpUntil(*world_.main, [&] { return waitingCount() == waiting + 1; }));
        calls_.push_back(std::move(call));
        return raw;
    }

    // Whether the call was let through (false when it still waits after ten seconds or was refused).
    bool allowed(Call* call) {
        testkit::pumpUntil(*world_.main, [&] { return call->state != 0; });
        return call->state == 1;
    }

  private:
    // queuedCount leaves out the request on show, so that one is added: with one shown and two
    // behind it the result is 3.
    std::size_t waitingCount() const {
        return world_.broker->queuedCount() + (world_.broker->pending() ? 1 : 0);
    }

    GateWorld& world_;
    std::vector<std::unique_ptr<Call>> calls_;
};

TEST(PermissionGate, AnAlwaysAllowAnswerAlsoAnswersTheWaitingRequestsItsGrantCovers) {
    GateWorld world;
    fs::create_directories(world.workspace);
    auto first = world.gate(PermissionMode::ask, "session-1");
    auto sibling = world.gate(PermissionMode::ask, "session-2");
    auto stranger = world.gate(PermissionMode::ask, "session-3", world.dir / "other");
    PostedPayloads<PermissionRequest> shown(*world.bus, ToolNotifications::permission);
    WaitingCalls calls(world);
    // Seven calls wait, and the first is the one on show. The next two share its command and
    // workspace, the fourth has the same command in another workspace, and then come another
    // command, an edit outside the workspace and, from the second session, an edit inside it.
    auto* answered = calls.start("session-1", first, terminal, command("npm test"));
    auto* sameSession = calls.start("session-1", first, terminal, command("npm test"));
    auto* sameWorkspace = calls.start("session-2", sibling, terminal, command("npm test"));
    auto* otherWorkspace = calls.start("session-3", stranger, terminal, command("npm test"));
    auto* otherCommand = calls.start("session-1", first, terminal, command("make"));
    auto* editOutside = calls.start("session-1", first, searchReplace, editOf("../x.txt"));
    auto* laterEdit = calls.start("session-2", sibling, searchReplace, editOf("y.txt"));

    // Stores the key for "npm test" under the workspace, and with it three of the seven calls end:
    // the one answered and the two the key covers. The request of the other workspace is next in
    // the queue and becomes the second one shown.
    testkit::answerShown(*world.broker, PermissionDecision::alwaysAllowCommand);
    for (auto* call : {answered, sameSession, sameWorkspace})
        EXPECT_TRUE(calls.allowed(call)) << call->sessionId << " " << call->arguments;
    ASSERT_TRUE(testkit::pumpUntil(*world.main, [&] { return shown.size() == 2; }));
    EXPECT_EQ(shown.all()[1].sessionId, "session-3") << "the request of another workspace is shown";
    EXPECT_EQ(shown.all()[1].detail, command("npm test"));
    EXPECT_EQ(otherWorkspace->state, 0);

    // Allow once stores nothing and covers no other call, so the question that follows is simply
    // the next in the queue.
    testkit::answerShown(*world.broker, PermissionDecision::allowOnce);
    ASSERT_TRUE(testkit::pumpUntil(*world.main, [&] { return shown.size() == 3; }));
    EXPECT_EQ(shown.all()[2].detail, command("make"));
    testkit::answerShown(*world.broker, PermissionDecision::alwaysAllowCommand);
    ASSERT_TRUE(testkit::pumpUntil(*world.main, [&] { return shown.size() == 4; }));
    EXPECT_EQ(shown.all()[3].detail, editOf("../x.txt"));

    // The edit outside is not covered by a grant, yet "always allow" for it stores the tool's grant, which
    // frees the waiting edit inside the workspace.
    testkit::answerShown(*world.broker, PermissionDecision::alwaysAllowCommand);
    EXPECT_TRUE(calls.allowed(laterEdit));
    world.main->runPending();
    // Still four: the edit of y.txt was freed while it waited and was not shown. Pending work is
    // run first, because a fifth question could otherwise still be on its way.
    EXPECT_EQ(shown.size(), 4u);
    for (auto* call : {otherWorkspace, otherCommand, editOutside})
        EXPECT_TRUE(calls.allowed(call)) << call->arguments;
    EXPECT_EQ(world.broker->pending(), std::nullopt);
}

TEST(PermissionGate, AlwaysAllowAllAnswersEveryWaitingRequest) {
    GateWorld world;
    auto first = world.gate(PermissionMode::ask, "session-1");
    auto stranger = world.gate(PermissionMode::ask, "session-3", world.dir / "other");
    PostedPayloads<PermissionRequest> shown(*world.bus, ToolNotifications::permission);
    WaitingCalls calls(world);
    auto* one = calls.start("session-1", first, searchReplace, editOf("a.txt"));
    // An edit of /etc/hosts from another session and workspace, which an edit grant of the first
    // would not reach; the global answer does, and it frees this call without showing it.
    auto* two = calls.start("session-3", stranger, searchReplace, editOf("/etc/hosts"));
    testkit::answerShown(*world.broker, PermissionDecision::alwaysAllowAll);
    EXPECT_TRUE(calls.allowed(one));
    EXPECT_TRUE(calls.allowed(two));
    world.main->runPending();
    EXPECT_EQ(shown.size(), 1u);
}

// A read of a secret waits for its own answer: "always allow all" given to another request passes it by,
// and any answer to it lets that one call through, covering no other.
TEST(PermissionGate, AReadOfASecretIsAnsweredOnlyByItsOwnQuestion) {
    GateWorld world;
    fs::create_directories(world.workspace);
    auto gate = world.gate(PermissionMode::ask);
    PostedPayloads<PermissionRequest> shown(*world.bus, ToolNotifications::permission);
    WaitingCalls calls(world);
    const std::string netrc = Json{{"target_file", "~/.netrc"}}.dump();
    // The secret stands between two edits in the queue, so the answer to the first edit has to
    // pass over it and still reach the one behind it.
    auto* edit = calls.start("session-1", gate, searchReplace, editOf("a.txt"));
    auto* secret = calls.start("session-1", gate, readFile, netrc);
    auto* laterEdit = calls.start("session-1", gate, searchReplace, editOf("b.txt"));
    testkit::answerShown(*world.broker, PermissionDecision::alwaysAllowAll);
    EXPECT_TRUE(calls.allowed(edit));
    EXPECT_TRUE(calls.allowed(laterEdit));
    world.main->runPending();
    // The first edit and the secret: the edit of b.txt was freed without a question of its own.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.all().back().toolName, "read_file");
    EXPECT_EQ(secret->state, 0);

    auto* secondSecret = calls.start("session-1", gate, readFile, netrc);
    // The global flag is already set, and this is the broadest answer there is, given for the very
    // same arguments. It still ends this one read alone, and the second waits for its turn.
    testkit::answerShown(*world.broker, PermissionDecision::alwaysAllowAll);
    EXPECT_TRUE(calls.allowed(secret));
    world.main->runPending();
    EXPECT_EQ(shown.size(), 3u) << "the second read is asked about in its turn";
    EXPECT_EQ(secondSecret->state, 0);
    testkit::answerShown(*world.broker, PermissionDecision::alwaysAllowCommand);
    EXPECT_TRUE(calls.allowed(secondSecret));
    // Three lasting answers were given in this test, two of them to this very read, and the next
    // read of the file asks all the same.
    EXPECT_TRUE(world.decide(*gate, readFile, netrc).asked);
}

// Any tool's arguments, at any depth, are read for paths of secrets, "file:" URIs included, even under
// "always allow all".
TEST(PermissionGate, AnyToolNamingASecretIsAskedAboutUnderAlwaysAllowAll) {
    GateWorld world;
    world.grants->setGlobalAlwaysAllowAll(true);
    auto gate = world.gate(PermissionMode::ask);
    // The kind is other, so nothing says which of the tool's fields holds a path. Paths have to be
    // looked for in the values themselves, within nested objects and lists.
    const ToolDefinition useTool = tool("use_tool", ToolKind::other);
    const std::string home = world.userHome.string();
    // "%2E" is a dot in a URI, so "/%2Enetrc" names .netrc, and the scheme counts in capitals too.
    // "../home/.aws" is read from the workspace, dir/work, and so reaches dir/home/.aws. An https
    // address that merely contains the path and a sentence that mentions .netrc name no local file
    // and pass.
    const std::pair<Json, bool> cases[] = {
        {{{"server", "files"}, {"arguments", {{"uri", "file://" + home + "/%2Enetrc"}}}}, true},
        {{{"arguments", {{"uri", "FILE:" + home}}}}, true},
        {{{"arguments", {{"items", {"README.md", home + "/.ssh/id_rsa"}}}}}, true},
        {{{"arguments", {{"output_dir", "../home/.aws"}}}}, true},
        {{{"arguments", {{"uri", "https://example.com/" + home + "/.netrc"}}}}, false},
        {{{"arguments", {{"text", "see .netrc"}}}}, false},
    };
    for (const auto& [arguments, asks] : cases)
        EXPECT_EQ(world.decide(*gate, useTool, arguments.dump(), PermissionDecision::allowOnce).asked, asks)
            << arguments.dump();
}

TEST(PermissionGate, AnUnboundGateRemembersForItsSessionOnly) {
    GateWorld world;
    // Made without GateWorld::gate, so bind has not run: there is no workspace to file a grant
    // under. The answer can live in the gate's session alone, as the two folders that do not exist
    // show.
    PermissionGate gate(PermissionMode::ask, world.grants, world.broker, world.clock, world.userHome);
    world.decide(gate, searchReplace, "{}", PermissionDecision::alwaysAllowCommand);
    EXPECT_FALSE(world.decide(gate, searchReplace).asked);
    EXPECT_FALSE(fs::exists(world.paths.home() / "permissions"));
    EXPECT_FALSE(fs::exists(world.paths.home() / "sessions"));

    gate.bind("session-1", world.workspace);
    EXPECT_TRUE(world.decide(gate, searchReplace).asked) << "binding starts the session's keys afresh";
}

TEST(PermissionGate, AlwaysApproveModeStaysInItsSession) {
    GateWorld world;
    auto first = world.gate(PermissionMode::ask, "session-1");
    auto second = world.gate(PermissionMode::ask, "session-2");
    // The mode belongs to the gate, while the global flag belongs to the store that the gates
    // share. Setting the one must not touch the other, or approving in one session would open the
    // rest.
    first->setMode(PermissionMode::alwaysApprove);
    EXPECT_FALSE(world.decide(*first, searchReplace).asked);
    EXPECT_TRUE(world.decide(*second, searchReplace).asked) << "another session still asks";
    EXPECT_FALSE(fs::exists(world.grants->globalFileURL())) << "the mode never writes the global flag";
    EXPECT_FALSE(world.grants->loadGlobalAlwaysAllowAll());

    first->setMode(PermissionMode::ask);
    EXPECT_EQ(first->currentMode(), PermissionMode::ask);
    EXPECT_TRUE(world.decide(*first, searchReplace).asked) << "leaving always-approve asks again";

    // A gate that begins in always-approve carries nothing over from it: switched to auto, it asks
    // about an edit at once.
    auto startedApproving = world.gate(PermissionMode::alwaysApprove, "session-3");
    EXPECT_FALSE(world.decide(*startedApproving, searchReplace).asked);
    startedApproving->setMode(PermissionMode::auto_);
    EXPECT_TRUE(world.decide(*startedApproving, searchReplace).asked);
}

TEST(PermissionGate, AlwaysAllowAllIsTheUsersGlobalAnswer) {
    GateWorld world;
    auto first = world.gate(PermissionMode::ask, "session-1");
    auto second = world.gate(PermissionMode::ask, "session-2");
    auto answer = world.decide(*first, searchReplace, "{}", PermissionDecision::alwaysAllowAll);
    EXPECT_TRUE(answer.asked && answer.allowed);
    EXPECT_EQ(first->currentMode(), PermissionMode::ask) << "the session's mode is its own";
    EXPECT_EQ(readFileIfExists(world.grants->globalFileURL()), R"({"alwaysAllowAll":true,"keys":[]})");

    // Setting the mode again does not withdraw the flag: the gate still lets a command through
    // afterwards, and so do gates of other sessions, also one made after the answer.
    first->setMode(PermissionMode::ask);
    EXPECT_FALSE(world.decide(*first, terminal, command("rm -rf build")).asked);
    EXPECT_FALSE(world.decide(*second, searchReplace).asked) << "the global flag reaches every session";
    EXPECT_FALSE(world.decide(*world.gate(PermissionMode::ask, "session-3"), searchReplace).asked);
}

TEST(PermissionGate, AGrantWithdrawnInTheSettingsIsAskedForAgainByLiveGates) {
    GateWorld world;
    auto first = world.gate(PermissionMode::ask, "session-1");
    auto second = world.gate(PermissionMode::ask, "session-2");
    // Two answers of different reach: the first files the command's key for the project and the
    // session, the second sets the global flag. The list below therefore holds three grants.
    world.decide(*first, terminal, command("npm test"), PermissionDecision::alwaysAllowCommand);
    world.decide(*first, searchReplace, "{}", PermissionDecision::alwaysAllowAll);
    ASSERT_FALSE(world.decide(*second, searchReplace).asked);

    using Reach = StoredGrant::Reach;
    auto grants = world.grants->listGrants();
    std::vector<Reach> reaches;
    for (const auto& grant : grants)
        reaches.push_back(grant.reach);
    // Stops the test on a mismatch, because the removals below address the grants by position: 0
    // is the flag, 1 the project's key, 2 the session's.
    ASSERT_EQ(reaches, (std::vector<Reach>{Reach::allTools, Reach::project, Reach::session}));

    world.grants->removeGrant(grants[0]);
    EXPECT_TRUE(world.decide(*first, searchReplace).asked) << "the gate that was answered asks again";
    EXPECT_TRUE(world.decide(*second, searchReplace).asked);
    EXPECT_FALSE(world.decide(*first, terminal, command("npm test")).asked) << "the command's grant stays";

    // Both go, since either key alone lets the command pass for this session. The gate has lived
    // through the answer, so it must not go on from what it remembers once the stored keys are
    // gone.
    world.grants->removeGrant(grants[1]);
    world.grants->removeGrant(grants[2]);
    EXPECT_TRUE(world.decide(*first, terminal, command("npm test")).asked)
        << "what the session remembered of the answer goes with its files";
    EXPECT_TRUE(world.grants->listGrants().empty());
}

TEST(PermissionGate, RejectionDeniesAndRemembersNothing) {
    GateWorld world;
    auto gate = world.gate(PermissionMode::ask);
    auto rejected = world.decide(*gate, searchReplace, "{}", PermissionDecision::reject);
    EXPECT_TRUE(rejected.asked);
    EXPECT_FALSE(rejected.allowed);
    // The same call asks again after the rejection, and a third time after allow once: neither
    // answer leaves a grant in the gate or on disk.
    auto once = world.decide(*gate, searchReplace, "{}", PermissionDecision::allowOnce);
    EXPECT_TRUE(once.asked && once.allowed);
    EXPECT_TRUE(world.decide(*gate, searchReplace).asked) << "allow once is not remembered";
    EXPECT_FALSE(fs::exists(world.paths.home() / "permissions"));
}

TEST(PermissionGate, ACancelledTurnWithdrawsItsRequestAndTheQueueMovesOn) {
    GateWorld world;
    auto first = world.gate(PermissionMode::ask, "session-1");
    auto second = world.gate(PermissionMode::ask, "session-2");
    PostedPayloads<PermissionRequest> shown(*world.bus, ToolNotifications::permission);
    PostedPayloads<std::string> withdrawn(*world.bus, ToolNotifications::promptWithdrawn);

    std::stop_source cancelTurn;
    // 1 is allowed, 2 is refused as permission denied, 3 is a ToolError of another kind, so a
    // cancelled call that ended with a different error would be told apart.
    std::atomic<int> firstState{0}, secondState{0};
    auto call = [](PermissionGate& gate, std::stop_token stop, std::atomic<int>& state) {
        try {
            gate.authorize("s", searchReplace, "{}", "search_replace", stop);
            state = 1;
        } catch (const ToolError& error) {
            state = error.kind() == ToolError::Kind::permissionDenied ? 2 : 3;
        }
    };
    std::jthread one([&] { call(*first, cancelTurn.get_token(), firstState); });
    // The first request must be on show before the second call starts, so that it is known which
    // one is cancelled and which one waits behind it.
    ASSERT_TRUE(testkit::pumpUntil(*world.main, [&] { return shown.size() == 1; }));
    std::jthread two([&] { call(*second, {}, secondState); });
    ASSERT_TRUE(testkit::pumpUntil(*world.main, [&] { return world.broker->queuedCount() == 1; }));

    cancelTurn.request_stop();
    // Joined without pumping the executor, so the stop itself has to end the waiting call. Showing
    // the next request does need the executor, which is why the test pumps again afterwards.
    one.join();
    EXPECT_EQ(firstState, 2) << "refused";
    ASSERT_TRUE(testkit::pumpUntil(*world.main, [&] { return shown.size() == 2; }));
    EXPECT_EQ(withdrawn.all(), std::vector<std::string>{shown.all()[0].id});
    EXPECT_EQ(world.broker->pending()->id, shown.all()[1].id);

    testkit::answerShown(*world.broker, PermissionDecision::allowOnce);
    two.join();
    EXPECT_EQ(secondState, 1);
}

} // namespace
} // namespace kestrune
