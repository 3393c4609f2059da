#pragma once

#include <cstdint>
#include <stop_token>

namespace kestrune {

// Why the running turn is being cancelled; the turn reads it when it notices.
enum class CancelReason {
    // The user's stop command.
    user,
    // A prompt sent at once: the cancelled turn leaves the state to the turn that replaces it.
    sendNow,
};

// What a turn holds to act on its session: its generation and its task's stop token. The session
// starts a new generation whenever a turn starts or is cancelled, and writes a turn's results only
// while its ticket is current, so a superseded turn that wakes from a wait writes nothing.
struct TurnTicket {
    std::uint64_t generation = 0;
    std::stop_token stop;
};

} // namespace kestrune
