#pragma once

#include "Engine/Session/TurnTicket.hpp"
#include "Model/Records/ToolDefinition.hpp"
#include "Tools/ToolResult.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {

// What one run of a session's turn keeps from its start to its end; a queued prompt that continues
// in the same run keeps the settings, the tools and the plan-mode reading.
struct TurnRun {
    // A prompt sees at most this many tool rounds.
    static constexpr int maxToolRounds = 40;

    TurnTicket ticket;
    double temperature = 0;
    double topP = 1;
    std::int64_t maxCompletionTokens = 0;
    std::string baseURL;
    // Every tool of the registry, by name.
    std::vector<ToolDefinition> tools;
    // Tool rounds recorded for the current prompt.
    int toolRounds = 0;
    // The first sampling round streams into the card made when the run began.
    bool firstRound = true;
    // The answer card the current sampling round streams into, and its reasoning card's id.
    std::string streamingCardId;
    std::string thinkingCardId;
};

// A call and what it answered.
using ToolOutcome = std::pair<ToolCallSpec, ToolResult>;

// The calls of the reply being answered, the cards that show them, and the results that came back.
// Recorded all at once by the turn when the last call ends, or, when the turn is cancelled first, by
// the cancelling operation, so a reply's calls are always followed by their results.
struct OpenToolRound {
    std::uint64_t generation = 0;
    std::vector<ToolCallSpec> calls;
    // The card of each call, by the calls' positions ("" for a call no card shows).
    std::vector<std::string> cardIds;
    // The position of each finished call, with its result, in the order they finished.
    std::vector<std::pair<std::size_t, ToolResult>> finished;
};

} // namespace kestrune
