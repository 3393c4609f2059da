/*
 * Works out which calls of a round share a lane and in which order their results are recorded.
 * Both functions deal in positions in the same list of calls and keep nothing between calls.
 */
#include "Engine/Session/ToolRoundOrder.hpp"

#include "Tools/Todos/TodoWriteTool.hpp"

#include <algorithm>
#include <optional>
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
    // Each place keeps its id but takes that id's next lowest position. With calls 0 and 2 sharing
    // an id, finished 2, 0, 1 becomes 0, 2, 1.
    for (std::size_t& position : finished) {
        const std::string& id = calls[position].id;
        position = positionsOfId[id][taken[id]++];
    }
    return finished;
}

std::vector<std::vector<std::size_t>> runningLanes(const std::vector<ToolCallSpec>& calls) {
    std::vector<std::vector<std::size_t>> lanes;
    std::optional<std::size_t> todoLane;
    for (std::size_t position = 0; position < calls.size(); ++position) {
        if (calls[position].name != TodoWriteTool::toolName) {
            lanes.push_back({position});
            continue;
        }
        if (!todoLane) {
            // An index, since a reference could dangle when later lanes make the vector grow.
            todoLane = lanes.size();
            lanes.emplace_back();
        }
        lanes[*todoLane].push_back(position);
    }
    return lanes;
}

} // namespace kestrune
