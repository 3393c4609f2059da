#pragma once

#include "Inference/InferenceBackend.hpp"

#include <functional>
#include <stop_token>
#include <string>

namespace kestrune {

// What the interface's own tool-less requests (side questions, Quick Ask) share: they are made of
// fresh messages that no session records, and only their text is read back.

// A request message made now, with a new upper-case UUID: no parts, tool calls or thinking.
ConversationMessage sideMessage(MessageRole role, std::string content, bool isSynthetic);

// Reads `stream` to its end or until `stop`, handing every text delta to `onText` as it arrives;
// reasoning, tool calls, usage and the finish are dropped. Throws what the stream failed with.
void readTextDeltas(SampleStream& stream, std::stop_token stop,
                    const std::function<void(const std::string&)>& onText);

} // namespace kestrune
