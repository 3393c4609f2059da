#include "ScrollbackDisplay/ToolCardText.hpp"

#include "Engine/Scrollback/CardStatus.hpp"
#include "Engine/Scrollback/RefusedCall.hpp"
#include "ScrollbackDisplay/CardTextCuts.hpp"
#include "ScrollbackDisplay/EntryStates.hpp"
#include "Support/ShownText.hpp"
#include "Support/Text.hpp"
#include "Tools/Files/ReadFileTool.hpp"
#include "Tools/MCP/UseToolMetaTool.hpp"
#include "Tools/Questions/AskUserQuestionTool.hpp"
#include "Tools/Shell/RunTerminalTool.hpp"
#include "Tools/Web/WebFetchTool.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace kestrune {

namespace {

// A summary line keeps 96 characters, or 95 and "…".
constexpr std::size_t summaryCharacters = 96;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts)
        if (contains(text, part))
            return true;
    return false;
}

// The verb of the call, in its running or finished form; none for a tool no verb describes.
std::optional<std::string_view> toolVerb(std::string_view name, bool active) {
    const auto pick = [active](std::string_view running, std::string_view finished) {
        return active ? running : finished;
    };
    if (contains(name, ReadFileTool::name) || name == "read" ||
        (contains(name, "read") && !contains(name, "thread")))
        return pick("Reading", "Read");
    if (contains(name, "list"))
        return pick("Listing", "Listed");
    if (contains(name, "grep") ||
        (contains(name, "search") && !containsAny(name, {"memory", "web", "search_replace"})))
        return pick("Searching", "Searched");
    if (containsAny(name, {"run_terminal", "bash", "terminal", "execute"}))
        return pick("Running", "Ran");
    // Before the edit verb: a to-do list's update changes no file.
    if (contains(name, "todo"))
        return pick("Updating", "Updated");
    if (containsAny(name, {"write", "replace", "edit"}))
        return pick("Editing", "Edited");
    if (contains(name, WebFetchTool::name) || contains(name, "fetch"))
        return pick("Fetching", "Fetched");
    if (containsAny(name, {"web_search", "memory"}))
        return pick("Searching", "Searched");
    return std::nullopt;
}

// Whether the result's last line is the note a command ended at its time limit gets ("[timeout after
// 120.0s]").
bool endsAtTimeLimit(std::string_view result) {
    const std::size_t lineBreak = result.rfind('\n');
    const std::string_view last = result.substr(lineBreak == std::string_view::npos ? 0 : lineBreak + 1);
    return last.starts_with("[timeout after ") && last.ends_with("s]");
}

// What became of a failed call that did not do its work; none for one that ran and failed (a command
// that exited with an error ran, and its output says how).
std::optional<std::string> notDoneHeadline(const ScrollbackEntry& entry, std::string_view lowerName) {
    const std::string result = callResultOf(entry.body);
    if (result.starts_with("Cancelled:") || questionDeclined(entry))
        return "Cancelled";
    // The program stopped while the call ran: it may have done its work, so it claims neither.
    if (result.starts_with("Interrupted:"))
        return "Interrupted";
    if (result.ends_with("[stopped]"))
        return "Stopped";
    // Ended at its time limit: it may have done part of its work, and did not finish it.
    if (endsAtTimeLimit(result))
        return "Timed out";
    // Reads, edits, fetches and updates either happen whole or fail without effect.
    if (const std::optional<std::string_view> verb = toolVerb(lowerName, false); verb && *verb != "Ran")
        return "Not " + lowercased(*verb);
    const auto startsWithAny = [&result](std::initializer_list<std::string_view> openings) {
        return std::ranges::any_of(
            openings, [&result](std::string_view opening) { return result.starts_with(opening); });
    };
    // Refused by the user, by the mode, or for its arguments, or its command could not be started.
    if (refusedCallBody(entry.body) || startsWithAny({"Plan mode:", "Invalid arguments:", "Unknown tool:",
                                                      RunTerminalTool::notStartedOpening}))
        return "Not run";
    return std::nullopt;
}

// The part of a body before its "—" separator line, where a call's arguments stand.
std::string_view headOf(std::string_view text) {
    for (const std::string_view separator : {std::string_view("\n\u2014\n"), std::string_view("\n\u2014")})
        if (const std::size_t at = text.find(separator); at != std::string_view::npos)
            return text.substr(0, at);
    return text;
}

std::string firstNonEmptyLine(std::string_view text) {
    for (std::string_view line : splitDroppingEmpty(text, '\n'))
        return trimmed(line);
    return {};
}

// A command shows its program by name only; its arguments stay as written.
std::string shortCommand(std::string_view command) {
    const std::size_t space = command.find(' ');
    if (space == std::string_view::npos)
        return shortPath(command);
    return shortPath(command.substr(0, space)) + std::string(command.substr(space));
}

// A card keeps only the start of long arguments, ended with "…": the object closed where the cut fell
// (an escape cut in two dropped), and whether the value its last member holds was cut. None when no
// closing makes it an object.
struct CutArguments {
    nlohmann::ordered_json object;
    bool lastValueCut = false;
};
std::optional<CutArguments> closedAtCut(std::string_view text) {
    constexpr std::string_view cutSign = "\u2026";
    if (!text.ends_with(cutSign))
        return std::nullopt;
    text.remove_suffix(cutSign.size());
    constexpr std::size_t longestEscape = 6;
    // In a string, after a value or a comma, after a colon, inside a key; each tried with an escape the
    // cut split dropped, before the next.
    for (const std::string_view closing : {"\"}", "}", "\"\"}", "\":\"\"}"}) {
        for (std::size_t dropped = 0; dropped <= std::min(longestEscape, text.size()); ++dropped) {
            auto object = nlohmann::ordered_json::parse(
                std::string(text.substr(0, text.size() - dropped)) + std::string(closing), nullptr, false);
            if (object.is_object())
                return CutArguments{std::move(object), closing == "\"}"};
        }
    }
    return std::nullopt;
}

