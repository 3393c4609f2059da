#include "Tools/Permissions/CredentialReads.hpp"

#include "Support/UrlEncoding.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/Permissions/DefaultStoreReaders.hpp"
#include "Tools/Permissions/GitConfigProbe.hpp"
#include "Tools/WorkspacePaths.hpp"

#include <algorithm>
#include <array>
#include <cctype>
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

// Programs that read the whole tree under the folder they run in when given no path.
constexpr std::array<std::string_view, 8> treeSearchers{"rg",   "grep", "egrep", "fgrep",
                                                        "find", "ag",   "ack",   "git"};

// Code inside code inside a command followed at most; deeper, it could be anything.
constexpr int maximumCodeDepth = 4;

// The most words brace expansion may make of one word before it counts as spelling anything.
constexpr std::size_t maximumAlternatives = 256;

// A character of a shell word after quote removal, and whether quoting made it literal.
struct ShellChar {
    char c;
    bool quoted;
};
using ShellWord = std::vector<ShellChar>;
using SimpleCommand = std::vector<ShellWord>;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool endsCommand(char c) {
    return c == ';' || c == '|' || c == '&' || c == '(' || c == ')' || c == '\n' || c == '\r';
}
bool endsWord(char c) {
    return isBlank(c) || endsCommand(c) || c == '<' || c == '>';
}

// zsh's "<N-M>", "<->": a glob matching any number, such as a process id.
bool isNumericGlob(std::string_view text) {
    std::size_t at = 1;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    if (at >= text.size() || text[at] != '-')
        return false;
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return at < text.size() && text[at] == '>';
}

// Whether the "$" at `at` starts an expansion: a name, a parameter of the shell's own, a brace, a
// substitution, a subscript or a quoted string ($'…'); a "$" before anything else stays a "$". In text
// run as code by a program, a "$" and a digit is left as written: a shell's positional parameter comes
// from the words that follow, judged themselves, and elsewhere it is a field or a group (awk, a regex).
bool startsExpansion(std::string_view text, std::size_t at, bool code) {
    if (at + 1 >= text.size())
        return false;
    const char next = text[at + 1];
    if (next >= '0' && next <= '9')
        return !code;
    return std::isalpha(static_cast<unsigned char>(next)) ||
           std::string_view("_{([\'\"@*#?!$-").find(next) != std::string_view::npos;
}

// Characters a zsh or bash glob group ("(h)", "@(a|b)", "(#i)") may hold that only choose among names;
// any other (a qualifier's code, a quote, a blank) could run or spell anything.
bool isPlainGroup(std::string_view inner) {
    return std::ranges::all_of(inner, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("._-/|~*?[]^#,+@!").find(c) != std::string_view::npos;
    });
}

// Whether a word so far ends in an unquoted "=" or ":", after which the shell expands a "~".
bool followsSeparator(const ShellWord& word) {
    return !word.back().quoted && (word.back().c == '=' || word.back().c == ':');
}

// The simple commands of a line, as words; none when anything outside single quotes expands ("$", back
// quote), since its text can then be anything. A glob group inside a word or in an operand's place
// ("~/.ss(h)", zsh's "(#i)", bash's "@(…)") and zsh's "^", "#" and "~" within a word match like "*",
// which matches at least what they do; a group holding anything else can spell anything. `code`: the
// text is code a program was given (see startsExpansion).
std::optional<std::vector<SimpleCommand>> shellCommands(std::string_view text, bool code) {
    std::vector<SimpleCommand> commands(1);
    ShellWord word;
    bool inWord = false;
    char quote = 0;
    auto endWord = [&] {
        if (inWord)
            commands.back().push_back(std::move(word));
        word.clear();
        inWord = false;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word.push_back({c, true});
        } else if (c == '`' || (c == '$' && startsExpansion(text, at, code))) {
            return std::nullopt;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else if (c == '\\' && at + 1 < text.size() &&
                     std::string_view("$`\"\\\n").find(text[at + 1]) != std::string_view::npos)
                word.push_back({text[++at], true});
            else
                word.push_back({c, true});
        } else if (c == '\\') {
            if (at + 1 < text.size() && text[at + 1] != '\n')
                word.push_back({text[at + 1], true});
            ++at;
            inWord = true;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '<' && isNumericGlob(text.substr(at))) {
            return std::nullopt;
        } else if (c == '(' && (inWord || !commands.back().empty())) {
            const std::size_t close = text.find(')', at);
            if (close == std::string_view::npos || !isPlainGroup(text.substr(at + 1, close - at - 1)))
                return std::nullopt;
            // bash's "@(", "!(", "+(", "?(" and "*(" choose among the group's names too.
            if (!word.empty() && !word.back().quoted &&
                std::string_view("@!+?*").find(word.back().c) != std::string_view::npos)
                word.pop_back();
            word.push_back({'*', false});
            inWord = true;
            at = close;
        } else if (c == '^' || (!word.empty() && (c == '#' || (c == '~' && !followsSeparator(word))))) {
            word.push_back({'*', false});
            inWord = true;
        } else if (endsWord(c)) {
            endWord();
            if (endsCommand(c) && !commands.back().empty())
                commands.emplace_back();
        } else {
            word.push_back({c, false});
            inWord = true;
        }
    }
    endWord();
    return commands;
}

