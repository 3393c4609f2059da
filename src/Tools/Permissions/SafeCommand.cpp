#include "Tools/Permissions/SafeCommand.hpp"

#include "Support/Text.hpp"

#include <array>
#include <optional>
#include <string>

namespace kestrune {

namespace {

// Commands that only read. An entry without a trailing space must be followed by white space or
// nothing, so "git difftool" or "pwdx" are not mistaken for them.
constexpr std::array<std::string_view, 13> safeCommandPrefixes{
    "ls ",    "pwd",        "echo ",    "cat ",    "head ", "tail ", "wc ",
    "which ", "git status", "git diff", "git log", "rg ",   "find ",
};

// Anything that chains, substitutes, redirects or backgrounds a command. "(" covers zsh's glob
// qualifiers and parameter flags, which can run code: ls *(e:'...':).
constexpr std::array<std::string_view, 9> forbiddenFragments{"$(", "`", "(", ">", "<", "&", ";", "|", "sudo"};

// Line feed, carriage return, vertical tab, form feed, U+0085, U+2028, U+2029.
constexpr std::array<std::string_view, 7> lineBreaks{"\n",       "\r",           "\v",          "\f",
                                                     "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// Options that make an otherwise read-only command write files or start other programs, looked for in
// the command with its quoting removed (so "-ex'ec'" is still -exec).
struct RiskyOption {
    std::string_view command;
    std::string_view option;
};
constexpr std::array<RiskyOption, 9> riskyOptions{{
    {"find ", "-delete"},
    {"find ", "-exec"},
    {"find ", "-ok"},
    {"find ", "-fprint"},
    {"find ", "-fls"},
    {"git ", "--output"},
    {"git ", "--ext-diff"},
    {"rg ", "--pre"},
    {"rg ", "--hostname-bin"},
}};

bool contains(std::string_view text, std::string_view fragment) {
    return text.find(fragment) != std::string_view::npos;
}

std::optional<std::string_view> matchingPrefix(std::string_view command) {
    for (std::string_view prefix : safeCommandPrefixes) {
        std::string_view bare = prefix.ends_with(' ') ? prefix.substr(0, prefix.size() - 1) : prefix;
        if (command == bare)
            return prefix;
        if (!command.starts_with(prefix))
            continue;
        if (prefix.ends_with(' ') || command[prefix.size()] == ' ' || command[prefix.size()] == '\t')
            return prefix;
    }
    return std::nullopt;
}

// A `$`, glob or brace the shell would expand: outside single quotes for `$`, outside any quotes for the
// rest. Such a word can spell an option the plain text does not show (-e${x}xec, -{delete,name}, or a
// glob that matches a file named -delete).
bool hasUnquotedExpansion(std::string_view command) {
    char quote = 0;
    for (std::size_t at = 0; at < command.size(); ++at) {
        const char c = command[at];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
        } else if (c == '\\') {
            ++at;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else if (c == '$')
                return true;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '$' || c == '*' || c == '?' || c == '[' || c == '{') {
            return true;
        }
    }
    return false;
}

std::string withoutQuoting(std::string_view command) {
    std::string plain;
    for (char c : command) {
        if (c != '\'' && c != '"' && c != '\\')
            plain += c;
    }
    return plain;
}

} // namespace

bool isSafeReadOnlyCommand(std::string_view command) {
    std::string text = trimmed(command);
    for (auto fragment : lineBreaks) {
        if (contains(text, fragment))
            return false;
    }
    for (auto fragment : forbiddenFragments) {
        if (contains(text, fragment))
            return false;
    }
    auto prefix = matchingPrefix(text);
    if (!prefix)
        return false;
    std::string plain = withoutQuoting(text);
    for (const auto& risky : riskyOptions) {
        if (prefix->starts_with(risky.command) &&
            (contains(plain, risky.option) || hasUnquotedExpansion(text)))
            return false;
    }
    return true;
}

} // namespace kestrune
