#pragma once

#include <string_view>

namespace kestrune {

// Whether a tool card's body (`toolCardBody`) tells of a call refused before it ran: its result is the
// refusal of its permission question, or of turning terminal tools on for it. A call whose own
// output merely mentions a denied permission ran.
bool refusedCallBody(std::string_view body);

} // namespace kestrune