ShellWord quotedWord(std::string_view text) {
    ShellWord word;
    for (char c : text)
        word.push_back({c, true});
    return word;
}

std::string literalOf(const ShellWord& word) {
    std::string text;
    for (const ShellChar& part : word)
        text += part.c;
    return text;
}

bool hasUnquoted(const ShellWord& word, std::string_view characters) {
    return std::ranges::any_of(word, [&](const ShellChar& part) {
        return !part.quoted && characters.find(part.c) != std::string_view::npos;
    });
}

// The index of the unquoted "}" closing the brace opened at `open`, and whether a comma stands at its
// top level; none when it is not closed.
struct BraceSpan {
    std::size_t close;
    bool hasComma;
};
std::optional<BraceSpan> braceSpan(const ShellWord& word, std::size_t open) {
    int depth = 0;
    bool comma = false;
    for (std::size_t at = open; at < word.size(); ++at) {
        if (word[at].quoted)
            continue;
        if (word[at].c == '{') {
            ++depth;
        } else if (word[at].c == '}') {
            if (--depth == 0)
                return BraceSpan{at, comma};
        } else if (word[at].c == ',' && depth == 1) {
            comma = true;
        }
    }
    return std::nullopt;
}

// The words a shell's brace expansion makes of `word`; none when they could be anything: a sequence
// ("{a..z}") or too many words.
std::optional<std::vector<ShellWord>> braceExpansions(const ShellWord& word) {
    for (std::size_t open = 0; open < word.size(); ++open) {
        if (word[open].quoted || word[open].c != '{')
            continue;
        auto span = braceSpan(word, open);
        if (!span)
            break;
        const ShellWord inner(word.begin() + open + 1, word.begin() + span->close);
        const std::string innerText = literalOf(inner);
        if (innerText.find("..") != std::string::npos)
            return std::nullopt;
        if (!span->hasComma)
            continue;
        std::vector<ShellWord> pieces(1);
        int depth = 0;
        for (const ShellChar& part : inner) {
            if (!part.quoted && part.c == '{')
                ++depth;
            else if (!part.quoted && part.c == '}')
                --depth;
            if (!part.quoted && part.c == ',' && depth == 0)
                pieces.emplace_back();
            else
                pieces.back().push_back(part);
        }
        std::vector<ShellWord> expanded;
        for (const ShellWord& piece : pieces) {
            ShellWord joined(word.begin(), word.begin() + open);
            joined.insert(joined.end(), piece.begin(), piece.end());
            joined.insert(joined.end(), word.begin() + span->close + 1, word.end());
            auto more = braceExpansions(joined);
            if (!more || expanded.size() + more->size() > maximumAlternatives)
                return std::nullopt;
            expanded.insert(expanded.end(), more->begin(), more->end());
        }
        return expanded;
    }
    return std::vector<ShellWord>{word};
}

// The glob pattern of a word: quoted glob characters and backslashes escaped.
std::string patternOf(const ShellWord& word) {
    std::string pattern;
    for (const ShellChar& part : word) {
        if (part.quoted && std::string_view("*?[]\\").find(part.c) != std::string_view::npos)
            pattern += '\\';
        pattern += part.c;
    }
    return pattern;
}

