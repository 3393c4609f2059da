#pragma once

#include "Engine/Prompt/HostEnvironment.hpp"
#include "Model/Configuration/InstructionFiles.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Dates.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The text of a session's system message: identity, environment, preferences, the agent
// instruction files found from the workspace upward, and the installed skills. Everything is
// read afresh on every call, so a rules file saved in the editor reaches the next rebuild.
// Reads files on the calling thread; keeps no state.
namespace SystemPromptBuilder {

using kestrune::instructionFileNames;

// What the prompt is made from besides the workspace and the model.
struct Sources {
    // The agent home: preferences, skills and the global AGENTS.md.
    ZoriPaths paths;
    HostEnvironment host;
    // The folder walk ends below this folder and never searches it; the file-system root unless a
    // test keeps the walk inside its own folder.
    std::filesystem::path stopRoot = "/";
};

// One agent instruction file; identified by the path of `url`.
struct AgentsFile {
    std::filesystem::path url;
    // The whole file as read, untrimmed.
    std::string body;
    bool isGlobal = false;
    // "Global", else the name of the folder that holds the file.
    std::string displayName;

    std::string id() const { return url.string(); }
    // The first line that is neither a heading nor a comment, at most 140 characters.
    std::string previewLine() const;
    bool isEffectivelyEmpty() const;

    bool operator==(const AgentsFile&) const = default;
};

// "You are <model's display name> running inside Kestrune, a native Linux Agent Development
// Environment by Orrisfield LLC."
std::string identityLine(std::string_view modelId);

// The sections joined by blank lines; `today` is the date the environment section names.
std::string build(const Sources& sources, const std::filesystem::path& workspace, std::string_view modelId,
                  Date today);

// What follows the environment section: the preferences, the instruction files and the skills, as
// they stand now; empty when there are none.
std::string rulesText(const Sources& sources, const std::filesystem::path& workspace);

// The prompt with everything after its environment section replaced by `rules` (a `rulesText`), so
// a file edited after the prompt was written reaches the model. A prompt without an environment
// section was not written here and is returned as it is.
std::string withRules(std::string_view prompt, std::string_view rules);

// The prompt with its first identity line swapped for the model's (prepended when it has none).
std::string replacingIdentity(std::string_view prompt, std::string_view modelId);

// "## From: <path>\n<body>" per instruction file, blocks joined by blank lines; empty for none.
std::string instructionsText(const Sources& sources, const std::filesystem::path& workspace);

// The global file (when it has text), then one file per folder from the workspace upward.
std::vector<AgentsFile> discoverAgentsFiles(const Sources& sources, const std::filesystem::path& workspace);

// The folder's first existing instruction file, else its AGENTS.md.
std::filesystem::path agentsFileURL(const std::filesystem::path& folder);
std::filesystem::path globalAgentsFileURL(const ZoriPaths& paths);

// The whole file when it reads as UTF-8; nullopt when missing, unreadable or not UTF-8.
std::optional<std::string> readAgentsFile(const std::filesystem::path& url);
// Creates the missing folders, then writes atomically. Throws std::system_error.
void writeAgentsFile(const std::filesystem::path& url, std::string_view text);

} // namespace SystemPromptBuilder

} // namespace kestrune
