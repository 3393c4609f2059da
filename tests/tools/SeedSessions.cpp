// Fills an agent home with stored sessions for screenshots and start-up benchmarks (not part of
// the product): kestrune-seed-sessions <agent home> <count> [--lines BYTES] [--line BYTES]
// [--history BYTES]. As years of use leave them, each summary file is dated when its session was last
// active. `--lines` adds a session whose answer is that long in short lines, `--line` one whose answer
// is one line without a break, `--history` one of many turns whose history file is that long, each
// turn as long as the last `--turn` said (100,000 bytes unless said).
#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/SessionStore.hpp"
#include "Support/Json.hpp"
#include "Support/Uuid.hpp"
#include "support/StoredSession.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

using namespace kestrune;

int main(int argc, char* argv[]) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: kestrune-seed-sessions <agent home> <count> [--lines BYTES] [--line BYTES] "
                     "[--turn BYTES] [--history BYTES]\n");
        return 2;
    }
    const std::filesystem::path home = argv[1];
    const int count = std::stoi(argv[2]);
    SessionStore store([] { return std::string("zori-4.6"); }, ZoriPaths(home, home / "support-unused"));

    constexpr std::array projects{"kestrune", "garden-planner",  "ledger",     "photo-sorter",
                                  "dotfiles", "weather-station", "recipe-box", "tide-tables"};
    constexpr std::array topics{"Fix the flaky upload test",       "Add dark mode to the settings page",
                                "Explain the session cache",       "Refactor the parser into two passes",
                                "Write release notes for 0.4",     "Find why start-up is slow",
                                "Port the build to CMake presets", "Review the permission prompts",
                                "Speed up the search index",       "Draft the onboarding guide"};
    const auto now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    store.paths().ensureDirectories();
    for (int i = 0; i < count; ++i) {
        const std::string cwd = "/home/me/src/" + std::string(projects[i % projects.size()]);
        SessionSummary summary(SessionInfo{makeLowercaseUuid(), cwd}, "zori-4.6", now, now);
        summary.generatedTitle = std::string(topics[i % topics.size()]) +
                                 (i >= static_cast<int>(topics.size()) ? " (" + std::to_string(i) + ")" : "");
        summary.updatedAt = now - std::chrono::minutes(7 * i);
        summary.lastActiveAt = summary.updatedAt;
        summary.pinned = i % 97 == 3;
        // The files the store makes, written plainly: a seed is thrown away, and a durable write of
        // each (as the store makes them) would take most of an hour for 100,000 sessions.
        const std::filesystem::path folder = store.paths().sessionDirectory(cwd, summary.info.id);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "summary.json") << encodeJsonPretty(toJson(summary));
        std::ofstream(folder / "chat_history.jsonl");
        std::ofstream(folder / "updates.jsonl");
        std::error_code ignored;
        std::filesystem::last_write_time(folder / "summary.json",
                                         std::filesystem::file_time_type::clock::from_sys(summary.updatedAt),
                                         ignored);
    }
    std::size_t turnBytes = 100'000;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::size_t bytes = std::stoull(argv[i + 1]);
        const std::string cwd = (home / "long-answers").string();
        if (option == "--lines")
            testkit::writeStoredSession(store, cwd, "A long answer in lines", 1,
                                        testkit::answerOfLines(bytes));
        else if (option == "--line")
            testkit::writeStoredSession(store, cwd, "An answer of one long line", 1,
                                        testkit::unbrokenLine(bytes));
        else if (option == "--history")
            testkit::writeLargeStoredSession(store, cwd, "A long history", bytes, turnBytes);
        else if (option == "--turn")
            turnBytes = bytes;
        else
            return 2;
    }
    std::printf("%d sessions in %s\n", count, home.c_str());
    return 0;
}
