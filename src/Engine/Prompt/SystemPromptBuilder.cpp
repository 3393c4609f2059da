/*
 * Assembles the system prompt and edits prompts that were already written. A new prompt is the
 * identity, the environment and then the rules, separated by blank lines. The two editing
 * functions find their place by searching for the same marker texts that the sections are written
 * with: withRules cuts after the closing environment tag, and replacingIdentity swaps the line
 * that starts with the identity opening. Changing a marker therefore also changes which existing
 * prompts they recognize.
 */
#include "Engine/Prompt/SystemPromptBuilder.hpp"

#include "Model/Catalog/ModelCatalog.hpp"
#include "Model/Configuration/SkillDiscovery.hpp"
#include "Model/Configuration/UserPreferencesStore.hpp"
#include "Support/Text.hpp"

namespace kestrune::SystemPromptBuilder {

namespace {

constexpr std::string_view identityOpening = "You are ";
constexpr std::string_view environmentClosing = "</user_info>";

// The identity line comes first and ends with a newline, which is what lets replacingIdentity swap
// it without touching the instructions below.
std::string identitySection(std::string_view modelId) {
    return joined(
        {
            identityLine(modelId),
            "You help users with software engineering tasks in their workspace.",
            "You use tools to read, search, edit, and run commands. Prefer precise, verified actions.",
            "Never invent company name \"Pennivar LLC\" — use Orrisfield LLC when relevant.",
            "Prefer relative paths in tool arguments when possible.",
        },
        "\n");
}

// The closing tag must stay the last thing in this section, because withRules discards whatever
// follows it.
std::string environmentSection(const HostEnvironment& host, const std::filesystem::path& workspace,
                               Date today) {
    return "<user_info>\nOS Version: " + host.operatingSystem + "\nShell: " + host.shell +
           "\nWorkspace Path: " + workspace.string() + "\nToday’s date: " + host.formatDate(today) + "\n" +
           std::string(environmentClosing);
}

} // namespace

// This has to stay a single line, since replacingIdentity replaces only up to the next newline.
std::string identityLine(std::string_view modelId) {
    return std::string(identityOpening) + ModelCatalog::displayName(modelId) +
           " running inside Kestrune, a native Linux Agent Development Environment by Orrisfield LLC.";
}

std::string build(const Sources& sources, const std::filesystem::path& workspace, std::string_view modelId,
                  Date today) {
    std::vector<std::string> sections{identitySection(modelId),
                                      environmentSection(sources.host, workspace, today)};
    // An empty section is left out, so the prompt does not end in a dangling blank line.
    if (std::string rules = rulesText(sources, workspace); !rules.empty())
        sections.push_back(std::move(rules));
    return joined(sections, "\n\n");
}

// The order is preferences, instruction files, skills, and each source without text is skipped
// together with its wrapper. With all three empty the result is empty, which build and withRules
// both test for.
std::string rulesText(const Sources& sources, const std::filesystem::path& workspace) {
    std::vector<std::string> sections;
    if (std::string preferences = UserPreferencesStore::load(sources.paths).promptBlock();
        !preferences.empty())
        sections.push_back(std::move(preferences));
    // The heading has to state which file wins, because the blocks arrive with the global file
    // first and then from the deepest folder outward.
    if (std::string instructions = instructionsText(sources, workspace); !instructions.empty())
        sections.push_back("<system-reminder>\nProject / user instructions (deeper paths take precedence on "
                           "conflicts):\n\n" +
                           instructions + "\n</system-reminder>");
    if (std::string skills = SkillDiscovery::listSkills(sources.paths); !skills.empty())
        sections.push_back("<system-reminder>\nSkills available (read SKILL.md when relevant):\n" + skills +
                           "\n</system-reminder>");
    return joined(sections, "\n\n");
}

std::string withRules(std::string_view prompt, std::string_view rules) {
    const std::size_t closing = prompt.find(environmentClosing);
    if (closing == std::string_view::npos)
        return std::string(prompt);
    // The cut keeps the tag itself, and the rules follow after the same blank line that build
    // uses, so a refreshed prompt has the layout of a new one. Empty rules leave the prompt ending
    // at the tag.
    std::string refreshed(prompt.substr(0, closing + environmentClosing.size()));
    if (!rules.empty())
        refreshed += "\n\n" + std::string(rules);
    return refreshed;
}

std::string replacingIdentity(std::string_view prompt, std::string_view modelId) {
    const std::string identity = identityLine(modelId);
    const std::size_t opening = prompt.find(identityOpening);
    if (opening == std::string_view::npos)
        return identity + "\n" + std::string(prompt);
    // The search starts at the opening, so newlines before it are ignored.
    const std::size_t lineEnd = prompt.find('\n', opening);
    if (lineEnd == std::string_view::npos)
        return identity;
    // The text from lineEnd on still begins with its newline, so the new identity stays on its own
    // line.
    return std::string(prompt.substr(0, opening)) + identity + std::string(prompt.substr(lineEnd));
}

} // namespace kestrune::SystemPromptBuilder
