#include "Inference/OnDevice/AppleToolProtocol.hpp"

#include "Support/Json.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <optional>

namespace kestrune::AppleToolProtocol {

namespace {

constexpr std::size_t maxListedTools = 48;
constexpr std::size_t maxDescriptionCharacters = 140;
constexpr std::string_view fence = "```";

std::string shortDescription(std::string_view description) {
    std::string oneLine = trimmed(replacingAll(description, "\n", " "));
    if (graphemeCount(oneLine) <= maxDescriptionCharacters) {
        return oneLine;
    }
    return graphemePrefix(oneLine, maxDescriptionCharacters) + "…";
}

// One fenced block: "```invoke NAME" or "```tool NAME", white space holding a line feed, the body, and
// the next fence. Scanned by hand in one forward pass: a reply of any length costs linear time and
// constant stack, where a backtracking regular expression engine would recurse over the body.
struct InvokeBlock {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view name;
    std::string_view body;
};

// The white space of the block's pattern: every Unicode White_Space code point.
std::size_t whiteSpaceLength(std::string_view text, std::size_t index) {
    // U8_NEXT reads its first byte unchecked, and the reply need not be followed by a terminator.
    if (index >= text.size()) {
        return 0;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    auto next = static_cast<int32_t>(index);
    UChar32 codePoint;
    U8_NEXT(data, next, length, codePoint);
    if (codePoint < 0 || !u_isUWhiteSpace(codePoint)) {
        return 0;
    }
    return static_cast<std::size_t>(next) - index;
}

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

enum class MatchOutcome { matched, noMatchHere, noClosingFence };

// Tries a block whose opening fence starts at `start`.
MatchOutcome matchBlockAt(std::string_view text, std::size_t start, InvokeBlock& block) {
    std::size_t index = start + fence.size();
    std::string_view rest = text.substr(index);
    if (rest.starts_with("invoke")) {
        index += 6;
    } else if (rest.starts_with("tool")) {
        index += 4;
    } else {
        return MatchOutcome::noMatchHere;
    }

    std::size_t afterKeyword = index;
    while (std::size_t length = whiteSpaceLength(text, index)) {
        index += length;
    }
    if (index == afterKeyword) {
        return MatchOutcome::noMatchHere;
    }

    std::size_t nameBegin = index;
    while (index < text.size() && isNameCharacter(text[index])) {
        ++index;
    }
    if (index == nameBegin) {
        return MatchOutcome::noMatchHere;
    }
    std::size_t nameEnd = index;

    // The white space after the name must hold a line feed; the body starts after its last one.
    std::optional<std::size_t> lastLineFeed;
    while (std::size_t length = whiteSpaceLength(text, index)) {
        if (text[index] == '\n') {
            lastLineFeed = index;
        }
        index += length;
    }
    if (!lastLineFeed) {
        return MatchOutcome::noMatchHere;
    }

    std::size_t bodyBegin = *lastLineFeed + 1;
    std::size_t closing = text.find(fence, bodyBegin);
    if (closing == std::string_view::npos) {
        return MatchOutcome::noClosingFence;
    }
    block = {start, closing + fence.size(), text.substr(nameBegin, nameEnd - nameBegin),
             text.substr(bodyBegin, closing - bodyBegin)};
    return MatchOutcome::matched;
}

std::vector<InvokeBlock> findBlocks(std::string_view text) {
    std::vector<InvokeBlock> blocks;
    std::size_t position = 0;
    while ((position = text.find(fence, position)) != std::string_view::npos) {
        InvokeBlock block;
        MatchOutcome outcome = matchBlockAt(text, position, block);
        if (outcome == MatchOutcome::matched) {
            blocks.push_back(block);
            position = block.end;
        } else if (outcome == MatchOutcome::noClosingFence) {
            // Every later block would need a closing fence beyond this one's body as well.
            break;
        } else {
            ++position;
        }
    }
    return blocks;
}

std::string argumentsJSON(std::string_view rawBody) {
    std::string body = trimmed(rawBody);
    if (body.empty()) {
        return "{}";
    }
    if (body.front() != '{') {
        // Encoding the text as a JSON string escapes line breaks, tabs and other control characters
        // too, so a plain multi-line body still becomes valid arguments.
        return encodeJsonLine(Json::object({{"input", body}}));
    }
    return parseJson(body) ? body : "{}";
}

std::string makeCallId() {
    return "apple-" + makeUuid().substr(0, 8);
}

// Runs of three or more line feeds become one blank line, in place.
void collapseBlankLines(std::string& text) {
    std::size_t kept = 0;
    std::size_t lineFeedRun = 0;
    for (char c : text) {
        lineFeedRun = c == '\n' ? lineFeedRun + 1 : 0;
        if (lineFeedRun <= 2) {
            text[kept++] = c;
        }
    }
    text.resize(kept);
}

} // namespace

const std::unordered_set<std::string>& zoriOnlyTools() {
    static const std::unordered_set<std::string> names{"image_gen", "image_edit", "video_gen"};
    return names;
}

std::vector<ToolDefinition> availableTools(const std::vector<ToolDefinition>& tools) {
    std::vector<ToolDefinition> available;
    for (const auto& tool : tools) {
        if (!zoriOnlyTools().contains(tool.name)) {
            available.push_back(tool);
        }
    }
    return available;
}

std::string instructions(const std::vector<ToolDefinition>& tools) {
    if (tools.empty()) {
        return {};
    }
    std::vector<std::string> lines{
        "",
        std::string(instructionsHeader),
        "You can call tools by emitting one or more fenced blocks exactly like this:",
        "",
        "```invoke TOOL_NAME",
        "{\"argument\":\"value\"}",
        "```",
        "",
        "Rules:",
        "- TOOL_NAME must be one of the names below.",
        "- JSON must be a single object (arguments only).",
        "- You may emit multiple invoke blocks in one reply.",
        "- After tools run, you will see Tool: results and should continue.",
        "- Prefer tools over guessing file contents. Do not invent paths.",
        "- image_gen / video_gen / image_edit require Zori (vEZ) — do not call them here.",
        "",
        "Available tools:",
    };
    for (std::size_t i = 0; i < tools.size() && i < maxListedTools; ++i) {
        lines.push_back("- " + tools[i].name + ": " + shortDescription(tools[i].description));
    }
    return joined(lines, "\n");
}

ParsedReply parseInvocations(std::string_view reply) {
    // Invalid bytes would survive into the arguments, so they are replaced first; valid text is
    // scanned as it is, without a copy.
    std::string sanitized;
    std::string_view text = reply;
    if (!isValidUtf8(reply)) {
        sanitized = sanitizeUtf8(reply);
        text = sanitized;
    }
    std::vector<InvokeBlock> blocks = findBlocks(text);

    ParsedReply parsed;
    std::string remaining;
    remaining.reserve(text.size());
    std::size_t copiedUpTo = 0;
    for (const auto& block : blocks) {
        remaining.append(text, copiedUpTo, block.begin - copiedUpTo);
        copiedUpTo = block.end;
        parsed.calls.push_back({makeCallId(), std::string(block.name), argumentsJSON(block.body)});
    }
    remaining.append(text, copiedUpTo);
    collapseBlankLines(remaining);
    parsed.text = trimmed(remaining);
    return parsed;
}

} // namespace kestrune::AppleToolProtocol
