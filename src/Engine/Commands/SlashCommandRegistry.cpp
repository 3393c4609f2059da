/*
 * Holds the command table and answers the questions asked of it: the whole list, the help text,
 * the commands matching a partly typed word, and the one command a full word names. The other
 * three functions go through `all`, so a row added to the table reaches the palette, the help and
 * the lookup together. `matches` cleans up the typed text itself and returns copies, while `find`
 * expects a finished word and returns a pointer into the shared table.
 */
#include "Engine/Commands/SlashCommandRegistry.hpp"

#include "Engine/Commands/SlashCommandText.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

// Row order is what users see in the palette and the help. A word should occur in one row only:
// `find` stops at the first row that has it, so a later row could not be reached by that word.
std::vector<SlashCommand> builtInSlashCommands() {
    namespace n = SlashCommandNames;
    // A `string_view` does not turn into a `std::string` implicitly, hence this helper for the
    // name constants.
    auto word = [](std::string_view name) { return std::string(name); };
    // The columns are name, aliases, summary, usage and hint. A row that stops after the summary
    // shows its name as usage; a hint can only follow an explicit usage.
    return {
        {word(n::help), {"/?"}, "Show available slash commands"},
        {word(n::newConversation), {"/clear"}, "Start a new conversation in this session"},
        {word(n::model), {"/m"}, "Switch model", "/model <name>", "model-id (from available models)"},
        {word(n::effort), {}, "Set reasoning effort", "/effort <level>", "low | medium | high | xhigh"},
        {word(n::alwaysApprove), {"/yolo"}, "Toggle Always-Approve mode (YOLO \u2014 no tool prompts)"},
        {word(n::autoMode), {}, "Toggle Auto permission mode"},
        {word(n::normal), {"/default"}, "Switch to Normal mode (ask before tools)"},
        {word(n::compact),
         {},
         "Compact conversation history",
         "/compact [keep notes]",
         "optional context to preserve"},
        {word(n::rewind),
         {"/undo"},
         "Rewind conversation and/or files to a prior prompt",
         "/rewind [prompt#]",
         "optional 1-based prompt number"},
        {word(n::rename), {"/title"}, "Rename this session", "/rename <title>", "title"},
        {word(n::plan), {}, "Enter plan mode (explore + plan.md, no code edits)"},
        {word(n::exitPlan), {"/unplan"}, "Leave plan mode and restore coding tools"},
        {word(n::context), {"/session-info"}, "Show session / context stats"},
        {word(n::copy), {}, "Copy the latest assistant reply"},
        {word(n::exportConversation), {}, "Export the conversation to the clipboard"},
        {word(n::stop), {"/cancel"}, "Cancel the current turn"},
        {word(n::interject),
         {"/steer"},
         "Steer mid-turn without cancelling (injects at next safe point)",
         "/interject <text>",
         "guidance for the agent"},
        {word(n::sendNow),
         {"/now"},
         "Cancel the current turn and run this prompt immediately",
         "/send-now <text>",
         "prompt"},
        {word(n::home), {"/welcome"}, "Deselect session and return to welcome"},
        {word(n::login), {}, "Log in or re-authenticate with your account"},
        {word(n::logout), {}, "Log out and return to the login screen"},
        {word(n::usage),
         {"/cost"},
         "Show live coding credits / usage (Zori Build billing)",
         "/usage [manage]",
         "manage"},
        {word(n::settings), {"/config", "/preferences", "/prefs"}, "Open the settings modal"},
        {word(n::fork),
         {},
         "Branch this session into a new chat with history",
         "/fork [directive]",
         "optional first prompt for the fork"},
        {word(n::deleteSession), {}, "Delete this session permanently"},
        {word(n::btw),
         {},
         "Ask a side question without interrupting the main turn",
         "/btw <question>",
         "quick aside"},
        {word(n::imagine),
         {},
         "Generate an image from a description",
         "/imagine <description>",
         "image description"},
        {word(n::imagineVideo),
         {"/video"},
         "Generate a video from a description",
         "/imagine-video <description>",
         "video description"},
        {word(n::workflow),
         {},
         "Launch a named workflow",
         "/workflow <name>",
         "review-changes | deep-research | ship-check"},
        {word(n::workflows), {}, "Open the workflows dashboard"},
        {word(n::deepResearch),
         {"/research"},
         "Start a bounded research workflow",
         "/deep-research <query>",
         "research query"},
        {word(n::goal),
         {},
         "Set or manage an autonomous goal",
         "/goal <objective|status|pause|resume|clear>",
         "objective or status|pause|resume|clear"},
        {word(n::loop), {}, "Schedule a recurring prompt", "/loop <interval> <prompt>", "30m check deploy"},
        {word(n::extensions),
         {"/mcp", "/skills", "/plugins", "/hooks", "/extensions"},
         "Open Extensions (MCP \u00b7 Skills \u00b7 Plugins \u00b7 Hooks)"},
        {word(n::remember), {}, "Save a note to memory", "/remember <note>", "note text"},
        {word(n::memory), {"/mem"}, "Browse memory notes"},
        {word(n::viewPlan), {"/show-plan", "/plan-view"}, "Show the current plan.md"},
    };
}

