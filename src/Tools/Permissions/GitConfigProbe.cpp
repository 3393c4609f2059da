#include "Tools/Permissions/GitConfigProbe.hpp"

#include "Support/Process.hpp"

#include <chrono>
#include <system_error>

namespace kestrune {

namespace {

constexpr const char* gitProgram = "/usr/bin/git";
constexpr std::chrono::seconds probeTimeout{10};

// Scopes whose files come with the repository rather than from the user.
bool isRepositoryScope(std::string_view scope) {
    return scope != "system" && scope != "global" && scope != "command";
}

// A key as git lists it: section and variable in lower case, the subsection between them as written.
bool startsPrograms(std::string_view key) {
    std::size_t firstDot = key.find('.');
    std::size_t lastDot = key.rfind('.');
    if (firstDot == std::string_view::npos)
        return false;
    std::string_view section = key.substr(0, firstDot);
    std::string_view variable = key.substr(lastDot + 1);
    bool hasSubsection = lastDot != firstDot;
    if (section == "filter")
        return hasSubsection && (variable == "clean" || variable == "smudge" || variable == "process");
    if (section == "include" || section == "includeif")
        return variable == "path";
    if (section == "extensions")
        return variable == "partialclone";
    if (section == "remote")
        return hasSubsection && variable == "promisor";
    return false;
}

} // namespace

bool configListingStartsPrograms(std::string_view listing) {
    while (!listing.empty()) {
        std::size_t scopeEnd = listing.find('\0');
        if (scopeEnd == std::string_view::npos)
            return true;
        std::size_t keyEnd = listing.find('\0', scopeEnd + 1);
        if (keyEnd == std::string_view::npos)
            return true;
        std::string_view scope = listing.substr(0, scopeEnd);
        std::string_view key = listing.substr(scopeEnd + 1, keyEnd - scopeEnd - 1);
        if (isRepositoryScope(scope) && startsPrograms(key))
            return true;
        listing.remove_prefix(keyEnd + 1);
    }
    return false;
}

bool repositoryConfigStartsPrograms(const std::filesystem::path& folder) {
    // No folder, no repository: the command fails there before git reads anything.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return false;
    ProcessRequest request;
    request.executable = gitProgram;
    request.arguments = {"config", "--list", "--show-scope", "--name-only", "--null"};
    request.workingDirectory = folder;
    request.timeout = probeTimeout;
    try {
        ProcessResult result = runProcess(request);
        if (result.exitCode != 0 || result.endedBySignal || result.timedOut)
            return true;
        return configListingStartsPrograms(result.standardOutput);
    } catch (const std::system_error&) {
        return true;
    }
}

} // namespace kestrune
