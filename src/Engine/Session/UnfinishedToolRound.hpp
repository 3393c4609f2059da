#pragma once

#include "Engine/Session/TurnRun.hpp"
#include "Model/Records/ConversationMessage.hpp"

#include <string_view>
#include <vector>

namespace kestrune::UnfinishedToolRound {

// What a call is answered with when the program stopped (a crash, a kill) after the call was written
// and before its result was: the tool may have done its work, and the model must not take it as undone.
inline constexpr std::string_view interruptedOutput =
    "Interrupted: the program stopped before this tool call finished, so it may have run. Check its "
    "effect before calling it again.";

// The calls of the conversation's last reply that have no result, each answered as interrupted. A
// reply's results are all written before anything else joins the conversation, so only the last
// reply, followed by nothing but some of its results, can be left open; an earlier call without a
// result is left alone.
std::vector<ToolOutcome> interruptedOutcomes(const std::vector<ConversationMessage>& messages);

} // namespace kestrune::UnfinishedToolRound
