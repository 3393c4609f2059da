#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// What the command line asks for before any window opens.
struct CommandLineAnswer {
    int exitCode = 0;
    std::string output; // for standard output
};

// "--help" (or "-h") and "--version" are answered here, so the program prints and exits without
// opening a window. Nothing when the window is to start: other arguments are left to Qt, which
// takes its own options ("-platform", "--style"…) in either form.
std::optional<CommandLineAnswer> answerCommandLine(const std::vector<std::string>& arguments);

} // namespace kestrune
