/*
 * Finds an ripgrep executable, builds its command line, runs it and turns the outcome into a
 * ToolResult. findRipgrep supplies the path that the caller passes on to runRipgrep, which sends
 * the query through ripgrepArguments and cleans the collected output with matchLines. The outcome
 * is judged in a fixed order: cancelled, timed out, finished normally, then failed. Matches found
 * before a time-out or an error are kept in the result.
 */
#include "Tools/Files/RipgrepSearch.hpp"

#include "Support/Process.hpp"
#include "Support/Text.hpp"
#include "Tools/Files/GrepResults.hpp"

#include <unistd.h>

#include <sstream>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Room for the characters kept, however many bytes each takes in all but freak text.
constexpr std::size_t collectedBytes = grepOutputCharacters * 16;

// ripgrep keeps a line's carriage return and ends every line with a line feed; the lines are joined
// the way the in-process scan joins them.
std::string matchLines(std::string_view output) {
    // Turns "a\r\nb\r\n" into "a\nb".
    std::string lines = sanitizeUtf8(output);
    if (lines.find('\r') != std::string::npos)
        lines = replacingAll(lines, "\r\n", "\n");
    // Only one line feed goes: it ends the last line and does not separate it from another.
    if (lines.ends_with('\n'))
        lines.pop_back();
    return lines;
}

// 120000 ms is "120", 200 ms "0.2".
std::string seconds(std::chrono::milliseconds duration) {
    // Stream output drops trailing zeros, which std::to_string would keep as "120.000000".
    std::ostringstream text;
    text << static_cast<double>(duration.count()) / 1000;
    return text.str();
}

// Prefers ripgrep's own message. Without one it describes how the process ended; exitCode holds
// the signal number when endedBySignal is set.
std::string errorText(const ProcessResult& result) {
    std::string text = trimmed(sanitizeUtf8(result.standardError));
    if (!text.empty())
        return text;
    return result.endedBySignal ? "ripgrep ended by signal " + std::to_string(result.exitCode)
                                : "ripgrep exited with status " + std::to_string(result.exitCode);
}

} // namespace

std::vector<fs::path> defaultRipgrepLocations(const fs::path& userHome) {
    return {"/opt/homebrew/bin/rg", "/usr/local/bin/rg", "/usr/bin/rg", userHome / ".zori/vendor/rg",
            userHome / ".cargo/bin/rg"};
}

// The order of the candidates is their priority. A missing or unreadable candidate is passed over
// without an error.
std::optional<fs::path> findRipgrep(const std::vector<fs::path>& candidates) {
    for (const auto& candidate : candidates) {
        std::error_code error;
        // Both tests are needed: folders usually carry the execute permission too, so access alone
        // would accept one. Links are followed, so a linked executable counts.
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// The -m cap holds for each file: with 200, three files can give up to 600 lines. Only
// cutGrepOutput bounds the text as a whole.
std::vector<std::string> ripgrepArguments(const GrepQuery& query) {
    // No user configuration file, and file names on every line, so the format never changes.
    std::vector<std::string> arguments{"--no-config",
                                       "--with-filename",
                                       "--crlf",
                                       "--line-number",
                                       "--no-heading",
                                       "--color",
                                       "never",
                                       "-m",
                                       std::to_string(query.maxResults)};
    if (query.caseInsensitive)
        arguments.push_back("-i");
    if (query.glob) {
        arguments.push_back("--glob");
        arguments.push_back(*query.glob);
    }
    // "--" ends the options, so a pattern such as "-foo" is searched for instead of being read as
    // a flag.
    arguments.insert(arguments.end(), {"--", query.pattern, query.searchPath.string()});
    return arguments;
}

ToolResult runRipgrep(const fs::path& ripgrep, const GrepQuery& query, std::chrono::milliseconds timeout,
                      std::optional<std::vector<std::string>> environment, std::stop_token stop) {
    ProcessRequest request{ripgrep, ripgrepArguments(query), query.cwd, std::move(environment),
                           timeout, collectedBytes};
    // A signal must be told apart from an exit status before the number is compared: signal 1
    // would otherwise pass for status 1, "no matches".
    ProcessResult result = runProcess(request, stop);
    std::string matches = matchLines(result.standardOutput);

    // Tested before the exit status, so an interrupted search is not reported as one that found
    // nothing.
    if (result.cancelled)
        return ToolResult::fail("grep was cancelled");
    if (result.timedOut)
        return ToolResult::fail("grep timed out after " + seconds(timeout) + " s" +
                                (matches.empty() ? "" : "; matches so far:\n" + cutGrepOutput(matches)));
    // 0: matches, 1: none, 2: an error, possibly after some matches.
    if (!result.endedBySignal && result.exitCode <= 1)
        return ToolResult::ok(matches.empty() ? std::string(noMatchesText) : cutGrepOutput(matches));
    // With no matches to show, the error is the whole result. Otherwise the call succeeds, and the
    // error note is added after the cut so that long output cannot push it out.
    if (matches.empty())
        return ToolResult::fail("grep failed: " + errorText(result));
    return ToolResult::ok(cutGrepOutput(matches) + "\n\n[ripgrep reported errors: " + errorText(result) +
                          "]");
}

} // namespace kestrune
