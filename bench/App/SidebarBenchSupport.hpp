/*
 * Builds dashboard rows by arithmetic on their index, so two runs with the same arguments differ
 * only in their dates, and sums up measured durations. A figures program hands the rows to a
 * session list, adds one duration per measured step to a `Figures`, and prints that once the
 * series is complete.
 */
#pragma once

// What the sidebar's figures share: the generated sessions and the percentiles of a series.
#include "Model/Records/DashboardRow.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrune {

// `count` sessions over `folders` folders, with the screenshots' titles, every state, some pinned and
// some archived.
inline std::vector<DashboardRow> generatedRows(int count, int folders) {
    constexpr std::array topics{"Fix the flaky upload test",       "Add dark mode to the settings page",
                                "Explain the session cache",       "Refactor the parser into two passes",
                                "Write release notes for 0.4",     "Find why start-up is slow",
                                "Port the build to CMake presets", "Review the permission prompts",
                                "Speed up the search index",       "Draft the onboarding guide"};
    // Topics and activities share the index, so a topic keeps one activity: rows 3, 13 and 23 are
    // all about the parser and all "Idle".
    constexpr std::array activities{"Reading files…", "Completed", "Waiting for input", "Idle", ""};
    const Date now = currentDate();
    std::vector<DashboardRow> rows;
    // Rows come newest first, 7 minutes apart, and `folders` must not be 0. Pinned and archived
    // can meet: 585 is 6 * 97 + 3 and also 45 * 13.
    for (int i = 0; i < count; ++i) {
        rows.push_back(DashboardRow{
            .id = "session-" + std::to_string(i),
            .title = std::string(topics[i % topics.size()]) + " (" + std::to_string(i) + ")",
            .cwd = "/home/me/src/project-" + std::to_string(i % folders),
            .state =
                allAgentRuntimeStates[static_cast<std::size_t>(i * 7 / 3) % allAgentRuntimeStates.size()],
            .activityLine = activities[i % activities.size()],
            .modelId = "zori-4.6",
            .pinned = i % 97 == 3,
            .archived = i % 13 == 0,
            .updatedAt = now - std::chrono::minutes(7 * i),
            .contextTokensUsed = (i * 7919) % 400'000,
        });
    }
    return rows;
}

// A series of times in milliseconds, printed as p50, p99 and max.
struct Figures {
    std::vector<double> ms;
    void add(std::chrono::steady_clock::duration d) {
        ms.push_back(std::chrono::duration<double, std::milli>(d).count());
    }
    // Needs at least one sample, and sorts `ms` in place, so the order of adding is lost.
    void print(const char* name) {
        std::sort(ms.begin(), ms.end());
        const auto at = [&](double q) {
            // With 37 samples p50 is index 18 and p99 index 36, the last one: up to 100 samples,
            // p99 equals the max.
            return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
        };
        std::printf("%-44s n=%4zu  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", name, ms.size(), at(0.5),
                    at(0.99), ms.back());
    }
};

} // namespace kestrune
