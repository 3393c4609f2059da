#pragma once

#include "Model/Records/ScrollbackEntry.hpp"

namespace kestrune {

// A card still at work: it streams, or its call waits for its round, or the call runs.
bool isInProgress(const ScrollbackEntry& entry);
// A card whose status is exactly "error" or "failed"; a differently cased word is not a failure here.
bool hasFailedStatus(const ScrollbackEntry& entry);

} // namespace kestrune
