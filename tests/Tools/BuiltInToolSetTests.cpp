#include "Tools/BuiltInToolSet.hpp"

#include "Support/Defaults.hpp"
#include "Support/Executor.hpp"
#include "Support/Json.hpp"
#include "Tools/ToolDefinitionJson.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// Plays a signed-out user: asking for a token throws whatever the flag says, and the other two
// answers agree with that.
class NoCredentials : public VendorCredentials {
  public:
    std::string bearerToken(bool) override { throw CredentialsUnavailable("No credentials"); }
    std::optional<BrowserIdentity> browserIdentity() const override { return std::nullopt; }
    bool isAuthenticated() const override { return false; }
};

// The members depend on each other from top to bottom, and C++ initialises them in declaration
// order, so tools must stay last and dir first. Moving one up would pass an unbuilt object to
// another's constructor.
struct ToolSetFixture {
    testkit::TempDir dir;
    ZoriPaths paths{dir / "zori", dir / "support"};
    std::shared_ptr<Clock> clock = std::make_shared<VirtualClock>();
    // One executor serves both the event bus and the terminal tools broker, so their work goes
    // through the same queue.
    std::shared_ptr<Executor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<EventBus> bus = std::make_shared<EventBus>(main);
    // Kept in memory, so a test neither reads nor changes the settings of the machine. Sign-in
    // destinations, router, provider store and shell preference all share this one object.
    std::shared_ptr<Defaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<ShellToolsPreference> shellTools = std::make_shared<ShellToolsPreference>(defaults);
    // Designated initialisers must follow the order in which ToolSetInputs declares its fields; a
    // swapped pair does not compile. The HTTP client is the real curl one, but the API address
    // ends in .invalid, a name reserved so that it never resolves. The shell preference is handed
    // to the tool set and to the broker as the same object, so both see one setting. The cutting
    // function returns its text unchanged.
    BuiltInToolSet tools{ToolSetInputs{
        .paths = paths,
        .userHome = dir / "user",
        .clock = clock,
        .bus = bus,
        .http = makeCurlHttpClient(),
        .credentials = std::make_shared<DestinationCredentials>(
            std::make_shared<NoCredentials>(), std::make_shared<SignInDestinations>(defaults)),
        .apiBase = [] { return std::string("https://api.invalid/v1"); },
        .router = std::make_shared<InferenceRouter>(defaults, clock),
        .providers = std::make_shared<InferenceProviderStore>(defaults, false),
        .config = std::make_shared<ConfigStore>(nullptr, paths),
        .rewindSnapshots = std::make_shared<RewindSnapshotStore>(clock, paths),
        .memory = std::make_shared<MemoryStore>(paths),
        .mcpHub = std::make_shared<MCPHub>(),
        .shellTools = shellTools,
        .terminalToolsBroker = std::make_shared<TerminalToolsEnableBroker>(main, bus, shellTools),
        .planMode = std::make_shared<PlanModeStore>(),
        .processGroups = std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(dir / "groups")),
        .cutToolOutput = [](std::string_view text) { return std::string(text); },
    }};
};

// Checks both orders, because they differ: grep is registered third but comes sixth by name. A new
// tool has to be added to both lists here, to the count in the last test and to the golden file.
TEST(BuiltInToolSet, RegistersTheTwentySevenToolsInTheirOrder) {
    ToolSetFixture fixture;
    EXPECT_EQ(fixture.tools.registry()->names(), (std::vector<std::string>{"read_file",
                                                                           "list_dir",
                                                                           "grep",
                                                                           "search_replace",
                                                                           "run_terminal_command",
                                                                           "get_task_output",
                                                                           "kill_task",
                                                                           "todo_write",
                                                                           "web_fetch",
                                                                           "web_search",
                                                                           "ask_user_question",
                                                                           "enter_plan_mode",
                                                                           "exit_plan_mode",
                                                                           "memory_search",
                                                                           "spawn_subagent",
                                                                           "update_goal",
                                                                           "scheduler_create",
                                                                           "scheduler_list",
                                                                           "scheduler_delete",
                                                                           "monitor",
                                                                           "image_gen",
                                                                           "image_edit",
                                                                           "video_gen",
                                                                           "workflow",
                                                                           "deep_research",
                                                                           "search_tool",
                                                                           "use_tool"}));
    // The test does no sorting of its own; the names are collected just as definitions returns
    // them, so the comparison checks the registry's order.
    std::vector<std::string> sorted;
    for (const ToolDefinition& definition : fixture.tools.registry()->definitions())
        sorted.push_back(definition.name);
    EXPECT_EQ(sorted, (std::vector<std::string>{"ask_user_question", "deep_research",
                                                "enter_plan_mode",   "exit_plan_mode",
                                                "get_task_output",   "grep",
                                                "image_edit",        "image_gen",
                                                "kill_task",         "list_dir",
                                                "memory_search",     "monitor",
                                                "read_file",         "run_terminal_command",
                                                "scheduler_create",  "scheduler_delete",
                                                "scheduler_list",    "search_replace",
                                                "search_tool",       "spawn_subagent",
                                                "todo_write",        "update_goal",
                                                "use_tool",          "video_gen",
                                                "web_fetch",         "web_search",
                                                "workflow"}));
}

// The contract with the model: every name, description, schema, kind and read-only flag, byte for byte.
TEST(BuiltInToolSet, DefinitionsMatchTheGoldenFile) {
    ToolSetFixture fixture;
    // Starts as an explicit array, since a default Json value is null and an empty registry would
    // then print as null instead of [].
    Json all = Json::array();
    for (const ToolDefinition& definition : fixture.tools.registry()->definitions())
        all.push_back(testkit::describeDefinition(definition));
    // The comparison is on the printed text, so a change in layout or key order fails as well as a
    // change in content. The added line break matches the one that ends the file.
    EXPECT_EQ(encodeJsonPretty(all) + "\n", testkit::readFixture("tools/built-in-definitions.json"));
}

TEST(BuiltInToolSet, EnsureTerminalToolRegistersItOnlyWhenAbsent) {
    ToolSetFixture fixture;
    EXPECT_TRUE(fixture.tools.registry()->has("run_terminal_command"));
    // The result tells whether a tool was registered: false while one is present, true right after
    // the removal, and false again on the repeated call.
    EXPECT_FALSE(fixture.tools.ensureTerminalTool());
    fixture.tools.registry()->remove("run_terminal_command");
    EXPECT_TRUE(fixture.tools.ensureTerminalTool());
    EXPECT_FALSE(fixture.tools.ensureTerminalTool());
    // Back at 27 after one removal and two calls, so the tool was added once and the others were
    // left alone.
    EXPECT_EQ(fixture.tools.registry()->definitions().size(), 27u);
}

} // namespace
} // namespace kestrune
