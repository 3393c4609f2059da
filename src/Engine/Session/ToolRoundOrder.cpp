#include "Engine/Session/ToolRoundOrder.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace kestrune {

std::vector<std::size_t> recordingOrder(const std::vector<ToolCallSpec>& calls,
                                        std::vector<std::size_t> finished) {
    // The places the results of one id take stay theirs; the calls fill them in their own order.
    std::unordered_map<std::string, std::vector<std::size_t>> positionsOfId;
    for (const std::size_t position : finished)
        positionsOfId[calls[position].id].push_back(position);
    for (auto& [id, positions] : positionsOfId)
        std::sort(positions.begin(), positions.end());
    std::unordered_map<std::string, std::size_t> taken;
    for (std::size_t& position : finished) {
        const std::string& id = calls[position].id;
        position = positionsOfId[id][taken[id]++];
    }
    return finished;
}

} // namespace kestrune
