/*
 * Opens rules files for the editor and creates them from a template where needed. The global and
 * project openings first write the template if nothing is there, then read the file back; opening
 * a listed file only reads. All three end in the same read step, which yields either a target with
 * the text or an error message with no target.
 */
#include "AgentsFileEditing.hpp"

#include "Support/Files.hpp"
#include "Support/Text.hpp"

#include <system_error>

namespace kestrune {

namespace {

constexpr std::string_view projectTemplateTail =
    " — agent workflow\n\nProject-specific rules for Zori / Kestrune (same role as CLAUDE.md).\n\n## Build & "
    "test\n\n\n## Conventions\n\n\n## Do not\n\n- ";

// Only a definite "not found" counts. A file whose status cannot be read, for instance for lack of
// permission, reports another type and so is not overwritten with the template.
bool isMissing(const fs::path& url) {
    std::error_code error;
    return fs::status(url, error).type() == fs::file_type::not_found;
}

// A file that cannot be created leaves the editor on its template, whose save then reports why.
void writeTemplateIfMissing(const fs::path& url, std::string_view text) {
    if (!isMissing(url)) {
        return;
    }
    try {
        SystemPromptBuilder::writeAgentsFile(url, text);
    } catch (const std::exception&) {
    }
}

// Invalid UTF-8 opens with replacement characters; a missing file opens on its template.
AgentsFileOpening read(const fs::path& url, std::string title, bool isGlobal, std::string_view templateText) {
    // There are three outcomes: the file's text, the template when no file exists, or a message
    // when reading throws a system error. Exceptions of other types pass through to the caller.
    try {
        std::optional<std::string> bytes = readFileIfExists(url);
        std::string body = bytes ? sanitizeUtf8(*bytes) : std::string(templateText);
        return {AgentsFileEditorTarget{url, std::move(title), isGlobal, std::move(body)}, {}};
    } catch (const std::system_error& error) {
        return {std::nullopt, "Cannot open " + url.string() + " · " + error.what()};
    }
}

// "/ws/AGENTS.md" gives "ws"; "/AGENTS.md" gives an empty name, which the template replaces with
// "Project".
std::string parentFolderName(const fs::path& url) {
    return url.parent_path().filename().string();
}

} // namespace

std::string projectAgentsTemplate(std::string_view folderName) {
    return "# " + std::string(folderName.empty() ? std::string_view("Project") : folderName) +
           std::string(projectTemplateTail);
}

// Writes nothing: a file deleted since it was listed opens on template text but is not created
// again.
AgentsFileOpening openListedAgentsFile(const SystemPromptBuilder::AgentsFile& file) {
    if (file.isGlobal) {
        return read(file.url, "Global AGENTS.md", true, globalAgentsTemplate);
    }
    return read(file.url, file.displayName + "/AGENTS.md", false,
                projectAgentsTemplate(parentFolderName(file.url)));
}

AgentsFileOpening openGlobalAgentsFile(const ZoriPaths& paths) {
    const fs::path url = SystemPromptBuilder::globalAgentsFileURL(paths);
    writeTemplateIfMissing(url, globalAgentsTemplate);
    return read(url, "Global AGENTS.md", true, globalAgentsTemplate);
}

AgentsFileOpening openProjectAgentsFile(const fs::path& workspace) {
    const fs::path url = SystemPromptBuilder::agentsFileURL(workspace);
    // One text serves both calls, so if the file could not be created the editor shows exactly
    // what would have been written.
    const std::string text = projectAgentsTemplate(parentFolderName(url));
    writeTemplateIfMissing(url, text);
    return read(url, "Project AGENTS.md", false, text);
}

} // namespace kestrune