// A word of the table matches the typed word when, without its "/", it begins with it.
bool slashWordMatches(std::string_view word, std::string_view typed) {
    // Only the table's word loses its "/" here; `matches` has already taken it off the typed one.
    // The direction matters: "mo" finds "/model", but not through the alias "/m", which is shorter
    // than what was typed.
    std::string_view bare = word;
    if (startsWith(bare, "/"))
        bare.remove_prefix(1);
    return startsWith(bare, typed);
}

} // namespace

// The table lives until the program ends, so references and pointers into it stay valid between
// calls.
const std::vector<SlashCommand>& SlashCommandRegistry::all() {
    static const std::vector<SlashCommand> table = builtInSlashCommands();
    return table;
}

std::string SlashCommandRegistry::helpMarkdown() {
    std::vector<std::string> lines{
        "# Slash commands",
        "",
        "Type `/` in the composer to search. Select a command or press Return to run.",
        "",
    };
    for (const SlashCommand& command : all()) {
        // The brackets appear only when there are aliases, so a command without them gets no empty
        // pair.
        const std::string aliases = command.aliases.empty() ? "" : " (" + joined(command.aliases, ", ") + ")";
        lines.push_back("**" + command.usage + "**" + aliases);
        lines.push_back(command.summary);
        if (command.argumentHint)
            lines.push_back("_" + *command.argumentHint + "_");
        // An empty entry becomes the blank line that separates this block from the next, and the
        // last block from the tips.
        lines.emplace_back();
    }
    lines.emplace_back("**Tips**");
    lines.emplace_back("- Attach files with the paperclip or `@path` in your message");
    lines.emplace_back("- Skills appear as `/skill-name` when installed for this app");
    return joined(lines, "\n");
}

std::vector<SlashCommand> SlashCommandRegistry::matches(std::string_view query) {
    // This string must outlive `pieces` and `typed`, which are views into it. "/MO gpt" is lowered
    // to "/mo gpt", and its first piece leaves "mo" once the slash is gone.
    const std::string lowered = lowercased(trimmed(query));
    const std::vector<std::string_view> pieces = splitAtSpacesOnce(lowered);
    std::string_view typed = pieces.empty() ? std::string_view() : pieces.front();
    if (startsWith(typed, "/"))
        typed.remove_prefix(1);
    // Reached for blank text and for a lone "/", so the palette opens with the full list as soon
    // as the slash is typed.
    if (typed.empty())
        return all();
    std::vector<SlashCommand> found;
    for (const SlashCommand& command : all()) {
        bool matched = slashWordMatches(command.name, typed);
        // Aliases are tried only while nothing has matched, so a command is added once even if
        // several of its words fit. "co" lists "/compact", "/context" and "/copy" by name, then
        // "/usage" through "/cost" and "/settings" through "/config".
        for (std::size_t i = 0; !matched && i < command.aliases.size(); ++i)
            matched = slashWordMatches(command.aliases[i], typed);
        if (matched)
            found.push_back(command);
    }
    return found;
}

// Compares the word exactly as given, with no trimming or lowering: "/Help" and "help" both give
// null, "/?" gives the "/help" command. The pointer belongs to the table and must not be deleted.
const SlashCommand* SlashCommandRegistry::find(const std::string& word) {
    // The loop variable has to be a reference; with a copy, the returned address would dangle.
    for (const SlashCommand& command : all())
        if (command.isNamedBy(word))
            return &command;
    return nullptr;
}

} // namespace kestrune
