#pragma once

#include "Engine/Compaction/CompactionEngine.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Records/ScrollbackEntry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Why and how hard a session compacts its conversation.
struct CompactionRequest {
    std::string reason;
    std::string focus;
    // Compact even when the conversation is within the target.
    bool force = false;
    // A lower target (at most 60 per cent, and a third of the window) and fewer kept messages.
    bool aggressive = false;

    // Loading the history of an activated session.
    static CompactionRequest sessionLoad();
    // The turn loop, before a sampling pass.
    static CompactionRequest preSample();
    // The turn loop, once after a reply that said the prompt was too long.
    static CompactionRequest overflowRetry();
    // The "/compact" command with its focus text.
    static CompactionRequest userCompact(std::string focus);

    bool operator==(const CompactionRequest&) const = default;
};

// The session's side of compaction, without the session: the target from the model and the
// configuration, the decision to run, and the notice card. The session applies the outcome to
// its conversation in memory; no file is written.
namespace SessionCompaction {

inline constexpr std::string_view userCompactReason = "user /compact";
inline constexpr std::int64_t aggressivePercentCap = 60;
inline constexpr std::int64_t smallWindow = 24'000;
inline constexpr std::int64_t smallWindowAggressiveTarget = 8'000;
inline constexpr std::string_view cardTitle = "Auto-compact";

// The automatic target; when aggressive, from at most 60 per cent and then capped at 8,000 for
// windows under 24,000 tokens, else at a third of the window.
std::int64_t targetTokens(std::string_view modelId, const ZoriConfig& config, bool aggressive);

// Whether a conversation of `estimate` tokens is compacted: over the target, or forced.
bool isDue(std::int64_t estimate, std::string_view modelId, const ZoriConfig& config,
           const CompactionRequest& request);

struct Outcome {
    // The estimate of the conversation as it was.
    std::int64_t estimateBefore = 0;
    // Present when the engine ran (due: over the target, or forced).
    std::optional<CompactionResult> result;
    // The notice to append: present when the conversation changed, unless the user asked.
    std::optional<ScrollbackEntry> card;
};

// `estimate` is the conversation's TokenEstimate::total, which the session keeps.
Outcome run(const std::vector<ConversationMessage>& messages, std::int64_t estimate, std::string_view modelId,
            const ZoriConfig& config, const CompactionRequest& request, Date now,
            const CompactionEngine::SummaryWriter& writer = {});

// "Context compacted (<reason>): B → A tok — <note>\nReason: <reason>", as a system card.
ScrollbackEntry autoCompactCard(const CompactionResult& result, std::string_view reason, Date now);

} // namespace SessionCompaction

} // namespace kestrune
