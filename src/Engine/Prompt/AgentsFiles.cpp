/*
 * Finds, reads and writes the instruction files whose text joins the system prompt. Discovery
 * starts with the global file and then climbs from the workspace towards the stop folder, taking
 * at most one file per folder. Two sets of normalized paths steer the climb: one keeps a file from
 * being listed twice, the other keeps the loop finite. The text for the prompt is built from that
 * list on each call, so nothing is cached between calls.
 */
#include "Engine/Prompt/SystemPromptBuilder.hpp"

#include "Support/Files.hpp"
#include "Support/Text.hpp"

#include <system_error>
#include <unordered_set>

namespace kestrune::SystemPromptBuilder {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view globalDisplayName = "Global";
constexpr std::string_view emptyPreview = "Empty — add workflow rules for the agent";
constexpr std::size_t previewCharacters = 140;
constexpr std::size_t headingOnlyPreviewCharacters = 120;

// A path such as "/" has no last component, so the whole path stands in for the missing name.
std::string folderDisplayName(const fs::path& folder) {
    const std::string name = folder.filename().string();
    return name.empty() ? folder.string() : name;
}

// Paths are compared as strings in the sets and against the stop folder, so both sides must go
// through the same normalization.
std::string standardized(const fs::path& path) {
    return standardizedPath(path.string());
}

// The folder's instruction file, unless the folder already gave one (as the global file).
std::optional<AgentsFile> folderAgentsFile(const fs::path& folder,
                                           const std::unordered_set<std::string>& seen) {
    for (std::string_view name : instructionFileNames) {
        const fs::path candidate = folder / name;
        // Meeting a file already listed ends the search of this folder, so no later name in it is
        // tried.
        if (seen.contains(standardized(candidate)))
            return std::nullopt;
        std::optional<std::string> body = readAgentsFile(candidate);
        // A blank file does not claim the folder: the next name gets its chance.
        if (body && !trimmed(*body).empty())
            return AgentsFile{candidate, std::move(*body), false, folderDisplayName(folder)};
    }
    return std::nullopt;
}

} // namespace

std::string AgentsFile::previewLine() const {
    const std::string text = trimmed(body);
    if (text.empty())
        return std::string(emptyPreview);
    std::string candidate;
    // Headings and comment openings are passed over, so "# Rules" followed by "Use tabs" previews
    // as "Use tabs".
    for (std::string_view piece : splitDroppingEmpty(text, '\n')) {
        std::string line = trimmedSpaces(piece);
        if (!line.empty() && !startsWith(line, "#") && !startsWith(line, "<!--")) {
            candidate = std::move(line);
            break;
        }
    }
    // With no ordinary line found, the preview is the opening of the trimmed text itself, headings
    // included.
    if (candidate.empty())
        candidate = graphemePrefix(text, headingOnlyPreviewCharacters);
    return graphemePrefix(candidate, previewCharacters);
}

bool AgentsFile::isEffectivelyEmpty() const {
    return trimmed(body).empty();
}

std::vector<AgentsFile> discoverAgentsFiles(const Sources& sources, const fs::path& workspace) {
    std::vector<AgentsFile> files;
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> visited;
    const fs::path global = globalAgentsFileURL(sources.paths);
    if (std::optional<std::string> body = readAgentsFile(global); body && !trimmed(*body).empty()) {
        files.push_back({global, std::move(*body), true, std::string(globalDisplayName)});
        seen.insert(standardized(global));
    }
    // The stop folder is normalized like the workspace; otherwise two spellings of one folder
    // would not match and the walk would run past it.
    const std::string stopRoot = standardized(sources.stopRoot);
    fs::path folder = standardized(workspace);
    while (true) {
        visited.insert(folder.string());
        if (std::optional<AgentsFile> file = folderAgentsFile(folder, seen)) {
            // The path is recorded before the move on the next line empties the entry it is read
            // from.
            seen.insert(standardized(file->url));
            files.push_back(std::move(*file));
        }
        // The parent is tested before it is entered, so the workspace is searched in any case and
        // the stop folder is not reached by climbing. From /srv/work/app with the stop at "/", the
        // walk covers app, work and srv, then ends.
        const fs::path parent = folder.parent_path();
        if (parent == folder || parent.string() == "/" || parent.string() == stopRoot ||
            visited.contains(parent.string()))
            break;
        folder = parent;
    }
    return files;
}

std::string instructionsText(const Sources& sources, const fs::path& workspace) {
    std::vector<std::string> blocks;
    for (const AgentsFile& file : discoverAgentsFiles(sources, workspace))
        blocks.push_back("## From: " + file.url.string() + "\n" + file.body);
    return joined(blocks, "\n\n");
}

// Unlike discovery, this goes by existence alone, so a blank file is still the one returned. The
// error code overload makes a failed check count as absent instead of throwing.
fs::path agentsFileURL(const fs::path& folder) {
    for (std::string_view name : instructionFileNames) {
        std::error_code error;
        if (fs::exists(folder / name, error))
            return folder / name;
    }
    return folder / instructionFileNames.front();
}

fs::path globalAgentsFileURL(const ZoriPaths& paths) {
    return paths.agentsFile();
}

// A read error gives the same result as a missing file, so one unreadable file cannot stop
// discovery or the building of a prompt.
std::optional<std::string> readAgentsFile(const fs::path& url) {
    try {
        std::optional<std::string> text = readFileIfExists(url);
        if (text && isValidUtf8(*text))
            return text;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void writeAgentsFile(const fs::path& url, std::string_view text) {
    writeFileAtomically(url, text);
}

} // namespace kestrune::SystemPromptBuilder
