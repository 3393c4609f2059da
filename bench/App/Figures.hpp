#pragma once

// What the app's figures share: durations in readable units, the percentiles of a series, the time
// since the process began, the calling thread's CPU time, and the process's resident memory, threads
// and mapped libraries.
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::figures {

using Stopwatch = std::chrono::steady_clock;

inline double microseconds(Stopwatch::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

inline double milliseconds(Stopwatch::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Milliseconds since this process was started by the kernel.
inline double sinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string field;
    for (int i = 0; i < 22 && stat >> field; ++i) {
    }
    const double startSeconds = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - startSeconds) * 1000.0;
}

// The CPU time the calling thread has used, in milliseconds.
inline double threadCpuMs() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) * 1000.0 + static_cast<double>(used.tv_nsec) / 1e6;
}

// The value at fraction `p` (0 to 1) of the sorted series; zero for an empty one.
inline Stopwatch::duration percentile(std::vector<Stopwatch::duration> values, double p) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

inline double percentileMicroseconds(std::vector<Stopwatch::duration> values, double p) {
    return microseconds(percentile(std::move(values), p));
}

inline double percentileMilliseconds(std::vector<Stopwatch::duration> values, double p) {
    return milliseconds(percentile(std::move(values), p));
}

// The resident memory of this process, in KiB.
inline long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The threads of this process.
inline long threadCount() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// The shared libraries mapped into this process (each file once).
inline long mappedLibraries() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos) {
            files.insert(line.substr(path));
        }
    }
    return static_cast<long>(files.size());
}

// The resident part of this program's own file: its code and constant data.
inline long ownFileResidentKiB() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::ifstream smaps("/proc/self/smaps");
    long total = 0;
    bool ours = false;
    for (std::string line; std::getline(smaps, line);) {
        // A mapping's line begins with its address range; its fields' lines with a name and a colon.
        const std::string_view first = std::string_view(line).substr(0, line.find(' '));
        if (!first.empty() && first.find(':') == std::string_view::npos) {
            const std::size_t path = line.find('/');
            ours = path != std::string::npos && line.compare(path, std::string::npos, self) == 0;
        } else if (ours && line.starts_with("Rss:")) {
            total += std::stol(line.substr(4));
        }
    }
    return total;
}

} // namespace kestrune::figures
