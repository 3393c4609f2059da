// Session manager figures over an agent home of 5,000 stored sessions in 50 workspaces: the session
// list as the cache gives it at start (SQLite, 200 rows), the whole bootstrap with an empty cache and
// with a filled one, and one refresh of the rows from disk; the bootstrap that leaves the refresh to the
// background, against an empty home's. The anchor is the disk listing alone (the
// session store reading and sorting every summary), which every refresh and bootstrap contains.
// Peak memory: run one benchmark at a time under /usr/bin/time -v (--benchmark_filter=...); each
// reports the process's peak resident set as the counter "maxRSS_MB".
#include "Engine/CoreServices.hpp"
#include "Engine/Manager/SessionManager.hpp"
#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "Support/Uuid.hpp"

#include "AlternatingRuns.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace kestrune;
namespace fs = std::filesystem;

constexpr int storedSessionCount = 5000;

const fs::path& managerBenchRoot() {
    static const fs::path root = [] {
        fs::path folder = fs::temp_directory_path() / ("kestrune-manager-bench-" + makeLowercaseUuid());
        fs::create_directories(folder);
        std::atexit([] { fs::remove_all(root); });
        return folder;
    }();
    return root;
}

ZoriPaths managerBenchPaths() {
    return ZoriPaths(managerBenchRoot() / "zori", managerBenchRoot() / "support");
}

// 5,000 sessions as the store writes them: summary.json with a title, an empty chat history and
// update log.
void writeStoredSessions() {
    static const bool written = [] {
        const ZoriPaths paths = managerBenchPaths();
        for (int i = 0; i < storedSessionCount; ++i) {
            const std::string cwd = "/home/user/src/project-" + std::to_string(i % 50);
            const Date date{std::chrono::seconds{1767225600 + 37 * i}};
            SessionSummary summary(SessionInfo{makeLowercaseUuid(), cwd}, "zori-4", date, date);
            summary.generatedTitle = "Fix the failing build of module " + std::to_string(i);
            summary.pinned = i % 97 == 0;
            const fs::path folder = paths.sessionDirectory(cwd, summary.info.id);
            fs::create_directories(folder);
            std::ofstream(folder / "summary.json") << encodeJsonPretty(toJson(summary));
            std::ofstream(folder / "chat_history.jsonl");
            std::ofstream(folder / "updates.jsonl");
        }
        return true;
    }();
    benchmark::DoNotOptimize(written);
}

void removeSessionCache() {
    const fs::path store = managerBenchPaths().sessionCacheStoreURL();
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(store.string() + suffix);
}

// One agent home's services and a manager over them; index writes run before it is gone.
struct ManagerBenchHome {
    CoreServices services;
    SessionManager manager;

    explicit ManagerBenchHome(SessionManager::Options options = {}, ZoriPaths paths = managerBenchPaths())
        : services(servicesOptions(std::move(paths))), manager(services, std::move(options)) {}

    static CoreServices::Options servicesOptions(ZoriPaths paths) {
        CoreServices::Options options;
        options.paths = std::move(paths);
        options.mainExecutor = std::make_shared<ManualExecutor>();
        options.defaults = std::make_shared<MemoryDefaults>();
        options.secrets = std::make_shared<MemorySecretStore>();
        options.openUrl = [](const std::string&) {};
        return options;
    }
};

void reportPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Fills the cache's index the way a previous run left it.
void fillSessionCache() {
    removeSessionCache();
    ManagerBenchHome home;
    home.manager.bootstrap();
}

void BM_ListingAnchor5000(benchmark::State& state) {
    writeStoredSessions();
    SessionStore store([] { return std::string("zori-4"); }, managerBenchPaths());
    for (auto _ : state) {
        auto listing = store.listSummaries(SessionManager::listedSessions);
        if (listing.summaries.size() != SessionManager::listedSessions)
            state.SkipWithError("wrong summary count");
        benchmark::DoNotOptimize(listing.summaries.data());
    }
    reportPeakMemory(state);
}
BENCHMARK(BM_ListingAnchor5000)->Unit(benchmark::kMillisecond);

void BM_CachedRowsAtStart5000(benchmark::State& state) {
    writeStoredSessions();
    fillSessionCache();
    for (auto _ : state) {
        SessionCacheStore cache(systemClock(), {}, managerBenchPaths());
        cache.bootstrap();
        auto rows = cache.dashboardRows(SessionManager::listedSessions);
        if (rows.size() != SessionManager::listedSessions)
            state.SkipWithError("wrong cached row count");
        benchmark::DoNotOptimize(rows.data());
    }
    reportPeakMemory(state);
}
BENCHMARK(BM_CachedRowsAtStart5000)->Unit(benchmark::kMillisecond);

void bootstrapOnce(benchmark::State& state, bool withCache) {
    writeStoredSessions();
    if (withCache)
        fillSessionCache();
    for (auto _ : state) {
        state.PauseTiming();
        if (!withCache)
            removeSessionCache();
        auto home = std::make_unique<ManagerBenchHome>();
        state.ResumeTiming();
        home->manager.bootstrap();
        if (home->manager.currentRows().size() != SessionManager::listedSessions)
            state.SkipWithError("wrong row count");
        state.PauseTiming();
        home.reset();
        state.ResumeTiming();
    }
    reportPeakMemory(state);
}

