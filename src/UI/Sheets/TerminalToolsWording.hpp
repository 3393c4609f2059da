#pragma once

#include <QString>

namespace kestrune::TerminalToolsWording {

// What running without a sandbox means for the commands, said alike by the Settings caption and
// the sheet that asks to turn the terminal tools on.
inline QString sandboxNote(bool allowsAllTools) {
    return QString::fromUtf8("This build runs without a sandbox \u2014 ") +
           (allowsAllTools
                ? QStringLiteral("always allow all tools is on, so commands run without asking")
                : QStringLiteral("commands still need your approval unless you use Always-Approve"));
}

} // namespace kestrune::TerminalToolsWording
