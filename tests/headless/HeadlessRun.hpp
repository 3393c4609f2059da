#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kestrune::headless {

// What one headless run is asked to do.
struct HeadlessOptions {
    // The agent home; none: ZORI_HOME, else ~/.zori (and the desktop's application-support folder).
    std::optional<std::filesystem::path> home;
    std::filesystem::path workspace;
    // An existing (or new) session to continue; none: a new session.
    std::optional<std::string> sessionId;
    // The scripted demo backend instead of the model service.
    bool demo = false;
    // The model service's API base; the credential comes from VEZ_API_KEY.
    std::optional<std::string> baseUrl;
    // Permission requests are allowed once; otherwise refused.
    bool approve = false;
    // Instead of a prompt: rewinds the session (conversation and files) to the prompt of that number.
    std::optional<std::int64_t> rewindTo;
    std::string prompt;
};

// Parses the command line (argv without the program name); the error text when it does not parse.
struct HeadlessArguments {
    std::optional<HeadlessOptions> options;
    std::string error;
};
HeadlessArguments parseHeadlessArguments(const std::vector<std::string>& arguments);

std::string_view headlessUsage();

// Drives one prompt through a session of the session manager: the prompt in, the streamed answer and
// one line per finished tool, subagent or notice card out, then the outcome and the chat history
// file. 0 when the turn completed, 1 when it failed, 2 when it ended otherwise. SIGINT, SIGTERM or
// SIGHUP stop the turn; the run then ends as usual, with 128 and the signal's number.
int runHeadless(const HeadlessOptions& options, std::ostream& out);

} // namespace kestrune::headless
