#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace kestrune {

// Numbers each session's media files: images and videos share one sequence that starts at 1.
class MediaGenCounter {
  public:
    // The next number for the session, above every number handed out before and above
    // `highestOnDisk` (the largest number its media folders already hold), so no file is replaced,
    // also across runs of the application. Two calls never get the same number.
    std::int64_t next(const std::string& sessionId, std::int64_t highestOnDisk);

  private:
    std::mutex mutex_;
    std::map<std::string, std::int64_t> counts_;
};

// The largest number that begins a file name in the session folder's images and videos folders
// ("7.jpg", "12.mp4", "3-request.md"); 0 when there is none.
std::int64_t highestMediaNumber(const std::filesystem::path& sessionFolder);

} // namespace kestrune