// The call's arguments from the part of a body before its "—" line, closed where a card cut them.
std::optional<CutArguments> argumentsOf(std::string_view head) {
    const std::string text = trimmed(head);
    if (!text.starts_with('{'))
        return std::nullopt;
    CutArguments arguments{nlohmann::ordered_json::parse(text, nullptr, false)};
    if (arguments.object.is_object())
        return arguments;
    return closedAtCut(text);
}

// The MCP tool a use_tool call runs, by the qualified name ("server__tool") the model called it by;
// none while that name is not whole.
std::optional<std::string> mcpToolName(const ScrollbackEntry& entry) {
    if (entry.toolName != UseToolMetaTool::name)
        return std::nullopt;
    const std::string body = trimmed(entry.body);
    const std::optional<CutArguments> arguments = argumentsOf(headOf(body));
    if (!arguments)
        return std::nullopt;
    const auto found = arguments->object.find("tool_name");
    if (found == arguments->object.end() || !found->is_string() ||
        (arguments->lastValueCut && std::next(found) == arguments->object.end()))
        return std::nullopt;
    std::string name = trimmed(found->get_ref<const std::string&>());
    if (name.empty())
        return std::nullopt;
    return name;
}

} // namespace

std::string toolHeadline(const ScrollbackEntry& entry) {
    if (!entry.isStreaming && entry.status == CardStatus::awaitingApproval)
        return "Waiting for approval";
    const std::string displayName = entry.toolName ? *entry.toolName : entry.title;
    const std::string lowerName = lowercased(displayName);
    // A call that did not do its work never claims it did, whatever its verb would say.
    if (toolFailed(entry))
        if (std::optional<std::string> notDone = notDoneHeadline(entry, lowerName))
            return *notDone;
    // Named by what it ran: the meta tool's own name says nothing, and a verb the MCP tool's name
    // suggests is only a guess.
    if (const std::optional<std::string> mcpTool = mcpToolName(entry))
        return shownOnOneLine(*mcpTool);
    const bool active = isInProgress(entry);
    if (const std::optional<std::string_view> verb = toolVerb(lowerName, active))
        return std::string(*verb);
    if (displayName.empty() || displayName == "result" || displayName == "tool")
        return active ? "Running" : "Ran";
    return shownOnOneLine(displayName);
}

// Its tool tells the model so in words it goes on from, not as an error, but the user cancelled it.
bool questionDeclined(const ScrollbackEntry& entry) {
    return entry.toolName == AskUserQuestionTool::name &&
           callResultOf(entry.body) == AskUserQuestionTool::declined;
}

std::optional<std::string> toolSummary(const ScrollbackEntry& entry) {
    if (std::optional<std::string> line = summaryLine(entry.body); line && !line->empty())
        return line;
    if (entry.isStreaming)
        return "…";
    return std::nullopt;
}

bool toolFailed(const ScrollbackEntry& entry) {
    const std::string status = lowercased(entry.status.value_or(""));
    return status == "error" || status == "failed" || questionDeclined(entry);
}

std::optional<std::string> summaryLine(std::string_view body) {
    const std::string text = trimmed(body);
    if (text.empty())
        return std::nullopt;
    const std::string_view head = headOf(text);
    if (std::optional<std::string> arguments = argumentSummary(head))
        return arguments;
    const std::string line = firstNonEmptyLine(head);
    const std::string lower = lowercased(line);
    if (line.empty() || line == "\u2014" || line.starts_with('{') || lower == "done" || lower == "running" ||
        lower == "failed" || lower == "{}")
        return std::nullopt;
    return cutToCharacters(shownOnOneLine(line, ShownAs::words), summaryCharacters, summaryCharacters - 1);
}

std::optional<std::string> argumentSummary(std::string_view json) {
    const std::optional<CutArguments> parsed = argumentsOf(json);
    if (!parsed)
        return std::nullopt;
    const CutArguments& arguments = *parsed;
    static constexpr std::array keys{"description", "command", "target_file", "path",  "file_path",
                                     "query",       "pattern", "url",         "prompt"};
    for (const std::string_view key : keys) {
        const auto found = arguments.object.find(key);
        if (found == arguments.object.end() || !found->is_string())
            continue;
        const std::string value = trimmed(found->get_ref<const std::string&>());
        if (value.empty())
            continue;
        std::string shown = shownOnOneLine(key == "command" ? shortCommand(value) : shortPath(value));
        // What the card no longer holds ends in the same sign as what the line has no room for.
        if (arguments.lastValueCut && std::next(found) == arguments.object.end())
            shown += "\u2026";
        return cutToCharacters(shown, summaryCharacters, summaryCharacters - 1);
    }
    return std::nullopt;
}

std::string shortPath(std::string_view text) {
    if (!text.starts_with('/') && !text.starts_with('~'))
        return std::string(text);
    std::string_view path = text;
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    const std::string_view last = path.substr(path.rfind('/') + 1);
    if (last.empty())
        return std::string(text);
    return std::string(last);
}

} // namespace kestrune
