/*
 * Scans the arguments in order and answers the first help or version request with text and exit
 * code 0.
 */
#include "App/CommandLine.hpp"

namespace kestrune {

namespace {

const char* const usageText =
    "Usage: kestrune [--help] [--version]\n"
    "Work with a coding agent on a folder of your own.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print this help and exit.\n"
    "  --version      Print the version and exit.\n"
    "\n"
    "Environment:\n"
    "  ZORI_HOME      The agent home (default ~/.zori). One window runs per agent home.\n";

} // namespace

std::optional<CommandLineAnswer> answerCommandLine(const std::vector<std::string>& arguments) {
    // Index 0 is the program's own name. The first match wins: "--version --help" prints the
    // version.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            return CommandLineAnswer{.exitCode = 0, .output = usageText};
        }
        if (argument == "--version") {
            return CommandLineAnswer{.exitCode = 0,
                                     .output = std::string("kestrune ") + KESTRUNE_VERSION + "\n"};
        }
        // What follows "--" is not an option, so "kestrune -- --help" gives no answer and the
        // window starts.
        if (argument == "--") {
            break;
        }
    }
    return std::nullopt;
}

} // namespace kestrune
