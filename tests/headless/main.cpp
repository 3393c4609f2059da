/*
 * Parses the command line, performs one run and turns its result or failure into the exit status.
 */
#include "HeadlessRun.hpp"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const kestrune::headless::HeadlessArguments parsed =
        kestrune::headless::parseHeadlessArguments(arguments);
    if (!parsed.options) {
        std::cerr << parsed.error << "\n" << kestrune::headless::headlessUsage();
        // Neither 64 nor 70 collides with what runHeadless returns: 0, 1, 2 or 128 plus a signal
        // number.
        return 64;
    }
    try {
        return kestrune::headless::runHeadless(*parsed.options, std::cout);
    } catch (const std::exception& error) {
        std::cerr << "kestrune-headless: " << error.what() << "\n";
        return 70;
    }
}
