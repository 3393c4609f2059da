#pragma once

#include <string_view>

// Names of the model API that the client and the test server must agree on and that are ours to pick:
// the ones a chat-completions / responses compatible server accepts.
namespace kestrune::wire {

inline constexpr std::string_view chatCompletionsPath = "/chat/completions";
inline constexpr std::string_view responsesPath = "/responses";

// Chat form: the output-token limit.
inline constexpr std::string_view maxTokensMember = "max_completion_tokens";
// Both forms: a function tool's JSON Schema.
inline constexpr std::string_view parametersMember = "parameters";
// Responses form: the part type of an assistant's earlier text.
inline constexpr std::string_view outputTextType = "output_text";

// Chat deltas: reasoning text is "reasoning_content", or this second name on some servers. A server that
// gives it in "reasoning_content" is sent it back there with the reply's calls (some require it).
inline constexpr std::string_view reasoningContentMember = "reasoning_content";
inline constexpr std::string_view alternativeReasoningMember = "reasoning";
// Responses events: the output item an argument delta belongs to.
inline constexpr std::string_view itemIdMember = "item_id";

} // namespace kestrune::wire
