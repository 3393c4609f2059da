#pragma once

#include "Model/Records/SessionSummary.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Reads summary.json straight into a SessionSummary, building no JSON document on the way: the same
// summary (or none) as parseJson then SessionSummary::fromJson give for the same bytes, for the
// session listing, which reads thousands of them.
std::optional<SessionSummary> readSessionSummary(std::string_view text,
                                                 const std::function<std::string()>& defaultModelId);

} // namespace kestrune
