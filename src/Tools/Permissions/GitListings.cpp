/*
 * Parses two NUL-separated git listings from text alone. The config listing is read as pairs of
 * scope and key: each key is split, then its scope decides whether it can raise the repository's
 * flags or add to the user's filters. The index listing is checked entry by entry for gitlinks. A
 * record cut short counts as a repository program in the first and gives nullopt in the second.
 */
#include "Tools/Permissions/GitListings.hpp"

namespace kestrune {

namespace {

// Scopes whose files come with the repository rather than from the user.
bool isRepositoryScope(std::string_view scope) {
    return scope != "system" && scope != "global" && scope != "command";
}

// A key as git lists it: section and variable in lower case, the subsection between them as written.
struct ConfigKey {
    std::string_view section;
    std::string_view subsection;
    std::string_view variable;
    // Tells an empty subsection, as in "filter..clean", from none at all.
    bool hasSubsection = false;
};

// Cuts at the first and last dot, as a subsection may hold dots itself: "remote.a.b.promisor"
// gives "remote", "a.b" and "promisor". The parts are views, so the key's text must outlive them.
std::optional<ConfigKey> splitKey(std::string_view key) {
    std::size_t firstDot = key.find('.');
    if (firstDot == std::string_view::npos)
        return std::nullopt;
    std::size_t lastDot = key.rfind('.');
    std::string_view subsection = lastDot == firstDot ? "" : key.substr(firstDot + 1, lastDot - firstDot - 1);
    return ConfigKey{key.substr(0, firstDot), subsection, key.substr(lastDot + 1), lastDot != firstDot};
}

bool isFilterProgram(const ConfigKey& key) {
    return key.section == "filter" && key.hasSubsection &&
           (key.variable == "clean" || key.variable == "smudge" || key.variable == "process");
}

bool repositoryStartsPrograms(const ConfigKey& key, RepositoryDepth depth) {
    if (isFilterProgram(key))
        return true;
    if (key.section == "include" || key.section == "includeif")
        return key.variable == "path";
    if (key.section == "extensions")
        return key.variable == "partialclone";
    if (key.section == "remote")
        return key.hasSubsection && (key.variable == "promisor" || key.variable == "partialclonefilter");
    if (key.section == "core")
        return key.variable == "attributesfile";
    if (key.section == "diff" && depth == RepositoryDepth::nested)
        return key.hasSubsection ? key.variable == "command" || key.variable == "textconv"
                                 : key.variable == "external";
    return false;
}

} // namespace

ConfigPrograms configListingPrograms(std::string_view listing, RepositoryDepth depth) {
    ConfigPrograms found;
    while (!listing.empty()) {
        std::size_t scopeEnd = listing.find('\0');
        // A missing first NUL is passed on as npos, so the one test below catches a record that
        // lacks either.
        std::size_t keyEnd = scopeEnd == std::string_view::npos ? scopeEnd : listing.find('\0', scopeEnd + 1);
        if (keyEnd == std::string_view::npos) {
            found.fromRepository = true;
            return found;
        }
        std::string_view scope = listing.substr(0, scopeEnd);
        auto key = splitKey(listing.substr(scopeEnd + 1, keyEnd - scopeEnd - 1));
        if (isRepositoryScope(scope)) {
            found.hasRepositoryScope = true;
            // A key with no dot marks the repository scope above but can raise neither this flag
            // nor the next.
            found.fromRepository |= key && repositoryStartsPrograms(*key, depth);
            found.movesWorkTree |= depth == RepositoryDepth::workspace && key && key->section == "core" &&
                                   key->variable == "worktree";
        } else if (key && isFilterProgram(*key)) {
            // A filter that sets both clean and smudge is added twice.
            found.userFilters.emplace_back(key->subsection);
        }
        listing.remove_prefix(keyEnd + 1);
    }
    return found;
}

std::optional<std::vector<std::string>> gitlinkPaths(std::string_view stageListing) {
    std::vector<std::string> paths;
    while (!stageListing.empty()) {
        std::size_t end = stageListing.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view entry = stageListing.substr(0, end);
        // The first tab ends the fields, so a path with tabs of its own stays whole.
        std::size_t tab = entry.find('\t');
        if (tab == std::string_view::npos || tab + 1 == entry.size())
            return std::nullopt;
        // Comes after the shape checks, so a malformed entry of any mode fails the whole listing.
        if (entry.starts_with("160000 "))
            paths.emplace_back(entry.substr(tab + 1));
        stageListing.remove_prefix(end + 1);
    }
    return paths;
}

} // namespace kestrune
