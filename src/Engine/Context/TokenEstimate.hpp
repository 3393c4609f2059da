#pragma once

#include "Model/Records/ConversationMessage.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrune {

// A character-based token estimate: about four characters a token, images at a flat or
// size-bound price. Nothing is cached here: a session keeps its messages' counts in ConversationTokens.
namespace TokenEstimate {

inline constexpr std::int64_t toolCallOverhead = 8;
inline constexpr std::int64_t remoteImageTokens = 800;
inline constexpr std::int64_t inlineImageBaseTokens = 1'200;
inline constexpr std::int64_t inlineImageMaximumTokens = 38'800;
inline constexpr std::int64_t messageOverhead = 4;
inline constexpr std::int64_t listOverhead = 512;

// (n + 3) / 4, and never below 1.
std::int64_t characterTokens(std::int64_t characters);

// A data URL costs a token per 3 characters (at most 38,800) plus 1,200; any other URL 800.
std::int64_t imageTokens(std::string_view url);

// Content, thinking (when present, even empty), tool calls and parts; text that stands both in
// `content` and in a text part is counted once.
std::int64_t message(const ConversationMessage& message);

// The messages, 4 tokens each on top, plus 512 for the list.
std::int64_t total(std::span<const ConversationMessage> messages);

} // namespace TokenEstimate

} // namespace kestrune
