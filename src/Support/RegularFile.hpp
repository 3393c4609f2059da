#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kestrune {

// Something other than a regular file where one was wanted. `kind` names it for messages: "a folder",
// "a named pipe", "a device", "a socket".
struct NotRegularFileError : std::runtime_error {
    NotRegularFileError(const std::filesystem::path& path, std::string kind, bool isLink = false);
    std::string kind;
    // A link met where links are not followed.
    bool isLink;
};

// A regular file open for reading. Opening never blocks and never opens a named pipe or device for
// good: anything but a regular file (links followed) is refused.
class RegularFile {
  public:
    // Throws std::system_error (missing, unreadable) or NotRegularFileError.
    explicit RegularFile(const std::filesystem::path& path);
    // The file `name` in the open folder `folder`, never through a link (a link is not a regular file);
    // `path` names it in messages.
    RegularFile(int folder, const std::string& name, const std::filesystem::path& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    std::uint64_t size() const { return size_; }
    // The open file, for readers that take a descriptor; it stays owned (and closed) here.
    int descriptor() const { return fd_; }
    // Appends up to `count` bytes to `into`; returns how many, 0 at the end of the file.
    std::size_t readSome(std::string& into, std::size_t count);
    // Everything from the current position.
    std::string readRest();

  private:
    void open(int folder, const char* name, int statFlags, int openFlags);

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The whole regular file; throws as RegularFile does.
std::string readRegularFile(const std::filesystem::path& path);

} // namespace kestrune
