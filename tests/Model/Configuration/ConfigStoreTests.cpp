/*
 * Checks how a ConfigStore builds a ZoriConfig from config.toml, an environment variable and a
 * cached model catalogue, and how its setters write back to the file. The tests that touch files
 * run in a TempHome and follow one path: write files below zori/, call reload(), then read
 * config(), so a file has to be in place before the reload that should see it. Plain reading is
 * covered by a table of rows; the tests after it cover the choice of model, edits that leave the
 * rest of the file alone, file rights and links, parallel writers, and the provider seed that
 * reload() calls.
 */
#include "Model/Configuration/ConfigStore.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "support/FileAccessChecks.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

using namespace kestrune;
using kestrune::testkit::FileAccessChecks;
using kestrune::testkit::ScopedEnv;
using kestrune::testkit::TempHome;

namespace {

// The matrix sets or clears this through ScopedEnv, because a value inherited from the shell would
// win over the base URL in the file.
constexpr const char* baseURLVariable = "ZORI_CLI_CHAT_PROXY_BASE_URL";

// One row of the matrix: the inputs to set up and the check to run on the configuration after a
// single reload.
struct ReloadCase {
    const char* name;
    std::optional<std::string> configText; // nullopt: no config.toml
    // nullopt and an empty string are different inputs. The rows with an empty string expect the
    // built-in base, just as if nothing had been set.
    std::optional<std::string> environmentBase;
    std::function<void(const ZoriConfig&)> check;
};

class ConfigReload : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(ConfigReload, BuildsTheConfigurationFromFileAndEnvironment) {
    const ReloadCase& c = GetParam();
    TempHome home;
    // Has to be in place before reload() reads the environment, and stays so until the test ends.
    ScopedEnv base(baseURLVariable, c.environmentBase);
    // A missing file and an empty one are separate cases: nullopt writes nothing, while "" creates
    // a config.toml with no content.
    if (c.configText)
        home.dir().write("zori/config.toml", *c.configText);
    ConfigStore store;
    store.reload();
    c.check(store.config());
}

void expectMode(const ZoriConfig& config, PermissionMode mode) {
    EXPECT_EQ(config.permissionMode, mode);
}

// Has static storage, so the lambdas in the table can use it without a capture.
const std::string builtInBase(defaultChatProxyBaseURL);

// The last argument turns a row's name into the test's name, so names must be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Matrix, ConfigReload,
    ::testing::Values(
        // Permission words: exact and case-sensitive; yolo overrides.
        ReloadCase{"always_dash", "[ui]\npermission_mode = \"always-approve\"\n", std::nullopt,
                   [](auto& c) { expectMode(c, PermissionMode::alwaysApprove); }},
        ReloadCase{"always_underscore", "[ui]\npermission_mode = \"always_approve\"\n", std::nullopt,
                   [](auto& c) { expectMode(c, PermissionMode::alwaysApprove); }},
        ReloadCase{"always_camel", "[ui]\npermission_mode = \"alwaysApprove\"\n", std::nullopt,
                   [](auto& c) { expectMode(c, PermissionMode::alwaysApprove); }},
        ReloadCase{"auto", "[ui]\npermission_mode = \"auto\"\n", std::nullopt,
                   [](auto& c) { expectMode(c, PermissionMode::auto_); }},
        ReloadCase{"capital_auto_is_ask", "[ui]\npermission_mode = \"Auto\"\n", std::nullopt,
                   [](auto& c) { expectMode(c, PermissionMode::ask); }},
        ReloadCase{"yolo_overrides_ask",
                   "[ui]\npermission_mode = \"ask\"\nyolo = true\nshow_thinking_blocks = false\n",
                   std::nullopt,
                   [](auto& c) {
                       // The file says "ask" one line before yolo = true, and the flag still wins.
                       expectMode(c, PermissionMode::alwaysApprove);
                       EXPECT_TRUE(c.yolo);
                       EXPECT_FALSE(c.showThinking);
                   }},
        // Sampling numbers: whole numbers count, non-finite ones and misplaced keys do not.
        ReloadCase{"integer_temperature", "temperature = 1\ntop_p = 0\n", std::nullopt,
                   [](auto& c) {
                       // Both values are TOML integers and must arrive as doubles. A top_p of 0 is
                       // a real setting: it must give 0.0 and not be mistaken for a missing key,
                       // which would leave 0.95.
                       EXPECT_EQ(c.temperature, 1.0);
                       EXPECT_EQ(c.topP, 0.0);
                   }},
        ReloadCase{"double_temperature",
                   "temperature = 0.25\ntop_p = 0.5\nmax_completion_tokens = 4096\n"
                   "stream_tool_calls = false\n",
                   std::nullopt,
                   [](auto& c) {
                       // 0.25 and 0.5 have exact binary forms, so comparing with EXPECT_EQ needs
                       // no tolerance.
                       EXPECT_EQ(c.temperature, 0.25);
                       EXPECT_EQ(c.topP, 0.5);
                       EXPECT_EQ(c.maxCompletionTokens, 4096);
                       EXPECT_FALSE(c.streamToolCalls);
                   }},
        ReloadCase{"non_finite_refused", "temperature = nan\ntop_p = -inf\n", std::nullopt,
                   [](auto& c) {
                       // 0.7 and 0.95 are the defaults, which stay when nan and -inf are refused.
                       // A stored nan would fail here too, since it equals nothing, not even
                       // itself.
                       EXPECT_EQ(c.temperature, 0.7);
                       EXPECT_EQ(c.topP, 0.95);
                   }},
        ReloadCase{
            "wrong_kinds_ignored",
            "max_completion_tokens = 4096.0\nstream_tool_calls = \"no\"\n[session]\ntemperature = 0.1\n"
            "auto_compact_threshold_percent = 60\n",
            std::nullopt,
            [](auto& c) {
                // 4096.0 is a float where an integer is wanted, so the default 8192 stays. The
                // string "no" is not a boolean, so streaming stays on.
                EXPECT_EQ(c.maxCompletionTokens, 8192);
                EXPECT_TRUE(c.streamToolCalls);
                // temperature counts only at the top level; the 0.1 under [session] is a different
                // key. The threshold beside it is taken, which shows that the table itself was
                // read.
                EXPECT_EQ(c.temperature, 0.7);
                EXPECT_EQ(c.autoCompactThresholdPercent, 60);
            }},
        ReloadCase{"switches",
                   "[plugins]\nenabled = [\"a\", \"b\"]\n[subagents]\nenabled = false\n"
                   "[features]\ncodebase_indexing = false\n",
                   std::nullopt,
                   [](auto& c) {
                       // The key "enabled" is a list under [plugins] and a boolean under
                       // [subagents], so the table has to be part of the lookup.
                       EXPECT_EQ(c.enabledPlugins, (std::vector<std::string>{"a", "b"}));
                       EXPECT_FALSE(c.subagentsEnabled);
                       EXPECT_FALSE(c.codebaseIndexing);
                   }},
        // MCP servers.
        ReloadCase{
            "server_with_env_table",
            "[mcp_servers.fs]\ncommand = \"npx\"\nargs = [\"fs\", \"/tmp\"]\nenv = { A = \"inline\" }\n"
            "[mcp_servers.fs.env]\nTOKEN = \"t\"\n",
            std::nullopt,
            [](auto& c) {
                // Two headers, one server: the env section belongs to fs and is no entry of its
                // own. The ASSERT stops the check before at() could throw on a missing key.
                ASSERT_EQ(c.mcpServers.size(), 1u);
                const MCPServerConfig& fs = c.mcpServers.at("fs");
                EXPECT_EQ(fs.name, "fs");
                EXPECT_EQ(fs.command, "npx");
                EXPECT_EQ(fs.args, (std::vector<std::string>{"fs", "/tmp"}));
                // Only the entries of the [mcp_servers.fs.env] section are expected; A from the
                // inline table does not appear.
                EXPECT_EQ(fs.env, (std::map<std::string, std::string>{{"TOKEN", "t"}}));
                EXPECT_TRUE(fs.enabled);
            }},
        ReloadCase{
            "server_named_env", "[mcp_servers.env]\ncommand = \"envd\"\n[mcp_servers.env.env]\nK = \"v\"\n",
            std::nullopt,
            [](auto& c) {
                // Here "env" is the server's own name. A reader that took every header ending in
                // ".env" for a variable table would lose this server, while [mcp_servers.env.env]
                // really is its table.
                ASSERT_EQ(c.mcpServers.count("env"), 1u);
                EXPECT_EQ(c.mcpServers.at("env").command, "envd");
                EXPECT_EQ(c.mcpServers.at("env").env, (std::map<std::string, std::string>{{"K", "v"}}));
            }},
        ReloadCase{"dotted_disabled_url_and_bad_env",
                   "[mcp_servers.a.b]\nurl = \"http://x\"\nenabled = false\n"
                   "[mcp_servers.a.b.env]\nN = 1\n[mcp_servers.ghost.env]\nK = \"v\"\n",
                   std::nullopt,
                   [](auto& c) {
                       // The section for ghost holds only variables, and variables alone do not
                       // create a server.
                       ASSERT_EQ(c.mcpServers.size(), 1u);
                       // Everything after "mcp_servers." is the name, so the dot in a.b stays part
                       // of one key instead of nesting b inside a.
                       const MCPServerConfig& server = c.mcpServers.at("a.b");
                       EXPECT_EQ(server.url, "http://x");
                       EXPECT_EQ(server.command, std::nullopt);
                       EXPECT_FALSE(server.enabled);
                       // N = 1 is a number, and only strings become variables, so the entry is
                       // dropped while the server itself stays.
                       EXPECT_TRUE(server.env.empty());
                   }},
        // The API base: the environment applies with a config file or without one.
        ReloadCase{"environment_without_file", std::nullopt, "http://127.0.0.1:9/v1",
                   [](auto& c) { EXPECT_EQ(c.baseURL, "http://127.0.0.1:9/v1"); }},
        ReloadCase{"empty_environment_without_file", std::nullopt, "",
                   [](auto& c) { EXPECT_EQ(c.baseURL, builtInBase); }},
        ReloadCase{"environment_with_file", "", "http://127.0.0.1:9/v1",
                   [](auto& c) { EXPECT_EQ(c.baseURL, "http://127.0.0.1:9/v1"); }},
        ReloadCase{"empty_environment_with_file", "", "", [](auto& c) { EXPECT_EQ(c.baseURL, builtInBase); }},
        ReloadCase{"saved_base", "[endpoints]\ncli_chat_proxy_base_url = \"https://saved.example/v1\"\n",
                   std::nullopt, [](auto& c) { EXPECT_EQ(c.baseURL, "https://saved.example/v1"); }},
        ReloadCase{"environment_beats_saved_base",
                   "[endpoints]\ncli_chat_proxy_base_url = \"https://saved.example/v1\"\n",
                   "http://env.example/v1", [](auto& c) { EXPECT_EQ(c.baseURL, "http://env.example/v1"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// With no models_cache.json there is no list to check the name against, so zori-3 is taken as
// written.
TEST(ConfigStore, ModelFromTheFileWithoutACachedCatalogue) {
    TempHome home;
    home.dir().write("zori/config.toml", "[models]\ndefault = \"zori-3\"\n");
    ConfigStore store;
    store.reload();
    EXPECT_EQ(store.config().defaultModel, "zori-3");

    // A missing, an empty and a blank default all count as no choice and give the built-in model.
    // The same store is reloaded each time, so this also shows that zori-3 from the earlier load
    // does not linger.
    for (const char* text : {"[models]\n", "[models]\ndefault = \"\"\n", "[models]\ndefault = \"  \"\n"}) {
        home.dir().write("zori/config.toml", text);
        store.reload();
        EXPECT_EQ(store.config().defaultModel, "zori-4.6") << text;
    }
}

// An unterminated base URL is not taken with its stray quote, and the store names the file and line
// it could not read; a mended file reads clean again.
TEST(ConfigStore, ALineThatCannotBeReadIsNamedAndNotUsed) {
    TempHome home;
    ScopedEnv base(baseURLVariable, std::nullopt);
    home.dir().write("zori/config.toml",
                     "[endpoints]\ncli_chat_proxy_base_url = \"http://127.0.0.1:8080/v1\n");
    ConfigStore store;
    store.reload();
    // The expected base comes from defaults() instead of a literal, so the test holds whatever the
    // built-in address is.
    EXPECT_EQ(store.config().baseURL,
              ZoriConfig::defaults(ModelCatalog(ZoriPaths::fromEnvironment())).baseURL);
    EXPECT_EQ(store.unreadLines(),
              (std::vector<std::string>{ZoriPaths::fromEnvironment().configFile().string() +
                                        " line 2: a string without its closing quote"}));

    home.dir().write("zori/config.toml",
                     "[endpoints]\ncli_chat_proxy_base_url = \"http://127.0.0.1:8080/v1\"\n");
    // Each reload starts the list of unread lines afresh; if entries were only appended, the
    // earlier complaint would still be there after the file was mended.
    store.reload();
    EXPECT_EQ(store.config().baseURL, "http://127.0.0.1:8080/v1");
    EXPECT_TRUE(store.unreadLines().empty());
}

TEST(ConfigStore, AModelIdThatIsNoUtf8NeverMakesReloadFail) {
    TempHome home;
    // "é" written in Latin-1: one byte that is no UTF-8.
    home.dir().write("zori/config.toml", "[models]\ndefault = \"zori-\xE9\"\n[ui]\nyolo = true\n");
    ConfigStore store;
    EXPECT_NO_THROW(store.reload());
    // Only the prefix is checked, so what becomes of the bad byte is left open: a repaired id
    // passes, and so does the built-in model.
    EXPECT_TRUE(store.config().defaultModel.starts_with("zori-")) << store.config().defaultModel;
    EXPECT_TRUE(store.config().yolo) << "the rest of the file still applies";
}

// The file's model is the user's choice and stays while the service still offers it; one it no longer
// lists gives way to the cached catalogue's default.
TEST(ConfigStore, TheFilesModelWinsWhileTheCachedCatalogueListsIt) {
    TempHome home;
    // Both ids are listed, and the first half of the test picks the one that is not the
    // catalogue's default, so a store that simply took the default would fail.
    home.dir().write("zori/models_cache.json",
                     R"({"models": {"zori-4.5": {"info": {"id": "zori-4.5", "name": "Zori 4.5"}},
                                    "zori-3": {"info": {"id": "zori-3", "name": "Zori 3"}}}})");
    home.dir().write("zori/config.toml", "[models]\ndefault = \"zori-3\"\n");
    ConfigStore store;
    store.reload();
    EXPECT_EQ(store.config().defaultModel, "zori-3");

    // zori-2 is not in the cache, so the choice falls to zori-4.5, the newer of the two listed
    // models.
    home.dir().write("zori/config.toml", "[models]\ndefault = \"zori-2\"\n");
    store.reload();
    EXPECT_EQ(store.config().defaultModel, "zori-4.5");
}

// The cached catalogue is the vendor's (or an earlier server's): an own server's model is kept as named.
TEST(ConfigStore, AnOwnServersModelIsKeptAsNamedWhateverTheCachedCatalogueLists) {
    TempHome home;
    home.dir().write("zori/models_cache.json",
                     R"({"models": {"zori-4.5": {"info": {"id": "zori-4.5", "name": "Zori 4.5"}}}})");
    // The spaces around the id are deliberate: they are trimmed, but the name is otherwise kept
    // although the cache lists only zori-4.5.
    home.dir().write("zori/config.toml",
                     "[endpoints]\ncli_chat_proxy_base_url = \"http://127.0.0.1:11434/v1\"\n"
                     "[models]\ndefault = \" llama3.2:1b \"\n");
    ConfigStore store;
    store.reload();
    EXPECT_EQ(store.config().defaultModel, "llama3.2:1b");

    // The trailing slash must not make the service's own address look like someone else's server.
    // If it did, the unlisted llama3.2:1b would be kept here as well.
    home.dir().write("zori/config.toml",
                     "[endpoints]\ncli_chat_proxy_base_url = \"https://chat-proxy.vez.ai/v1/\"\n"
                     "[models]\ndefault = \"llama3.2:1b\"\n");
    store.reload();
    EXPECT_EQ(store.config().defaultModel, "zori-4.5") << "the vendor's own list still corrects a stale id";
}

TEST(ConfigStore, SettersWriteOneLineEachAndReloadReadsThemBack) {
    TempHome home;
    home.dir().write("zori/config.toml", "# mine\ntemperature = 0.3\n");
    ConfigStore store;
    store.reload();

    // Blanks and the newline around the URL are trimmed before it is stored or written, so a
    // pasted value cannot break the line in the file.
    store.setBaseURL("  https://proxy.example/v1 \n");
    store.setPermissionMode(PermissionMode::auto_);
    store.setDefaultModel("zori-build");
    // No reload happens before this, so a setter has to update the configuration in memory as well
    // as the file.
    ZoriConfig changed = store.config();
    EXPECT_EQ(changed.baseURL, "https://proxy.example/v1");
    EXPECT_EQ(changed.permissionMode, PermissionMode::auto_);
    EXPECT_EQ(changed.defaultModel, "zori-build");
    // Existing text stays byte for byte, the comment included. A table the file lacks is added at
    // the end after a blank line, so the three new tables appear in the order of the setter calls.
    EXPECT_EQ(
        home.dir().read("zori/config.toml"),
        "# mine\ntemperature = 0.3\n\n[endpoints]\ncli_chat_proxy_base_url = \"https://proxy.example/v1\"\n"
        "\n[ui]\npermission_mode = \"auto\"\n\n[models]\ndefault = \"zori-build\"\n");

    // A second store shares no memory with the first, so whatever it reports must have come from
    // the file.
    ConfigStore fresh;
    fresh.reload();
    EXPECT_EQ(fresh.config().baseURL, "https://proxy.example/v1");
    EXPECT_EQ(fresh.config().permissionMode, PermissionMode::auto_);
    EXPECT_EQ(fresh.config().defaultModel, "zori-build");
    EXPECT_EQ(fresh.config().temperature, 0.3);
}

TEST(ConfigStore, UnchangedValuesWriteNothing) {
    TempHome home;
    ConfigStore store;
    store.setBaseURL("https://proxy.example/v1");
    // Replaces the line the first call wrote, while the store still holds the URL in memory. From
    // here on any write would alter this text, which makes it the marker for the calls below.
    home.dir().write("zori/config.toml", "# edited by hand\n");

    // Equal to the held value once the newline is trimmed. The two calls after it pass a blank and
    // an empty value, which are ignored and do not clear the setting.
    store.setBaseURL("https://proxy.example/v1\n");
    store.setBaseURL("   ");
    store.setDefaultModel("");
    store.setPermissionMode(store.config().permissionMode);
    EXPECT_EQ(home.dir().read("zori/config.toml"), "# edited by hand\n");
}

TEST(ConfigStore, PermissionWordsWritten) {
    for (auto [mode, word] : {std::pair{PermissionMode::alwaysApprove, "always-approve"},
                              std::pair{PermissionMode::ask, "ask"}}) {
        TempHome home;
        ConfigStore store;
        // Makes the next call a real change. An unchanged value writes nothing, so if mode
        // happened to equal the store's starting value, there would be no word in the file to
        // read.
        store.setPermissionMode(PermissionMode::auto_);
        store.setPermissionMode(mode);
        // readTOMLString takes the key first and the table second, the reverse of writeTOMLValue,
        // which takes table, key and value.
        EXPECT_EQ(store.readTOMLString("permission_mode", "ui"), word);
    }
}

TEST(ConfigStore, UnreadableConfigFileIsNeverReplaced) {
    TempHome home;
    auto file = home.dir().write("zori/config.toml", "secret = \"keep\"\n");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    {
        // Root reads any file unless its override is lowered; CI runs as root.
        FileAccessChecks checked;
        // Makes sure the file really cannot be opened; otherwise the write below would go through
        // and the test would say nothing about unreadable files.
        ASSERT_FALSE(std::ifstream(file).good());
        // The write has to give up quietly. Treating the unreadable file as an empty one would
        // replace it with a lone [models] table and lose its content, and an exception would fail
        // the test.
        ConfigStore().writeTOMLValue("models", "default", "x");
    }
    // Restores the owner's rights so that read() below can open the file and compare its content.
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(home.dir().read("zori/config.toml"), "secret = \"keep\"\n");
}

TEST(ConfigStore, RewriteKeepsAPrivateFilePrivateAndFollowsALink) {
    namespace fs = std::filesystem;
    TempHome home;
    // A dotfiles folder holds the real file; the agent home links to it.
    fs::path real = home.dir().write("dotfiles/config.toml", "[mcp_servers.gh.env]\nTOKEN = \"secret\"\n");
    // Set explicitly because the mode of a newly created file depends on the umask.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    // The link needs its parent folder; the call does nothing if the folder is already there.
    fs::create_directories(ZoriPaths::fromEnvironment().home());
    fs::create_symlink(real, ZoriPaths::fromEnvironment().configFile());

    ConfigStore store;
    store.setPermissionMode(PermissionMode::auto_);

    // Renaming a new file over the config path would put a regular file in place of the link and
    // leave the dotfiles copy unchanged. The write has to reach the link's target instead.
    EXPECT_TRUE(fs::is_symlink(ZoriPaths::fromEnvironment().configFile()));
    EXPECT_EQ(home.dir().read("dotfiles/config.toml"),
              "[mcp_servers.gh.env]\nTOKEN = \"secret\"\n\n[ui]\npermission_mode = \"auto\"\n");
    // The file holds a token, so a rewrite must not fall back to the wider rights a new file would
    // usually get. Comparing the whole mode also catches a right that went missing.
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// Adding one value means reading the file, changing it and writing it back. If two writers
// overlapped, the later one could write back an older copy and drop the other's line.
TEST(ConfigStore, ConcurrentWritersLoseNoLine) {
    TempHome home;
    ConfigStore store;
    // Declared after the store, so the threads are joined before the store is destroyed, even if
    // the test leaves early.
    std::vector<std::jthread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([i, &store] {
            // Each thread owns one key and writes 0 to 4 in order, so its last value is 4 however
            // the threads interleave.
            for (int round = 0; round < 5; ++round)
                store.writeTOMLValue("t", "k" + std::to_string(i), std::to_string(round));
        });
    writers.emplace_back([&store] { store.setPermissionMode(PermissionMode::auto_); });
    writers.emplace_back([&store] { store.setDefaultModel("zori-build"); });
    // Destroying a jthread joins it, so all writes are finished before the checks read the file.
    writers.clear();

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(store.readTOMLString("k" + std::to_string(i), "t"), "4") << i;
    EXPECT_EQ(store.readTOMLString("permission_mode", "ui"), "auto");
    EXPECT_EQ(store.readTOMLString("default", "models"), "zori-build");
}

class RecordingSeed : public ProviderChoiceSeed {
  public:
    explicit RecordingSeed(bool stored) : stored_(stored) {}
    bool hasStoredChoice() const override { return stored_; }
    void store(ConfiguredProvider provider) override { recorded.push_back(provider); }

    std::vector<ConfiguredProvider> recorded;

  private:
    bool stored_;
};

TEST(ConfigStore, ProviderWordSeedsOnlyAnAbsentChoice) {
    TempHome home;
    home.dir().write("zori/config.toml", "[inference]\nprovider = \"Apple Intelligence\"\n");
    // The test keeps its own shared_ptr because the ConfigStore is a temporary that is gone before
    // the record is read.
    auto fresh = std::make_shared<RecordingSeed>(false);
    ConfigStore(fresh).reload();
    // Compares the whole vector, so storing the provider twice in one reload would fail too.
    EXPECT_EQ(fresh->recorded, std::vector<ConfiguredProvider>{ConfiguredProvider::appleIntelligence});

    // The same file, but a choice already exists: the word in the file must not override it, so
    // store() is never called.
    auto chosen = std::make_shared<RecordingSeed>(true);
    ConfigStore(chosen).reload();
    EXPECT_TRUE(chosen->recorded.empty());
}

// The provider store may itself read or change the configuration: it is called with no lock held.
class ReenteringSeed : public ProviderChoiceSeed {
  public:
    // Set after construction, because the store needs its seed first. It must be set before
    // reload(), since store() uses it without a check.
    ConfigStore* owner = nullptr;
    bool hasStoredChoice() const override { return false; }
    void store(ConfiguredProvider) override { owner->setPermissionMode(PermissionMode::auto_); }
};

TEST(ConfigStore, ProviderSeedMayCallBackIntoTheStore) {
    TempHome home;
    home.dir().write("zori/config.toml", "[inference]\nprovider = \"zori\"\n");
    auto seed = std::make_shared<ReenteringSeed>();
    ConfigStore store(seed);
    seed->owner = &store;
    store.reload();
    // The file names no permission mode, so auto_ can only come from the seed's call. The change
    // is made during reload() and must not be overwritten by the values that reload() read
    // earlier.
    EXPECT_EQ(store.config().permissionMode, PermissionMode::auto_);
}

// Case does not matter, and several words lead to one provider. An unknown word gives nullopt, so
// that the caller can tell it from a real choice.
TEST(ConfigStore, ProviderWords) {
    EXPECT_EQ(ConfigStore::configuredProvider("apple-intelligence"), ConfiguredProvider::appleIntelligence);
    EXPECT_EQ(ConfigStore::configuredProvider("FM"), ConfiguredProvider::appleIntelligence);
    EXPECT_EQ(ConfigStore::configuredProvider("Zori Build"), ConfiguredProvider::zori);
    EXPECT_EQ(ConfigStore::configuredProvider("vez"), ConfiguredProvider::zori);
    EXPECT_EQ(ConfigStore::configuredProvider("openai"), std::nullopt);
}

} // namespace

namespace {

// A cached catalogue whose newest model, and so its default, is `newest`.
void writeCatalogue(const TempHome& home, const std::string& newest) {
    // The raw strings supply the quotes on both sides of the id, which is inserted unescaped. It
    // needs a higher version than zori-4.5 to become the default.
    home.dir().write("zori/models_cache.json", R"({"models": {"zori-4.5": {"name": "Zori 4.5"}, ")" + newest +
                                                   R"(": {"name": "newest"}}})");
}

} // namespace