void BM_BootstrapFromDisk5000(benchmark::State& state) {
    bootstrapOnce(state, false);
}
BENCHMARK(BM_BootstrapFromDisk5000)->Unit(benchmark::kMillisecond);

void BM_BootstrapWithCache5000(benchmark::State& state) {
    bootstrapOnce(state, true);
}
BENCHMARK(BM_BootstrapWithCache5000)->Unit(benchmark::kMillisecond);

void BM_RefreshRows5000(benchmark::State& state) {
    writeStoredSessions();
    removeSessionCache();
    ManagerBenchHome home;
    home.manager.bootstrap();
    for (auto _ : state) {
        auto rows = home.manager.refreshRows();
        if (rows.size() != SessionManager::listedSessions)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
    reportPeakMemory(state);
}
BENCHMARK(BM_RefreshRows5000)->Unit(benchmark::kMillisecond);

// Bootstrap with the cache filled and the refresh from disk left to a background executor: `rows_ms` is
// the time from the call to the cached rows' announcement, `bootstrap_ms` the call's own time; the
// time of a refresh of 5,000 summaries is what a bootstrap that waited for it would add.
void BM_CachedRowsAnnouncedWithCache5000(benchmark::State& state) {
    writeStoredSessions();
    fillSessionCache();
    double rowsMs = 0;
    double bootstrapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto refresh = std::make_shared<ManualExecutor>();
        std::chrono::steady_clock::time_point announcedAt;
        std::size_t announcedRows = 0;
        SessionManager::Options options;
        options.rowsRefresh = refresh;
        options.rowsAnnounced = [&](const RowsAnnouncement& announcement) {
            if (announcement.fromCache) {
                announcedAt = std::chrono::steady_clock::now();
                announcedRows = announcement.rows.size();
            }
        };
        auto home = std::make_unique<ManagerBenchHome>(options);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        home->manager.bootstrap();
        const auto end = std::chrono::steady_clock::now();
        state.PauseTiming();
        rowsMs += std::chrono::duration<double, std::milli>(announcedAt - start).count();
        bootstrapMs += std::chrono::duration<double, std::milli>(end - start).count();
        if (announcedRows != SessionManager::listedSessions)
            state.SkipWithError("wrong row count");
        refresh->runPending();
        home.reset();
        state.ResumeTiming();
    }
    state.counters["rows_ms"] = rowsMs / static_cast<double>(state.iterations());
    state.counters["bootstrap_ms"] = bootstrapMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CachedRowsAnnouncedWithCache5000)->Unit(benchmark::kMillisecond);

// The same bootstrap against the bootstrap of an empty agent home (made by an earlier run), in turns,
// one round per repetition: `ratio` is the stored home's time over the empty one's, `rows_ms` the time
// from its call to the cached rows' announcement. The refreshes run untimed between rounds.
void BM_CachedRowsBootstrapOverEmptyHome(benchmark::State& state) {
    writeStoredSessions();
    fillSessionCache();
    const ZoriPaths empty(managerBenchRoot() / "empty" / "zori", managerBenchRoot() / "empty" / "support");
    ManagerBenchHome(SessionManager::Options{}, empty).manager.bootstrap();
    benchkit::AlternatingTimes times;
    double rowsMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto refresh = std::make_shared<ManualExecutor>();
        std::chrono::steady_clock::time_point announcedAt;
        SessionManager::Options options;
        options.rowsRefresh = refresh;
        options.rowsAnnounced = [&](const RowsAnnouncement& announcement) {
            if (announcement.fromCache)
                announcedAt = std::chrono::steady_clock::now();
        };
        auto stored = std::make_unique<ManagerBenchHome>(options);
        auto emptyRefresh = std::make_shared<ManualExecutor>();
        auto emptyHome =
            std::make_unique<ManagerBenchHome>(SessionManager::Options{.rowsRefresh = emptyRefresh}, empty);
        auto timed = [](ManagerBenchHome& home, double& wallMs, double& cpuMs) {
            const double cpuStart = benchkit::processorMs();
            const auto start = std::chrono::steady_clock::now();
            home.manager.bootstrap();
            const auto end = std::chrono::steady_clock::now();
            wallMs += std::chrono::duration<double, std::milli>(end - start).count();
            cpuMs += benchkit::processorMs() - cpuStart;
            return start;
        };
        // Which goes first swaps every round.
        std::chrono::steady_clock::time_point start;
        if (state.iterations() % 2 == 1) {
            start = timed(*stored, times.measuredMs, times.measuredCpuMs);
            timed(*emptyHome, times.anchorMs, times.anchorCpuMs);
        } else {
            timed(*emptyHome, times.anchorMs, times.anchorCpuMs);
            start = timed(*stored, times.measuredMs, times.measuredCpuMs);
        }
        rowsMs += std::chrono::duration<double, std::milli>(announcedAt - start).count();
        refresh->runPending();
        emptyRefresh->runPending();
        stored.reset();
        emptyHome.reset();
        state.ResumeTiming();
    }
    benchkit::reportAlternating(state, times, "bootstrap_ms");
    state.counters["rows_ms"] = rowsMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CachedRowsBootstrapOverEmptyHome)
    ->Iterations(4)
    ->Repetitions(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
