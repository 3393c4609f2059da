// Session storage figures: chat history load against a bare nlohmann parse of the same lines, one cache
// flush of 50 sessions x 400 cards, listing 2,000 session summaries, listing all or the newest 200 of
// 10,000 summaries against find(1) and a bare nlohmann parse of the same files, and the start-up
// recovery over a home of 5,000 sessions (after a crash and after a clean end) against find(1)
// walking the same tree.
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/ChatHistory.hpp"
#include "Storage/RewindSnapshotStore.hpp"
#include "Storage/SessionCacheStore.hpp"
#include "Storage/SessionStore.hpp"
#include "Storage/StartupRecovery.hpp"
#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include "AlternatingRuns.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace kestrune;
namespace fs = std::filesystem;

// One temporary agent home and data folder for the whole run.
const fs::path& benchRoot() {
    static const fs::path root = [] {
        fs::path folder = fs::temp_directory_path() / ("kestrune-bench-" + makeLowercaseUuid());
        fs::create_directories(folder);
        ::setenv("ZORI_HOME", (folder / "zori").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        std::atexit([] { fs::remove_all(root); });
        return folder;
    }();
    return root;
}

// 10,000 lines of about 5 KB (50 MB): prompts, replies with tool calls, tool results.
const fs::path& historyFile() {
    static const fs::path file = [] {
        fs::path path = benchRoot() / "chat_history.jsonl";
        std::ofstream out(path, std::ios::binary);
        std::string filler;
        for (int i = 0; filler.size() < 5000; ++i)
            filler += "line " + std::to_string(i) + ": fn main() { println!(\"héllo\"); }\n";
        for (int i = 0; i < 10000; ++i) {
            Json line;
            switch (i % 3) {
            case 0:
                line = Json{{"type", "user"},
                            {"content", Json::array({Json{{"type", "text"}, {"text", filler}}})}};
                break;
            case 1:
                line = Json{{"type", "assistant"},
                            {"content", filler},
                            {"tool_calls",
                             Json::array({Json{{"id", "call_" + std::to_string(i)},
                                               {"type", "function"},
                                               {"function", Json{{"name", "read_file"},
                                                                 {"arguments", R"({"path":"a"})"}}}}})}};
                break;
            default:
                line = Json{{"type", "function_call_output"},
                            {"call_id", "call_" + std::to_string(i - 1)},
                            {"name", "read_file"},
                            {"output", filler}};
            }
            out << encodeJsonLine(line) << '\n';
        }
        return path;
    }();
    return file;
}

void BM_LoadChatHistory(benchmark::State& state) {
    const fs::path& file = historyFile();
    for (auto _ : state) {
        auto messages = ChatHistory::load(file);
        benchmark::DoNotOptimize(messages.data());
        if (messages.size() != 10000)
            state.SkipWithError("wrong message count");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_LoadChatHistory)->Unit(benchmark::kMillisecond);

// The anchor: read the same file and let nlohmann parse every line, building nothing else.
std::size_t parseEveryLineOnly(const fs::path& file) {
    std::string text = *readFileIfExists(file);
    std::size_t objects = 0;
    for (std::string_view line : splitDroppingEmpty(text, '\n')) {
        Json parsed = Json::parse(line.begin(), line.end(), nullptr, false);
        objects += parsed.is_object();
    }
    return objects;
}

void BM_NlohmannParseOnly(benchmark::State& state) {
    const fs::path& file = historyFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseEveryLineOnly(file));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_NlohmannParseOnly)->Unit(benchmark::kMillisecond);

// The load and its anchor in turns, one round per repetition: `ratio` is the load's time over the
// anchor's in that round, `cpu_ratio` the same in processor time.
void BM_LoadChatHistoryOverParseOnly(benchmark::State& state) {
    const fs::path& file = historyFile();
    auto times = benchkit::alternate(
        state, [&] { benchmark::DoNotOptimize(ChatHistory::load(file).size()); },
        [&] { benchmark::DoNotOptimize(parseEveryLineOnly(file)); });
    benchkit::reportAlternating(state, times, "load_ms");
}
BENCHMARK(BM_LoadChatHistoryOverParseOnly)
    ->Iterations(2)
    ->Repetitions(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A second anchor that, like the loader, keeps what it parsed: the retained 50 MB cost fresh pages
// that a parse-and-discard pass never pays.
void BM_NlohmannParseAndKeep(benchmark::State& state) {
    const fs::path& file = historyFile();
    for (auto _ : state) {
        std::string text = *readFileIfExists(file);
        std::vector<Json> values;
        for (std::string_view line : splitDroppingEmpty(text, '\n'))
            values.push_back(Json::parse(line.begin(), line.end(), nullptr, false));
        benchmark::DoNotOptimize(values.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_NlohmannParseAndKeep)->Unit(benchmark::kMillisecond);

void BM_CacheFlush50SessionsOf400Cards(benchmark::State& state) {
    benchRoot();
    // A virtual clock never lets the scheduled flush fire, so each iteration times exactly one flush.
    SessionCacheStore store(std::make_shared<VirtualClock>());
    store.bootstrap();
    std::vector<ScrollbackEntry> entries(400);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].id = "card-" + std::to_string(i);
        entries[i].kind = ScrollbackEntryKind::assistant;
        entries[i].title = "Answer";
        entries[i].body = std::string(600, 'x');
    }
    SessionCacheStore::ScrollbackMeta meta{"/work/app",   "Title", "model", false, false,
                                           currentDate(), {},      0,       {}};
    for (auto _ : state) {
        for (int session = 0; session < 50; ++session)
            store.scheduleScrollbackSave("session-" + std::to_string(session), entries, meta);
        store.flush();
    }
    state.SetItemsProcessed(state.iterations() * 50 * 400);
}
BENCHMARK(BM_CacheFlush50SessionsOf400Cards)->Unit(benchmark::kMillisecond);

void BM_List2000Summaries(benchmark::State& state) {
    benchRoot();
    static const bool written = [] {
        for (int i = 0; i < 2000; ++i) {
            std::string cwd = "/work/project-" + std::to_string(i % 40);
            SessionSummary summary(SessionInfo{makeLowercaseUuid(), cwd}, "model",
                                   Date{std::chrono::seconds{1767225600 + i}},
                                   Date{std::chrono::seconds{1767225600 + i}});
            summary.generatedTitle = "Session number " + std::to_string(i);
            fs::path folder = ZoriPaths::fromEnvironment().sessionDirectory(cwd, summary.info.id);
            fs::create_directories(folder);
            std::ofstream(folder / "summary.json") << encodeJsonPretty(toJson(summary));
        }
        return true;
    }();
    benchmark::DoNotOptimize(written);
    SessionStore store([] { return std::string("model"); });
    for (auto _ : state) {
        auto summaries = store.listAllSummaries(2000);
        if (summaries.size() != 2000)
            state.SkipWithError("wrong summary count");
        benchmark::DoNotOptimize(summaries.data());
    }
}
BENCHMARK(BM_List2000Summaries)->Unit(benchmark::kMillisecond);

// 10,000 sessions in 40 projects, summary.json as the store writes it (a title, most with a summary
// line), made in a shuffled order; as years of use leave them, each file was last written when its
// session was last active, a minute apart.
const ZoriPaths& listingHome() {
    static const ZoriPaths paths = [] {
        fs::path root = benchRoot() / "listing";
        ZoriPaths home(root / "zori", root / "data" / "Kestrune");
        home.ensureDirectories();
        std::vector<int> order(10000);
        for (int i = 0; i < 10000; ++i)
            order[static_cast<std::size_t>(i)] = (i * 7919) % 10000;
        for (int i : order) {
            std::string cwd = "/home/me/src/project-" + std::to_string(i % 40);
            Date active{std::chrono::seconds{1767225600 + 60 * i}};
            SessionSummary summary(SessionInfo{makeLowercaseUuid(), cwd}, "zori-4.6", active, active);
            summary.generatedTitle = "Find why start-up is slow (" + std::to_string(i) + ")";
            if (i % 3 != 0)
                summary.sessionSummary = "Looked at the profile, moved the sweep, measured again.";
            fs::path folder = home.sessionDirectory(cwd, summary.info.id);
            fs::create_directories(folder);
            std::ofstream(folder / "summary.json") << encodeJsonPretty(toJson(summary));
            const timespec written{1767225600 + 60 * i, 0};
            const timespec times[2]{written, written};
            ::utimensat(AT_FDCWD, (folder / "summary.json").c_str(), times, 0);
        }
        return home;
    }();
    return paths;
}

// Reads and parses each named file with nlohmann, nothing kept.
std::size_t parseEverySummary(const std::vector<std::string>& files) {
    std::size_t objects = 0;
    for (const std::string& file : files)
        objects += Json::parse(readFileIfExists(file).value_or(""), nullptr, false).is_object();
    return objects;
}

// Every summary.json under `sessions`, named by find(1).
std::vector<std::string> foundSummaries(const fs::path& sessions) {
    std::string command = "find '" + sessions.string() + "' -mindepth 3 -maxdepth 3 -name summary.json";
    std::vector<std::string> files;
    FILE* names = ::popen(command.c_str(), "r");
    char line[4096];
    while (names && std::fgets(line, sizeof line, names)) {
        std::string_view name(line);
        name.remove_suffix(name.ends_with('\n') ? 1 : 0);
        files.emplace_back(name);
    }
    if (names)
        ::pclose(names);
    return files;
}

// A store made for each round (nothing decoded yet), listing at most `state.range(0)` of the 10,000
// summaries, against an anchor in turns: `ratio` is the listing's time over the anchor's. The anchor
// is find(1) naming every summary.json, each then read and parsed by nlohmann; with `state.range(1)`
// only the reading and parsing (the names found before).
void BM_ListingOf10000(benchmark::State& state) {
    const ZoriPaths& paths = listingHome();
    const auto maximum = static_cast<std::size_t>(state.range(0));
    const bool parseOnly = state.range(1) != 0;
    const std::vector<std::string> files = foundSummaries(paths.sessionsDirectory());
    auto times = benchkit::alternate(
        state,
        [&] {
            SessionStore store([] { return std::string("zori-4.6"); }, paths);
            auto listing = store.listSummaries(maximum);
            if (listing.summaries.size() != std::min<std::size_t>(maximum, 10000))
                state.SkipWithError("wrong summary count");
        },
        [&] {
            std::size_t parsed =
                parseEverySummary(parseOnly ? files : foundSummaries(paths.sessionsDirectory()));
            if (parsed != 10000)
                state.SkipWithError("wrong anchor count");
        });
    benchkit::reportAlternating(state, times, "list_ms");
}
BENCHMARK(BM_ListingOf10000)
    ->ArgNames({"maximum", "parseOnly"})
    ->Args({10000, 0})
    ->Args({200, 0})
    ->Args({10000, 1})
    ->Args({200, 1})
    ->Iterations(2)
    ->Repetitions(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 5,000 sessions in 50 projects, each with its three files and four rewind prompts of two snapshots
// (ten folders and fifteen files a session), every tenth with an attachment; nothing to clear, as at
// almost every start. The recovery lists each project and session folder and the folders directly in a
// session.
const ZoriPaths& recoveryHome() {
    static const ZoriPaths paths = [] {
        fs::path root = benchRoot() / "recovery";
        ZoriPaths home(root / "zori", root / "data" / "Kestrune");
        home.ensureDirectories();
        for (int i = 0; i < 5000; ++i) {
            std::string cwd = "/work/project-" + std::to_string(i % 50);
            fs::path session = home.sessionDirectory(cwd, makeLowercaseUuid());
            fs::create_directories(session);
            for (const char* name : {"summary.json", "chat_history.jsonl", "updates.jsonl"})
                std::ofstream(session / name) << "{}";
            for (int prompt = 0; prompt < 4; ++prompt) {
                fs::path files = session / "rewind" / std::to_string(prompt) / "files";
                fs::create_directories(files);
                std::ofstream(files.parent_path() / "meta.json") << "{}";
                std::ofstream(files / "src%2Fmain.c") << "int main;";
                std::ofstream(files / "README.md.missing") << "1";
            }
            if (i % 10 == 0) {
                fs::create_directories(session / "attachments");
                std::ofstream(session / "attachments" / "screenshot.png") << "png";
            }
        }
        return home;
    }();
    return paths;
}

void BM_StartupRecovery5000Sessions(benchmark::State& state) {
    const ZoriPaths& paths = recoveryHome();
    for (auto _ : state) {
        recoverStorageAtStart(paths);
        recoverSessionFolders(paths);
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_StartupRecovery5000Sessions)->Unit(benchmark::kMillisecond);

// The same start after a run that ended cleanly: the session folders are left unread.
void BM_StartupRecoveryAfterACleanEnd5000Sessions(benchmark::State& state) {
    const ZoriPaths& paths = recoveryHome();
    for (auto _ : state)
        recoverStorageAtStart(paths);
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_StartupRecoveryAfterACleanEnd5000Sessions)->Unit(benchmark::kMillisecond);

// The anchor: find(1) listing the same folders (down to the folders in a session) for the same names.
void BM_FindOverTheSameHome(benchmark::State& state) {
    const ZoriPaths& paths = recoveryHome();
    std::string command = "find '" + paths.home().string() +
                          "' -maxdepth 5 -name '.kestrune-*' -prune -o -name '.*.tmp-*' -print >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("find failed");
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_FindOverTheSameHome)->Unit(benchmark::kMillisecond);

// 2,000 prompts that write no file, as a long chat does: `folders` counts what they leave under rewind/.
void BM_Begin2000PromptsWithoutWrites(benchmark::State& state) {
    benchRoot();
    auto store = std::make_shared<RewindSnapshotStore>(std::make_shared<VirtualClock>());
    const std::string cwd = "/work/rewind-bench";
    std::size_t folders = 0;
    for (auto _ : state) {
        const std::string id = makeLowercaseUuid();
        for (std::int64_t prompt = 0; prompt < 2000; ++prompt)
            store->beginPrompt(id, cwd, prompt, "prompt " + std::to_string(prompt));
        std::error_code missing;
        const fs::path rewind = store->rewindFolder(id, cwd);
        folders = static_cast<std::size_t>(std::distance(fs::directory_iterator(rewind, missing), {}));
    }
    state.counters["folders"] = static_cast<double>(folders);
}
BENCHMARK(BM_Begin2000PromptsWithoutWrites)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
