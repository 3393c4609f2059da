#pragma once

#include "Model/Records/ConversationMessage.hpp"

#include <string_view>
#include <vector>

namespace kestrune {

// The chat templates of several open models (Gemma's and Mistral's, as llama.cpp with --jinja and vLLM
// apply them) refuse a conversation unless, past an opening system message and leaving out calls and
// their results, user and assistant take turns. A conversation breaks that where a turn ended without
// a reply (it failed, was stopped or cut off, the reply was empty, the tool rounds ran out) or a prompt
// came between calls' results and the reply to them; every server accepts it put in turn order:
// - a user message right after another is sent joined to it, after a blank line (its pictures after
//   the other's): the model reads all that was said and no reply it did not write;
// - a user message right after calls' results is preceded by `noReplyNote`, an assistant note that
//   says so, since results cannot take a prompt in.
// Tool results stay right after the calls they answer, where every template accepts them.
std::vector<ConversationMessage> inTurnOrder(std::vector<ConversationMessage> messages);

inline constexpr std::string_view noReplyNote = "[No reply was written to the results above.]";

} // namespace kestrune
