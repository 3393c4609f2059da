#pragma once

#include "Support/Dates.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The machine the agent works on, as the system prompt names it. Made once, by the composition
// root (`current`), or by a test with fixed values.
struct HostEnvironment {
    // The shell that runs the agent's terminal commands.
    static constexpr std::string_view terminalShell = "zsh";

    // os-release's PRETTY_NAME ("Debian GNU/Linux 12 (bookworm)"), else the kernel's name and
    // release.
    std::string operatingSystem;
    std::string shell;
    // An ICU locale id for dates; empty for the user's current locale.
    std::string locale;

    static HostEnvironment current();

    // PRETTY_NAME of an os-release text, unquoted; nullopt when absent or empty.
    static std::optional<std::string> prettyName(std::string_view osRelease);

    // The date in the locale's medium style, without a time ("Jan 2, 2026" in en_US), in the
    // local time zone.
    std::string formatDate(Date date) const;

    bool operator==(const HostEnvironment&) const = default;
};

} // namespace kestrune
