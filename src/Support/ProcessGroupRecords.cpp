/*
 * Names a process group by its id together with its leader's start time, stores that pair as the
 * name of an empty file, and ends groups found that way. Signals go out through
 * `signalProcessGroup`, which compares the recorded start time with what /proc says now before it
 * trusts the id. `endProcessGroups` builds on it in two rounds, SIGTERM then SIGKILL, each
 * followed by polling /proc until the groups are gone or time is up. Nothing is kept in memory
 * between calls: the folder of records is the only state.
 */
#include "Support/ProcessGroupRecords.hpp"

#include "Support/Log.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <thread>

namespace kestrune {

namespace {

constexpr std::string_view logTag = "processes";
constexpr std::chrono::milliseconds checkInterval{10};

// Accepts text only if the whole of it is one number in range: "12a" stops at the "a" and gives
// nullopt, as do a leading space and an overflow. A minus sign passes for a signed `Number`, so
// callers that need a positive id check that themselves.
template <typename Number> std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// One read is enough: the parser needs nothing past field 22, and 22 fields of at most some 20
// digits fit well within 1024 bytes. A process that goes away between open and read makes the read
// fail, which counts as no such process.
std::optional<ProcessStatus> readStatus(const std::string& statPath) {
    int fd = ::open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    ssize_t size;
    do {
        size = ::read(fd, buffer, sizeof buffer);
    } while (size < 0 && errno == EINTR);
    ::close(fd);
    if (size <= 0)
        return std::nullopt;
    return parseProcessStatus(std::string_view(buffer, static_cast<std::size_t>(size)));
}

bool isAlive(const ProcessStatus& status) {
    return status.state != 'Z' && status.state != 'X' && status.state != 'x';
}

} // namespace

std::string processGroupRecordName(const ProcessGroupRecord& record) {
    return std::to_string(record.group) + "." + std::to_string(record.startTime);
}

// Splits at the first dot, so "4312.98765" gives group 4312 and start time 98765, while "4312.9.8"
// fails because "9.8" is not a whole number.
std::optional<ProcessGroupRecord> parseProcessGroupRecordName(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    auto group = parseNumber<pid_t>(name.substr(0, dot));
    auto startTime = parseNumber<std::uint64_t>(name.substr(dot + 1));
    // Group ids 0 and 1 (and negative ones) would signal far more than one group.
    if (!group || !startTime || *group <= 1)
        return std::nullopt;
    return ProcessGroupRecord{*group, *startTime};
}

std::optional<ProcessStatus> parseProcessStatus(std::string_view text) {
    // The command name in parentheses may hold anything, spaces and parentheses included.
    std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> fields;
    for (std::size_t at = nameEnd + 1; at < text.size();) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n'))
            ++at;
        // Without a further separator the search gives npos, which `min` turns into the end of the
        // text, so the last field is taken too and the loop ends.
        std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
        if (end > at)
            fields.push_back(text.substr(at, end - at));
        at = end;
    }
    // From the state (field 3): the group is field 5, the session field 6, the start time field 22.
    if (fields.size() < 20 || fields[0].size() != 1)
        return std::nullopt;
    // The list begins at field 3, so an index is the field number minus 3: field 5 is `fields[2]`
    // and field 22 is `fields[19]`, hence the minimum of 20 entries.
    auto group = parseNumber<pid_t>(fields[2]);
    auto session = parseNumber<pid_t>(fields[3]);
    auto startTime = parseNumber<std::uint64_t>(fields[19]);
    if (!group || !session || !startTime)
        return std::nullopt;
    return ProcessStatus{fields[0][0], *group, *startTime, *session};
}

std::optional<pid_t> parentInProcessStatus(std::string_view text) {
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string_view::npos)
        return std::nullopt;
    // ") <state> <parent> ...".
    std::string_view rest = text.substr(nameEnd + 1);
    // With the state being one letter, the parent starts at a fixed place: " S 41 7 7" loses its
    // first three characters and leaves "41 7 7", of which "41" is parsed.
    if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ')
        return std::nullopt;
    rest.remove_prefix(3);
    return parseNumber<pid_t>(rest.substr(0, rest.find_first_of(" \n")));
}

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    auto status = readStatus("/proc/" + std::to_string(pid) + "/stat");
    if (!status)
        return std::nullopt;
    return status->startTime;
}

