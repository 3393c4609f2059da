#include "Tools/Permissions/SafeCommand.hpp"

#include "Support/Text.hpp"
#include "Tools/Permissions/GitConfigProbe.hpp"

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
// the command with its quoting removed (so "-ex'ec'" is still -exec). git takes no abbreviation of these.
struct RiskyOption {
    std::string_view command;
    std::string_view option;
};
constexpr std::array<RiskyOption, 12> riskyOptions{{
    {"find ", "-delete"},
    {"find ", "-exec"},
    {"find ", "-ok"},
    {"find ", "-fprint"},
    {"find ", "-fls"},
    {"git ", "--output"},
    {"git ", "--ext-diff"},
    {"git ", "--textconv"},
    {"git ", "--show-signature"},
    {"rg ", "--pre"},
    {"rg ", "--hostname-bin"},
    {"rg ", "--search-zip"},
}};

// Settings given on git's command line beat every configuration file, so a repository cannot set them
// to a program: the file-system monitor, hooks (post-index-change runs on a status that refreshes the
// index), signature checks (log.showSignature, or a %G format), the pager and a lazy fetch from a
// promisor remote (the environment switch, and no transport for the fetch it would start). They reach
// the git processes git starts itself. Submodules are kept out: a child git in a submodule reads that
// repository's own drivers and takes none of the options below. The external diff is switched off by
// --no-ext-diff alone: an empty diff.external would reach such a child and fail it.
constexpr std::string_view gitEnvironment = "GIT_NO_LAZY_FETCH=1";
constexpr std::string_view gitOverrides =
    "--no-pager --no-optional-locks -c core.fsmonitor=false -c core.hooksPath=/dev/null "
    "-c log.showSignature=false -c gpg.program=/dev/null -c gpg.openpgp.program=/dev/null "
    "-c gpg.x509.program=/dev/null -c gpg.ssh.program=/dev/null -c protocol.allow=never "
    "-c submodule.recurse=false -c diff.submodule=short -c status.submoduleSummary=false";
// Per-driver diff commands and text conversions, for the subcommands that take these options.
constexpr std::string_view gitDiffOptions = " --no-ext-diff --no-textconv";
// Only the commit a submodule is at counts; its work tree is not looked into by a child git.
constexpr std::string_view gitSubmoduleOption = " --ignore-submodules=dirty";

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

// What the shell would expand in a command, by the quoting around each character.
struct Expansions {
    // `$` outside single quotes: parameters, arithmetic, `$'…'`; any of them can spell and run code
    // (${x::=…} then $[x] evaluates a subscript holding a command substitution).
    bool dollar = false;
    // `~[`: a dynamic named directory, which calls a shell function.
    bool namedDirectoryCall = false;
    // A glob or brace outside any quotes: it may expand to an option the text does not show
    // (-{delete,name}, or a glob that matches a file named -delete).
    bool globOrBrace = false;
};

Expansions unquotedExpansions(std::string_view command) {
    Expansions found;
    char quote = 0;
    for (std::size_t at = 0; at < command.size(); ++at) {
        const char c = command[at];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
        } else if (c == '\\') {
            ++at;
        } else if (c == '$') {
            found.dollar = true;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '~' && at + 1 < command.size() && command[at + 1] == '[') {
            found.namedDirectoryCall = true;
        } else if (c == '*' || c == '?' || c == '[' || c == '{') {
            found.globOrBrace = true;
        }
    }
    return found;
}

std::string withoutQuoting(std::string_view command) {
    std::string plain;
    for (char c : command) {
        if (c != '\'' && c != '"' && c != '\\')
            plain += c;
    }
    return plain;
}

// rg's -z (--search-zip) starts a decompression program for each compressed file; it may stand in a
// cluster of short options ("-iz").
bool hasShortOptionZ(std::string_view plain) {
    for (std::string_view word : splitDroppingEmpty(plain, ' ')) {
        if (word.starts_with('-') && !word.starts_with("--") && contains(word, "z"))
            return true;
    }
    return false;
}

// git status -v shows diffs through the repository's text conversions, and status takes no option
// against them; it accepts any abbreviation of --verbose and -v in a cluster of short options.
bool hasVerboseOption(std::string_view plain) {
    for (std::string_view word : splitDroppingEmpty(plain, ' ')) {
        if (word.starts_with("--") ? word.size() > 2 && std::string_view("--verbose").starts_with(word)
                                   : word.starts_with('-') && contains(word, "v"))
            return true;
    }
    return false;
}

// Options that send git into submodules, where a child git runs the submodule's own diff drivers and
// filters: every form but --submodule=short and --ignore-submodules (all) or =dirty. git status takes
// any abbreviation of --ignore-submodules and of its negation.
bool entersSubmodules(std::string_view plain) {
    for (std::string_view word : splitDroppingEmpty(plain, ' ')) {
        std::size_t equals = word.find('=');
        std::string_view name = word.substr(0, equals);
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos)
            value = word.substr(equals + 1);
        if (name.size() > 2 && std::string_view("--ignore-submodules").starts_with(name) && value &&
            *value != "all" && *value != "dirty")
            return true;
        if (name.size() > 5 && std::string_view("--no-ignore-submodules").starts_with(name))
            return true;
        if (name.size() > 4 && std::string_view("--submodule").starts_with(name) && value != "short")
            return true;
    }
    return false;
}

bool hasRiskyOption(std::string_view prefix, std::string_view text) {
    std::string plain = replacingAll(withoutQuoting(text), "\t", " ");
    for (const auto& risky : riskyOptions) {
        if (prefix.starts_with(risky.command) && contains(plain, risky.option))
            return true;
    }
    if (prefix.starts_with("rg "))
        return hasShortOptionZ(plain);
    if (prefix.starts_with("git ") && entersSubmodules(plain))
        return true;
    return prefix == "git status" && hasVerboseOption(plain);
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
    Expansions expansions = unquotedExpansions(text);
    if (expansions.dollar || expansions.namedDirectoryCall)
        return false;
    bool optionsMatter =
        prefix->starts_with("find ") || prefix->starts_with("git ") || prefix->starts_with("rg ");
    if (optionsMatter && expansions.globOrBrace)
        return false;
    return !hasRiskyOption(*prefix, text);
}

bool isSafeReadOnlyCommandIn(std::string_view command, const std::filesystem::path& folder) {
    if (!isSafeReadOnlyCommand(command))
        return false;
    return !trimmed(command).starts_with("git ") || !repositoryConfigStartsPrograms(folder);
}

std::string hardenedReadOnlyCommand(std::string_view command) {
    std::string text = trimmed(command);
    if (!text.starts_with("git ") || !isSafeReadOnlyCommand(text))
        return text;
    // "git status", "git diff" or "git log", then white space or nothing.
    std::string_view subcommand = *matchingPrefix(text);
    std::string_view rest = std::string_view(text).substr(subcommand.size());
    std::string hardened = std::string(gitEnvironment) + " git " + std::string(gitOverrides) + " " +
                           std::string(subcommand.substr(4));
    if (subcommand != "git status")
        hardened += gitDiffOptions;
    return hardened + std::string(gitSubmoduleOption) + std::string(rest);
}

} // namespace kestrune
