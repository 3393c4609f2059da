/*
 * Writes console lines under one shared mutex, so concurrent calls cannot mix their text.
 */
#include "Support/Log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace kestrune {

namespace {
std::mutex consoleMutex;
}

void logLine(std::string_view line) {
    std::lock_guard lock(consoleMutex);
    // Written by length, as a string_view need not end in a null byte.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void logError(std::string_view message, std::string_view tag) {
    std::string line = "[Kestrune:";
    line += tag;
    line += ":error] ";
    line += message;
    logLine(line);
}

} // namespace kestrune
