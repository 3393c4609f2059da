#pragma once

#include "Model/Records/ConversationMessage.hpp"

#include <cstddef>
#include <vector>

namespace kestrune {

// The order in which a round's results are recorded, given the positions in `calls` of the calls
// that finished, in the order they finished: that order, except that calls sharing one id keep their
// own order among themselves, since the model pairs the results of one id with its calls by order.
std::vector<std::size_t> recordingOrder(const std::vector<ToolCallSpec>& calls,
                                        std::vector<std::size_t> finished);

// The round's calls as lanes that run side by side, each lane's calls one after another in the
// reply's order, given as positions in `calls`. Calls that each set the whole of one piece of the
// session's state (the todo list) share a lane, so the last of them in the reply is the one that
// stays; every other call has a lane of its own.
std::vector<std::vector<std::size_t>> runningLanes(const std::vector<ToolCallSpec>& calls);

} // namespace kestrune
