#pragma once

#include <string_view>

namespace kestrune {

// The status words of tool cards; the scrollback views show a card by its word.
namespace CardStatus {

// A call whose arguments are still streaming in: shown as running.
inline constexpr std::string_view running = "running";
// A call whose arguments are complete and which waits for its tool round.
inline constexpr std::string_view pending = "pending";
// A call held until the user answers its permission question.
inline constexpr std::string_view awaitingApproval = "awaiting_approval";
inline constexpr std::string_view done = "done";
inline constexpr std::string_view error = "error";

} // namespace CardStatus

} // namespace kestrune
