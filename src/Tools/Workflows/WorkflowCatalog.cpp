/*
 * Builds the list of workflows from a fixed set and two folders. workflowCatalog copies the
 * built-ins, then appendFolder lists each folder's files in sorted order and turns each into a
 * definition. Nothing read from disk is cached, so edits show on the next call, and entries are
 * appended without merging, which makes the order of the calls decide which of two equal names
 * comes first.
 */
#include "Tools/Workflows/WorkflowCatalog.hpp"

#include "Support/RegularFile.hpp"
#include "Tools/Workflows/WorkflowText.hpp"

#include <algorithm>
#include <system_error>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

bool isWorkflowFile(const fs::directory_entry& entry) {
    const fs::path& path = entry.path();
    const std::string name = path.filename().string();
    const std::string extension = path.extension().string();
    std::error_code error;
    // The extension match is case-sensitive, so "plan.MD" is passed over. The file type follows
    // symbolic links, and an entry whose type cannot be read counts as no regular file.
    return !name.starts_with(".") && (extension == ".md" || extension == ".json") &&
           entry.is_regular_file(error);
}

std::vector<fs::path> workflowFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // With the error_code forms a missing folder ends the loop before its first pass instead of
    // throwing. A failure partway keeps the files found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (isWorkflowFile(*it))
            files.push_back(it->path());
    }
    // Directory iteration has no specified order; sorting keeps the catalogue the same from call
    // to call.
    std::sort(files.begin(), files.end());
    return files;
}

WorkflowDefinition readWorkflowFile(const fs::path& file, WorkflowDefinition::Source source) {
    const std::string name = file.stem().string();
    std::string bytes;
    try {
        bytes = readRegularFile(file);
    } catch (const std::exception&) {
        // Listed all the same, so the user sees the file is there.
    }
    // After a failed read the text is empty, and the name still comes from the file: "plan.v2.md"
    // is listed as "plan.v2".
    WorkflowText text = parseWorkflowText(bytes, name);
    return {fs::absolute(file).lexically_normal().string(), name, std::move(text.summary),
            std::move(text.steps), source};
}

void appendFolder(std::vector<WorkflowDefinition>& catalog, const fs::path& folder,
                  WorkflowDefinition::Source source) {
    for (const fs::path& file : workflowFiles(folder))
        catalog.push_back(readWorkflowFile(file, source));
}

} // namespace

const std::vector<WorkflowDefinition>& builtInWorkflows() {
    using Source = WorkflowDefinition::Source;
    // Built once, on first use, and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<WorkflowDefinition> builtIns{
        {"builtin-review",
         "review-changes",
         "Review git changes and summarize risks",
         {"List changed files", "Read key diffs", "Summarize risks and test plan"},
         Source::builtin},
        {"builtin-deep-research",
         "deep-research",
         "Bounded research with cross-check notes",
         {"Clarify research questions", "Gather sources (web_search / web_fetch)", "Cross-check claims",
          "Write structured report"},
         Source::builtin},
        {"builtin-ship",
         "ship-check",
         "Pre-ship checklist",
         {"Run tests if available", "Check for secrets / debug flags", "Summarize remaining risks"},
         Source::builtin},
    };
    return builtIns;
}

fs::path projectWorkflowsDirectory(const fs::path& workspace) {
    return workspace / ".zori" / "workflows";
}

std::vector<WorkflowDefinition> workflowCatalog(const ZoriPaths& paths,
                                                const std::optional<fs::path>& workspace) {
    std::vector<WorkflowDefinition> catalog = builtInWorkflows();
    // User files precede project files: of two "plan.md", a lookup by name finds the user's, and a
    // "ship-check.md" in either folder stays behind the built-in.
    appendFolder(catalog, paths.workflowsDirectory(), WorkflowDefinition::Source::user);
    // An empty path would name the process's own folder.
    if (workspace && !workspace->empty())
        appendFolder(catalog, projectWorkflowsDirectory(*workspace), WorkflowDefinition::Source::project);
    return catalog;
}

} // namespace kestrune
