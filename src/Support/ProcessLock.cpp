/*
 * Takes an flock without waiting and holds it through an open descriptor, with the holder's
 * process id kept as text in the same file. The constructor opens, locks and only then rewrites
 * the content, so a process that finds the lock taken reads the holder's id and leaves it in
 * place. That id only feeds the message of ProcessLockHeldError.
 */
#include "Support/ProcessLock.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace kestrune {

namespace {

std::optional<pid_t> readHolder(int descriptor) {
    char buffer[32];
    ssize_t count = ::pread(descriptor, buffer, sizeof buffer, 0);
    // The file is empty while a new holder has the lock but has not yet written its id.
    if (count <= 0)
        return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(count));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    pid_t pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The whole trimmed text must be one positive number: "4312\n" gives 4312, "43x" gives
    // nothing.
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

std::string heldMessage(const std::filesystem::path& file, std::optional<pid_t> holder) {
    std::string who = holder ? "Kestrune process " + std::to_string(*holder) : "another Kestrune process";
    return "Already in use by " + who + " (lock " + file.string() + ")";
}

} // namespace

ProcessLockHeldError::ProcessLockHeldError(const std::filesystem::path& file, std::optional<pid_t> holder)
    : std::runtime_error(heldMessage(file, holder)), holder(holder) {}

ProcessLock::ProcessLock(const std::filesystem::path& file) : file_(file) {
    std::filesystem::create_directories(file.parent_path());
    descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since the read and the close below may change errno.
        int error = errno;
        auto holder = readHolder(descriptor_);
        ::close(descriptor_);
        if (error == EWOULDBLOCK)
            throw ProcessLockHeldError(file, holder);
        throw std::system_error(error, std::generic_category(), "cannot lock " + file.string());
    }
    // The id is only for the message another process shows; a failed write leaves the lock held.
    std::string pid = std::to_string(::getpid()) + "\n";
    // Emptied first, or a shorter id would leave old digits: "977\n" over "12345\n" would read
    // "977\n5\n".
    if (::ftruncate(descriptor_, 0) == 0) [[maybe_unused]]
        ssize_t written = ::pwrite(descriptor_, pid.data(), pid.size(), 0);
}

ProcessLock::~ProcessLock() {
    // Closing the last descriptor releases the lock; the file stays for the next holder.
    ::close(descriptor_);
}

} // namespace kestrune