// Only a user's choice is ever written: without one, the default follows the catalogue in memory.
TEST(ConfigStore, TheCatalogueDefaultIsFollowedOnlyWhileTheFileNamesNone) {
    struct Case {
        const char* name;
        std::string configText;
        std::string expected;
    };
    const Case cases[] = {
        {"no default named", "temperature = 0.3\n", "zori-4.7"},
        {"blank default", "[models]\ndefault = \" \"\n", "zori-4.7"},
        {"the user's default", "[models]\ndefault = \"zori-4.5\"\n", "zori-4.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        home.dir().write("zori/config.toml", c.configText);
        writeCatalogue(home, "zori-4.6");
        ConfigStore store;
        store.reload();
        // The catalogue changes after the reload, so the store learns of zori-4.7 only through
        // followCatalogDefault(). The third row keeps zori-4.5, which is listed both before and
        // after.
        writeCatalogue(home, "zori-4.7");
        store.followCatalogDefault();
        EXPECT_EQ(store.config().defaultModel, c.expected);
        EXPECT_EQ(home.dir().read("zori/config.toml"), c.configText) << "nothing is written";
    }
}

// A server of one's own is not ranked for the user: its only model is taken while the file names none;
// of several, or of none, there is no model until the user picks (never the service's), on this start
// and the next; one named in the file always stays.
TEST(ConfigStore, AnOwnServersModelIsTakenOnlyWhenItListsOne) {
    struct Case {
        const char* name;
        std::string models;
        // Appended to the config text as its [models] section; empty means that the file names no
        // model.
        std::string configModels;
        std::string expected;
    };
    const Case cases[] = {
        {"one listed", R"({"alpha-7b": {}})", "", "alpha-7b"},
        {"two listed", R"({"alpha-7b": {}, "beta-13b": {}})", "", ""},
        {"none listed", "{}", "", ""},
        {"one listed, another named", R"({"alpha-7b": {}})", "[models]\ndefault = \"beta-13b\"\n",
         "beta-13b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each row, so the catalogue of the previous row cannot be there for the
        // first check.
        TempHome home;
        const std::string configText =
            "[endpoints]\ncli_chat_proxy_base_url = \"http://127.0.0.1:7/v1\"\n" + c.configModels;
        home.dir().write("zori/config.toml", configText);
        ScopedEnv noVariable("ZORI_CLI_CHAT_PROXY_BASE_URL", std::nullopt);
        ConfigStore store;
        store.reload();
        // No cache exists yet, and the built-in zori model is not used as a stopgap, because this
        // server may not offer it.
        EXPECT_EQ(store.config().defaultModel, c.configModels.empty() ? "" : "beta-13b")
            << "while the list is not known, only a named model";
        // The origin is the configured base URL followed by /models, which ties this list to the
        // server in the file.
        home.dir().write("zori/models_cache.json",
                         R"({"origin": "http://127.0.0.1:7/v1/models", "models": )" + c.models + "}");
        store.followCatalogDefault();
        EXPECT_EQ(store.config().defaultModel, c.expected);
        EXPECT_EQ(home.dir().read("zori/config.toml"), configText) << "nothing is written";
        // A new store gets the same answer from reload() alone, so the result does not depend on
        // followCatalogDefault() having run in this process.
        ConfigStore restarted;
        restarted.reload();
        EXPECT_EQ(restarted.config().defaultModel, c.expected) << "the next start reads the same";
    }
}
