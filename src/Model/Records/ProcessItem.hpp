#pragma once

#include <string>

namespace kestrune {

// One row of the processes panel: a background shell, subagent or monitor.
struct ProcessItem {
    enum class Kind { shell, subagent, monitor };

    std::string id{};
    Kind kind = Kind::shell;
    std::string title{};
    // "running" while the process is still running.
    std::string status{};
    std::string detail{};
    std::string report{};
    std::string sessionId{};
    std::string sessionTitle{};

    bool isRunning() const { return status == "running"; }
    bool operator==(const ProcessItem&) const = default;
};

} // namespace kestrune
