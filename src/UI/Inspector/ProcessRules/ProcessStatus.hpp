#pragma once

#include "Model/Records/ProcessItem.hpp"

#include <string>
#include <string_view>

namespace kestrune::ProcessRules {

// What a status text means; producers write free text, read here after lower-casing.
enum class StatusClass { live, done, failed, killed, other };

// The colour a status is drawn in; the view resolves it against the theme.
enum class StatusTone { accent, green, red, orange, secondary };

inline constexpr std::string_view killedLabel = "Killed";

StatusClass statusClass(std::string_view status);
// "Running", "Done", "Failed", "Killed", or any other status with every word capitalised.
std::string statusLabel(std::string_view status);
StatusTone statusTone(std::string_view status);
std::string_view toneName(StatusTone tone);

// Running or pending, in any case; every other item is finished.
bool isLive(const ProcessItem& item);
std::string_view symbolName(ProcessItem::Kind kind);

// In each run between spaces, tabs and line ends the first character upper case (title case) and
// the rest lower case, through ICU: "cancelled by user" reads "Cancelled By User".
std::string capitalisedWords(std::string_view text);

} // namespace kestrune::ProcessRules
