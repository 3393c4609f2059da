#pragma once

#include "Engine/Prompt/SystemPromptBuilder.hpp"
#include "Model/Configuration/ZoriPaths.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// What the rules-file editor opens on: the file, the sheet's title, and the text on disk when it
// opened. Blocking file calls throughout: workers only.
struct AgentsFileEditorTarget {
    std::filesystem::path url;
    std::string title;
    bool isGlobal = false;
    std::string body;

    bool operator==(const AgentsFileEditorTarget&) const = default;
};

// Either a target, or why the file cannot be shown: an existing file that cannot be read never
// reaches the editor, whose save would replace it unseen.
struct AgentsFileOpening {
    std::optional<AgentsFileEditorTarget> target;
    std::string error;
};

inline constexpr std::string_view globalAgentsTemplate =
    "# Global Zori directives\n\nThese apply in every project unless a deeper project `AGENTS.md` overrides "
    "them.\n\n## Preferences\n\n- \n\n## Git\n\n- Never auto-commit, auto-push, or auto-merge unless I "
    "explicitly ask.";

// "# <folder> — agent workflow…", "Project" standing in for an empty name (the file-system root).
std::string projectAgentsTemplate(std::string_view folderName);

// A listed file, re-read now: the editor shows what is on disk, not what discovery saw.
AgentsFileOpening openListedAgentsFile(const SystemPromptBuilder::AgentsFile& file);
// The agent home's AGENTS.md, written from its template first when there is none.
AgentsFileOpening openGlobalAgentsFile(const ZoriPaths& paths);
// The workspace folder's rules file (any of the four names), written from its template first when
// there is none.
AgentsFileOpening openProjectAgentsFile(const std::filesystem::path& workspace);

} // namespace kestrune
