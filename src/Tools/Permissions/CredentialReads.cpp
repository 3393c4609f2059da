#include "Tools/Permissions/CredentialReads.hpp"

#include "Support/OneOf.hpp"
#include "Support/UrlEncoding.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/Permissions/DefaultStoreReaders.hpp"
#include "Tools/Permissions/GitConfigProbe.hpp"
#include "Tools/Permissions/ShellWords.hpp"
#include "Tools/WorkspacePaths.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Programs that read only the paths they are given, never what lies beneath a folder.
constexpr std::array<std::string_view, 23> flatReaders{
    "cat", "head", "tail", "wc",      "echo",    "printf", "pwd",  "which", "less", "more", "file", "stat",
    "nl",  "od",   "xxd",  "hexdump", "strings", "base64", "sort", "uniq",  "cut",  "cmp",  "ls"};

// Programs that read nothing but print their words.
constexpr std::array<std::string_view, 2> printers{"echo", "printf"};

// Programs that read the whole tree under the folder they run in when given no path.
constexpr std::array<std::string_view, 8> treeSearchers{"rg",   "grep", "egrep", "fgrep",
                                                        "find", "ag",   "ack",   "git"};

// Code inside code inside a command followed at most; deeper, it could be anything.
constexpr int maximumCodeDepth = 4;

// Of a word only partly known before it runs, what comes before its unknown part is judged as a folder
// whose whole tree the rest may name.
bool wordMayReadCredentials(const PathReadRule& secrets, const ShellWord& word, ReadExtent extent,
                            const fs::path& folder, const fs::path& userHome) {
    for (ShellWord candidate : pathCandidates(word)) {
        if (hasUnknown(candidate)) {
            candidate = knownPrefix(candidate);
            extent = ReadExtent::tree;
            if (candidate.empty())
                continue;
        }
        auto expanded = withTildeExpanded(candidate, folder, userHome);
        if (!expanded)
            return true;
        auto alternatives = braceExpansions(*expanded);
        if (!alternatives)
            return true;
        for (const ShellWord& alternative : *alternatives) {
            const bool absolute = !alternative.empty() && alternative.front().c == '/';
            const std::string base = absolute ? "" : folder.string() + "/";
            if (hasUnquoted(alternative, "*?[")) {
                if (secrets.patternReaches(patternOf(quotedWord(base)) + patternOf(alternative), extent,
                                           folder))
                    return true;
            } else if (secrets.reaches(base + literalOf(alternative), extent, folder)) {
                return true;
            }
        }
    }
    return false;
}

// Whether an option word is a cluster of short options holding `letter`, or the long option `name`.
bool hasOption(const SimpleCommand& command, char letter, std::string_view longName) {
    return std::ranges::any_of(command, [&](const ShellWord& word) {
        const std::string text = literalOf(word);
        if (text == longName)
            return true;
        return text.starts_with('-') && !text.starts_with("--") && text.find(letter) != std::string::npos;
    });
}

// The folder git starts in: `folder`, moved by each "-C <path>" in turn; none when a path is one of
// the shell's own folders.
std::optional<fs::path> gitStartFolder(const SimpleCommand& command, const fs::path& folder,
                                       const fs::path& userHome) {
    fs::path start = folder;
    for (std::size_t at = 0; at + 1 < command.size(); ++at) {
        if (literalOf(command[at]) != "-C")
            continue;
        auto expanded = withTildeExpanded(command[at + 1], folder, userHome);
        if (!expanded)
            return std::nullopt;
        start = (start / literalOf(*expanded)).lexically_normal();
    }
    return start;
}

// Whether the trees git reads, as git places them from where it starts, hold a secret.
bool gitTreesReach(const PathReadRule& secrets, const SimpleCommand& command, const fs::path& folder,
                   const fs::path& userHome) {
    auto start = gitStartFolder(command, folder, userHome);
    auto trees = start ? gitReadFolders(*start) : std::nullopt;
    if (!trees)
        return true;
    return std::ranges::any_of(*trees,
                               [&](const fs::path& tree) { return secrets.reaches(tree, ReadExtent::tree); });
}

bool linesMayReadCredentials(const PathReadRule& secrets, std::string_view text, bool code, int depth,
                             const fs::path& folder, const fs::path& userHome, std::string_view enclosing);

