// Session storage figures: chat history load against a bare nlohmann parse of the same lines, one cache
// flush of 50 sessions x 400 cards, listing 2,000 session summaries, and the start-up recovery over a
// home of 5,000 sessions against find(1) walking the same tree.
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
// anchor's in that round.
void BM_LoadChatHistoryOverParseOnly(benchmark::State& state) {
    const fs::path& file = historyFile();
    auto times = benchkit::alternate(
        state, [&] { benchmark::DoNotOptimize(ChatHistory::load(file).size()); },
        [&] { benchmark::DoNotOptimize(parseEveryLineOnly(file)); });
    state.counters["load_ms"] = times.measuredMs / static_cast<double>(state.iterations());
    state.counters["anchor_ms"] = times.anchorMs / static_cast<double>(state.iterations());
    state.counters["ratio"] = times.measuredMs / times.anchorMs;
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
    for (auto _ : state)
        recoverStorageAtStart(paths);
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_StartupRecovery5000Sessions)->Unit(benchmark::kMillisecond);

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