// What the shell passes for `word` in `folder`, with a leading unquoted "~" expanded; none when that
// names one of the shell's own folders ("~-", "~N", a named directory).
std::optional<ShellWord> withTildeExpanded(const ShellWord& word, const fs::path& folder,
                                           const fs::path& userHome) {
    if (word.empty() || word.front().quoted || word.front().c != '~')
        return word;
    std::size_t slash = 1;
    while (slash < word.size() && word[slash].c != '/')
        ++slash;
    const std::string user = literalOf(ShellWord(word.begin() + 1, word.begin() + slash));
    fs::path home;
    if (user == "+") {
        home = folder;
    } else if (user.empty() || user.find_first_of("+-0123456789") != 0) {
        home = resolvePath("~" + user, "/", userHome);
        // No such user: a named directory of the shell's own start-up files, which could be anything.
        if (home == fs::path("/~" + user))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    ShellWord expanded = quotedWord(home.string());
    expanded.insert(expanded.end(), word.begin() + slash, word.end());
    return expanded;
}

// The parts of a word the shell or its program may take as a path: the whole word, what follows each
// unquoted "=" or ":" (assignments, "--file=x", path lists), and in an option what follows it from its
// first "/", "~" or ".".
std::vector<ShellWord> pathCandidates(const ShellWord& word) {
    std::vector<ShellWord> candidates{word};
    const bool option = !word.empty() && !word.front().quoted && word.front().c == '-';
    for (std::size_t at = 1; at < word.size(); ++at) {
        const bool separator = !word[at - 1].quoted && (word[at - 1].c == '=' || word[at - 1].c == ':');
        const bool optionValue = option && std::string_view("/~.").find(word[at].c) != std::string_view::npos;
        if (separator || optionValue)
            candidates.emplace_back(word.begin() + static_cast<std::ptrdiff_t>(at), word.end());
    }
    return candidates;
}

bool wordMayReadCredentials(const CredentialPaths& secrets, const ShellWord& word, ReadExtent extent,
                            const fs::path& folder, const fs::path& userHome) {
    for (const ShellWord& candidate : pathCandidates(word)) {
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

bool isOneOf(const auto& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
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

std::string programName(const ShellWord& word) {
    return fs::path(literalOf(word)).filename().string();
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
bool gitTreesReach(const CredentialPaths& secrets, const SimpleCommand& command, const fs::path& folder,
                   const fs::path& userHome) {
    auto start = gitStartFolder(command, folder, userHome);
    auto trees = start ? gitReadFolders(*start) : std::nullopt;
    if (!trees)
        return true;
    return std::ranges::any_of(*trees,
                               [&](const fs::path& tree) { return secrets.reaches(tree, ReadExtent::tree); });
}

bool linesMayReadCredentials(const CredentialPaths& secrets, std::string_view text, bool code, int depth,
                             const fs::path& folder, const fs::path& userHome);

// Whether a word may be code some program runs (sh -c, python -c, watch, ssh, a find -exec sh…): quoting
// kept a blank or something a shell reads as syntax in it.
bool mayBeCode(const ShellWord& word) {
    return std::ranges::any_of(word, [](const ShellChar& part) {
        return part.quoted && std::string_view(" \t\n;|&()<>`$").find(part.c) != std::string_view::npos;
    });
}

bool simpleCommandMayReadCredentials(const CredentialPaths& secrets, const SimpleCommand& command, int depth,
                                     const fs::path& folder, const fs::path& userHome) {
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
            linesMayReadCredentials(secrets, words[at], true, depth + 1, folder, userHome))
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
    return std::ranges::any_of(command, [&](const ShellWord& word) {
        return wordMayReadCredentials(secrets, word, extent, folder, userHome);
    });
}

bool linesMayReadCredentials(const CredentialPaths& secrets, std::string_view text, bool code, int depth,
                             const fs::path& folder, const fs::path& userHome) {
    if (depth > maximumCodeDepth)
        return true;
    auto commands = shellCommands(text, code);
    if (!commands)
        return true;
    return std::ranges::any_of(*commands, [&](const SimpleCommand& simple) {
        return simpleCommandMayReadCredentials(secrets, simple, depth, folder, userHome);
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

bool valueMayReadCredentials(const CredentialPaths& secrets, const Json& value, std::string_view key,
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

bool argumentsMayReadCredentials(const CredentialPaths& secrets, const ToolDefinition& tool,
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

bool commandMayReadCredentials(const CredentialPaths& secrets, std::string_view command,
                               const fs::path& folder, const fs::path& userHome) {
    return linesMayReadCredentials(secrets, command, false, 0, folder, userHome);
}

} // namespace kestrune
