#pragma once

#include "Model/Records/RawValue.hpp"
#include "Support/Dates.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// One prompt a session can be rewound to.
struct RewindPoint {
    std::int64_t promptIndex = 0;
    Date createdAt{};
    std::string userPreview;
    std::int64_t fileCount = 0;
    // The prompt changed files, but keeps no snapshot of them (a fork made before forks kept them, a
    // snapshot that failed): a rewind cannot put them back.
    bool snapshotMissing = false;

    bool operator==(const RewindPoint&) const = default;
};

enum class RewindMode { all, conversationOnly, filesOnly };

inline constexpr std::array allRewindModes{RewindMode::all, RewindMode::conversationOnly,
                                           RewindMode::filesOnly};

std::string_view rawValue(RewindMode mode);
template <> std::optional<RewindMode> fromRawValue<RewindMode>(std::string_view text);
std::string_view title(RewindMode mode);
std::string_view subtitle(RewindMode mode);

// What a rewind did, as the engine reports it to the interface.
struct RewindResult {
    RewindMode mode = RewindMode::all;
    std::int64_t targetPromptIndex = 0;
    std::string promptText;
    std::vector<std::string> revertedFiles;
    // What the rewind left as it stands, each path with why.
    std::vector<std::string> leftFiles;
    bool conversationTruncated = false;
};

// "Left alone: made2.txt (a folder stands there now); …" for the paths a restore left.
std::string leftAlone(const std::vector<std::string>& left);

} // namespace kestrune
