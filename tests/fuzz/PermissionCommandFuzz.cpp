// The permission gate's test of a command line that may run without asking. Whatever the bytes, a
// command holding a line break, "$(", a back quote, a redirection or "&" (white space at its ends
// aside) is never taken as safe, and adding such a piece to a safe command makes it ask. The same bytes
// also go to the readers of git's listings that judge a repository (its configuration, its gitlinks,
// whose paths a repository chooses): a listing cut short counts as starting a program, a repository's
// filter added to any listing always does, and a readable stage listing gives one more path for each
// gitlink added.
//
// Input: the command text (also read as a listing).

#include "FuzzInput.hpp"
#include "Support/Text.hpp"
#include "Tools/Permissions/GitListings.hpp"
#include "Tools/Permissions/SafeCommand.hpp"

#include <algorithm>

#include <string>

using namespace kestrune;

namespace {

constexpr std::string_view neverSafe[] = {"\n", "$(", "`", ">", "<", "&"};

bool holdsNeverSafePiece(std::string_view command) {
    for (std::string_view piece : neverSafe)
        if (command.find(piece) != std::string_view::npos)
            return true;
    return false;
}

void checkGitListings(std::string_view bytes) {
    using namespace std::string_literals;
    for (RepositoryDepth depth : {RepositoryDepth::workspace, RepositoryDepth::nested}) {
        bool complete = bytes.empty() || (bytes.back() == '\0' && std::ranges::count(bytes, '\0') % 2 == 0);
        if (!complete)
            FUZZ_CHECK(configListingPrograms(bytes, depth).fromRepository);
        FUZZ_CHECK(
            configListingPrograms(std::string(bytes) + "local\0filter.x.clean\0"s, depth).fromRepository ||
            !complete);
    }
    auto paths = gitlinkPaths(bytes);
    if (!paths)
        return;
    for (const auto& path : *paths)
        FUZZ_CHECK(!path.empty() && bytes.find(path) != std::string_view::npos);
    auto more = gitlinkPaths(std::string(bytes) + "160000 0 0\tp\0"s);
    FUZZ_CHECK(more && more->size() == paths->size() + 1 && more->back() == "p");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view command(reinterpret_cast<const char*>(data), size);
    checkGitListings(command);
    bool safe = isSafeReadOnlyCommand(command);
    if (holdsNeverSafePiece(trimmed(command)))
        FUZZ_CHECK(!safe);
    if (safe) {
        for (std::string_view piece : neverSafe)
            FUZZ_CHECK(!isSafeReadOnlyCommand(std::string(command) + std::string(piece) + "x"));
    }
    return 0;
}