bool processGroupAlive(pid_t group) {
    // Quick answer when the group is gone altogether; a zombie member still counts for kill().
    if (::kill(-group, 0) != 0 && errno == ESRCH)
        return false;
    std::error_code error;
    // kill() cannot tell a running member from a zombie, so each process in /proc is looked at for
    // one that belongs to the group and is not dead.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (!parseNumber<pid_t>(name))
            continue;
        auto status = readStatus(entry.path().string() + "/stat");
        if (status && status->group == group && isAlive(*status))
            return true;
    }
    return false;
}

bool signalProcessGroup(const ProcessGroupRecord& record, int signal) {
    if (record.group <= 1)
        return false;
    // A process holding the id with another start time means the id was given out again; the group
    // we started is gone. Without a process of that id, what is left of our group keeps the id taken.
    auto startTime = processStartTime(record.group);
    if (startTime && *startTime != record.startTime)
        return false;
    // A negative pid addresses the whole group, which is why ids up to 1 were turned away above:
    // -1 would reach every process this one may signal.
    return ::kill(-record.group, signal) == 0;
}

void endProcessGroups(const std::vector<ProcessGroupRecord>& records, std::chrono::milliseconds grace,
                      std::stop_token hurry) {
    std::vector<ProcessGroupRecord> signalled;
    for (const auto& record : records) {
        if (signalProcessGroup(record, SIGTERM))
            signalled.push_back(record);
    }
    // Only groups that took the SIGTERM are waited for; if none did, this is false at once and no
    // grace time is spent.
    const auto anyAlive = [&] {
        return std::ranges::any_of(signalled,
                                   [](const auto& record) { return processGroupAlive(record.group); });
    };
    // Looks every 10 ms until the groups are gone, the bound passes or `cutShort` is asked, then
    // once more, so the answer reflects the state at the end of the wait. The steady clock keeps
    // changes of the system time out of it.
    const auto anyAliveAfter = [&](std::chrono::milliseconds bound, std::stop_token cutShort) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline && !cutShort.stop_requested()) {
            if (!anyAlive())
                return false;
            std::this_thread::sleep_for(checkInterval);
        }
        return anyAlive();
    };
    if (!anyAliveAfter(grace, hurry))
        return;
    // Start times are compared again here, since an id may have been given out anew during the
    // grace period.
    for (const auto& record : signalled)
        signalProcessGroup(record, SIGKILL);
    // A killed process takes a moment to go; the caller counts on them being gone.
    anyAliveAfter(grace, {});
}

ProcessGroupRecordFolder::ProcessGroupRecordFolder(std::filesystem::path folder)
    : folder_(std::move(folder)) {}

std::filesystem::path ProcessGroupRecordFolder::fileFor(const ProcessGroupRecord& record) const {
    return folder_ / processGroupRecordName(record);
}

void ProcessGroupRecordFolder::add(const ProcessGroupRecord& record) const {
    std::error_code error;
    // An error here is not looked at: if the folder is missing, the open below fails and is
    // logged.
    std::filesystem::create_directories(folder_, error);
    const std::filesystem::path file = fileFor(record);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        logError("cannot record process group " + file.string() + ": " + std::strerror(errno), logTag);
        return;
    }
    ::close(fd);
}

void ProcessGroupRecordFolder::remove(const ProcessGroupRecord& record) const {
    std::error_code error;
    // Removing a file that is not there is no error, so a record may be removed twice without a
    // log entry.
    std::filesystem::remove(fileFor(record), error);
    if (error)
        logError("cannot remove process group record: " + error.message(), logTag);
}

std::vector<ProcessGroupRecord> ProcessGroupRecordFolder::read() const {
    std::vector<ProcessGroupRecord> records;
    std::error_code error;
    // A folder that does not exist yet gives an empty range, and so no records.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (auto record = parseProcessGroupRecordName(entry.path().filename().string()))
            records.push_back(*record);
    }
    return records;
}

void endProcessGroupsLeftByEarlierRun(const ProcessGroupRecordFolder& records,
                                      const std::vector<ProcessGroupRecord>& left,
                                      std::chrono::milliseconds grace, std::stop_token hurry) {
    if (left.empty())
        return;
    // The records go only after the groups have been dealt with: if the program dies in between,
    // the next start still finds them.
    endProcessGroups(left, grace, std::move(hurry));
    for (const auto& record : left)
        records.remove(record);
}

} // namespace kestrune
