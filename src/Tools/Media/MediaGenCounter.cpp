/*
 * Picks the number for a session's next media file from two sources, a count kept in memory and
 * the highest number found on disk. A scan of the images and videos folders supplies the disk
 * side; the counter takes the larger of the two and adds one, under a lock that covers all
 * sessions.
 */
#include "Tools/Media/MediaGenCounter.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Larger numbers are nobody's media files; counting past them could only overflow.
constexpr std::int64_t largestCountedNumber = 999'999'999'999;

// "12.mp4" gives 12; a number above the cap gives 0, so it cannot raise the maximum.
std::int64_t leadingNumber(std::string_view name) {
    const auto end = std::find_if(name.begin(), name.end(), [](char c) { return c < '0' || c > '9'; });
    auto number = parseDecimalInteger(name.substr(0, static_cast<std::size_t>(end - name.begin())));
    if (!number || *number > largestCountedNumber)
        return 0;
    return *number;
}

} // namespace

std::int64_t MediaGenCounter::next(const std::string& sessionId, std::int64_t highestOnDisk) {
    std::lock_guard lock(mutex_);
    // A session's first call inserts 0 here. With a count of 3 and 7 on disk, the next number is
    // 8.
    std::int64_t& count = counts_[sessionId];
    count = std::max(count, highestOnDisk) + 1;
    return count;
}

std::int64_t highestMediaNumber(const fs::path& sessionFolder) {
    std::int64_t highest = 0;
    for (const char* folder : {"images", "videos"}) {
        // A folder that cannot be opened sets the error instead of throwing and adds nothing to
        // the result.
        std::error_code error;
        for (fs::directory_iterator it(sessionFolder / folder, error), end; !error && it != end;
             it.increment(error))
            highest = std::max(highest, leadingNumber(it->path().filename().string()));
    }
    return highest;
}

} // namespace kestrune
