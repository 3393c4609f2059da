#pragma once

#include <string_view>

namespace kestrune {

// Whether a tool card's body (`toolCardBody`) tells of a call refused before it ran: its result is the
// refusal of its permission question, or of turning terminal tools on for it. A call whose own
// output merely mentions a denied permission ran.
bool refusedCallBody(std::string_view body);

// The result part of a tool card's body: what follows its arguments' "—" line, or the whole body of a
// call without arguments. White space around it is left out.
std::string callResultOf(std::string_view body);

} // namespace kestrune
