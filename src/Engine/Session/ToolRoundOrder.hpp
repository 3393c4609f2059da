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

} // namespace kestrune
