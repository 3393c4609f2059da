#pragma once

#include "Engine/Scrollback/Scrollback.hpp"
#include "Model/Records/ConversationMessage.hpp"
#include "Support/Dates.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrune {

// Where each turn of a session's history file stands in the file and among the session's cards, read
// in one pass that holds one turn at a time. The cards of any run are rebuilt by reading back only
// the turns that hold them, so neither the whole file nor every card it makes is ever in memory.
class HistoryTurns {
  public:
    // What the pass read besides the turns.
    struct Pass {
        // The newest cards (as many as asked for), named as a rebuild of the whole conversation names them.
        std::vector<ScrollbackEntry> newest;
        // Every card the history makes, and the prompts among those before `newest`.
        std::size_t cards = 0;
        std::size_t promptsBeforeNewest = 0;
        // The conversation's messages as a session counts them, and its token estimate.
        std::int64_t messages = 0;
        std::int64_t chatMessages = 0;
        std::int64_t tokenEstimate = 0;
        // The messages of the last turn: where a round of calls left unanswered would be.
        std::vector<ConversationMessage> lastTurn;
    };
    // A run of cards and how many prompts come before it.
    struct Run {
        std::vector<ScrollbackEntry> cards;
        std::size_t promptsBefore = 0;
    };

    // Reads `file` (answers titled `modelId`), keeping its newest `keep` cards; none when it cannot be
    // read.
    static std::optional<HistoryTurns> read(const std::filesystem::path& file, Date loadedAt,
                                            std::string_view modelId, std::size_t keep, Pass* pass = nullptr);

    // Cards [first, end) as the file was read, from the turns that hold them; none when the file has
    // changed since or cannot be read.
    std::optional<Run> cards(std::size_t first, std::size_t end, Date loadedAt,
                             std::string_view modelId) const;
    // Whether the file is still as it was read.
    bool current() const;

  private:
    struct Turn {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        std::size_t firstCard = 0;
        std::size_t promptsBefore = 0;
    };
    struct Stamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified{};
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> stampOf(const std::filesystem::path& file);

    std::filesystem::path file_;
    Stamp stamp_;
    std::vector<Turn> turns_;
};

} // namespace kestrune