bool simpleCommandMayReadCredentials(const PathReadRule& secrets, const SimpleCommand& command, int depth,
                                     const fs::path& folder, const fs::path& userHome,
                                     std::string_view enclosing) {
    std::vector<std::string> words;
    for (const ShellWord& word : command)
        words.push_back(literalOf(word));
    if (commandReadsAStoreByDefault(words))
        return true;
    // Code given to a program is judged as a shell would read it, and for what names secrets without a
    // path; nested too deep to follow, it could be anything.
    for (std::size_t at = 0; at < words.size(); ++at) {
        if (codeNamesSecretSources(words[at]))
            return true;
        if (mayBeCode(command[at]) &&
            linesMayReadCredentials(secrets, words[at], true, depth + 1, folder, userHome, enclosing))
            return true;
    }
    // The program is the first word that is not an assignment.
    auto program = std::ranges::find_if(command, [](const ShellWord& word) {
        return !std::ranges::any_of(word,
                                    [](const ShellChar& part) { return !part.quoted && part.c == '='; });
    });
    const std::string name = program == command.end() ? "" : programName(*program);
    const bool recursiveLs = name == "ls" && hasOption(command, 'R', "--recursive");
    const ReadExtent extent =
        isOneOf(flatReaders, name) && !recursiveLs ? ReadExtent::path : ReadExtent::tree;
    // A searcher anywhere in the command, since a wrapper (env, timeout, xargs…) may start it.
    auto searcher = std::ranges::find_if(
        command, [](const ShellWord& word) { return isOneOf(treeSearchers, programName(word)); });
    if (searcher != command.end() || recursiveLs) {
        const std::string searcherName = searcher != command.end() ? programName(*searcher) : name;
        const bool follows = searcherName.find("grep") != std::string::npos
                                 ? hasOption(command, 'R', "--dereference-recursive")
                                 : hasOption(command, 'L', "--follow") || hasOption(command, 'L', "-follow");
        if (follows)
            return true;
        if (searcherName == "git" ? gitTreesReach(secrets, command, folder, userHome)
                                  : secrets.reaches(folder, ReadExtent::tree))
            return true;
    }
    const bool onlyPrints = isOneOf(printers, name) && !secrets.countsPrintedWords();
    return std::ranges::any_of(command, [&](const ShellWord& word) {
        if (onlyPrints && !hasUnquoted(word, "*?["))
            return false;
        return wordMayReadCredentials(secrets, word, extent, folder, userHome);
    });
}

bool linesMayReadCredentials(const PathReadRule& secrets, std::string_view text, bool code, int depth,
                             const fs::path& folder, const fs::path& userHome, std::string_view enclosing) {
    if (depth > maximumCodeDepth)
        return true;
    auto line = readShellLine(text, code, userHome, enclosing);
    if (!line)
        return true;
    return std::ranges::any_of(line->substitutions,
                               [&](const std::string& substitution) {
                                   return linesMayReadCredentials(secrets, substitution, false, depth + 1,
                                                                  folder, userHome, enclosing);
                               }) ||
           std::ranges::any_of(line->commands, [&](const SimpleCommand& simple) {
               return simpleCommandMayReadCredentials(secrets, simple, depth, folder, userHome, enclosing);
           });
}

// A key of a tool's arguments that names a path.
bool namesPath(std::string_view key) {
    std::string lower;
    for (char c : key)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    constexpr std::array<std::string_view, 10> hints{"path", "file",   "dir",  "folder", "target",
                                                     "cwd",  "source", "dest", "image",  "location"};
    return std::ranges::any_of(hints,
                               [&](std::string_view hint) { return lower.find(hint) != std::string::npos; });
}

bool looksLikePath(std::string_view text) {
    return text.starts_with('/') || text.starts_with('~') || text.starts_with("./") ||
           text.starts_with("../");
}

// The path of a "file:" URI ("file:///x", "file://host/x", "file:/x"), percent-decoded when it can be.
std::optional<std::string> fileUriPath(std::string_view text) {
    constexpr std::string_view scheme = "file:";
    if (text.size() < scheme.size() || !std::ranges::equal(text.substr(0, scheme.size()), scheme,
                                                           [](char a, char b) { return (a | 0x20) == b; }))
        return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        rest.remove_prefix(std::min(rest.find('/'), rest.size()));
    }
    return percentDecode(rest).value_or(std::string(rest));
}

bool valueMayReadCredentials(const PathReadRule& secrets, const Json& value, std::string_view key,
                             bool searches, const fs::path& folder, const fs::path& userHome) {
    if (value.is_object()) {
        for (const auto& [member, inner] : value.items()) {
            if (valueMayReadCredentials(secrets, inner, member, searches, folder, userHome))
                return true;
        }
        return false;
    }
    if (value.is_array()) {
        return std::ranges::any_of(value, [&](const Json& inner) {
            return valueMayReadCredentials(secrets, inner, key, searches, folder, userHome);
        });
    }
    if (!value.is_string())
        return false;
    const std::string& text = value.get_ref<const std::string&>();
    if (auto uriPath = fileUriPath(text))
        return secrets.reaches(resolvePath(*uriPath, folder, userHome), ReadExtent::tree);
    if (!namesPath(key) && !looksLikePath(text))
        return false;
    const ReadExtent extent = searches && key == "path" ? ReadExtent::tree : ReadExtent::path;
    return secrets.reaches(resolvePath(text, folder, userHome), extent);
}

} // namespace

bool argumentsMayReadCredentials(const PathReadRule& secrets, const ToolDefinition& tool,
                                 std::string_view argumentsJSON, const fs::path& folder,
                                 const fs::path& userHome) {
    Json arguments;
    try {
        arguments = JSONArgs::parseObject(argumentsJSON);
    } catch (const std::exception&) {
        return false;
    }
    const bool searches = tool.kind == ToolKind::search;
    if (searches && !(arguments.contains("path") && arguments["path"].is_string()) &&
        secrets.reaches(folder, ReadExtent::tree))
        return true;
    return valueMayReadCredentials(secrets, arguments, "", searches, folder, userHome);
}

bool commandMayReadCredentials(const PathReadRule& secrets, std::string_view command, const fs::path& folder,
                               const fs::path& userHome) {
    return linesMayReadCredentials(secrets, command, false, 0, folder, userHome, command);
}

} // namespace kestrune
