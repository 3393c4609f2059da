#include "Tools/Permissions/ShellWords.hpp"

#include "Tools/WorkspacePaths.hpp"

#include "Support/Files.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// The most words brace expansion may make of one word before it counts as spelling anything.
constexpr std::size_t maximumAlternatives = 256;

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

} // namespace

namespace {

// A character standing for text only known when the line runs.
constexpr ShellChar unknownChar{'\0', false, true};

// What stands in for each variable a line reads: its value, several as a brace group, when known.
using KnownValues = std::map<std::string, ShellWord>;

// How a line's expansions are read: none given, any expansion makes the line unreadable.
struct ExpansionReading {
    const KnownValues& values;
    // Names the line sets in ways that cannot be followed: such a variable inside a word with other text
    // could finish any name.
    const std::set<std::string>& unresolved;
    std::vector<std::string>& substitutions;
};

bool startsVariableName(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool continuesVariableName(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The index of the character closing the group opened at `open`, quotes and escapes skipped.
std::optional<std::size_t> groupClose(std::string_view text, std::size_t open, char opening, char closing) {
    int depth = 0;
    char quote = 0;
    for (std::size_t at = open; at < text.size(); ++at) {
        const char c = text[at];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
        } else if (c == '\\') {
            ++at;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == opening) {
            ++depth;
        } else if (c == closing && --depth == 0) {
            return at;
        }
    }
    return std::nullopt;
}

// The text of "$'…'" opened at `open` (its "$") as bash decodes it, and its closing quote's index; the
// text is none when it holds an escape not followed here (\u, \c, a NUL).
struct AnsiQuoted {
    std::optional<std::string> text;
    std::size_t close;
};
std::optional<AnsiQuoted> ansiQuoted(std::string_view text, std::size_t open) {
    std::string decoded;
    bool readable = true;
    auto digits = [&](std::size_t& at, int base, int most) {
        int value = 0;
        int count = 0;
        while (count < most && at + 1 < text.size()) {
            const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + 1])));
            const int digit =
                d >= '0' && d <= '9' ? d - '0' : (base == 16 && d >= 'a' && d <= 'f' ? d - 'a' + 10 : 99);
            if (digit >= base)
                break;
            value = value * base + digit;
            ++count;
            ++at;
        }
        return count == 0 ? 0 : (value & 0xff);
    };
    for (std::size_t at = open + 2; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\'')
            return AnsiQuoted{readable ? std::optional(decoded) : std::nullopt, at};
        if (c != '\\') {
            decoded += c;
            continue;
        }
        if (++at >= text.size())
            break;
        constexpr std::string_view escapes = "abefnrtvE\\'\"?";
        constexpr std::string_view meanings = "\a\b\x1b\f\n\r\t\v\x1b\\'\"?";
        int value = -1;
        if (const std::size_t known = escapes.find(text[at]); known != std::string_view::npos)
            value = static_cast<unsigned char>(meanings[known]);
        else if (text[at] == 'x')
            value = digits(at, 16, 2);
        else if (text[at] >= '0' && text[at] <= '7')
            value = digits(--at, 8, 3);
        if (value <= 0)
            readable = false;
        else
            decoded += static_cast<char>(value);
    }
    return std::nullopt;
}

// One expansion of a line: what it is, and the index of its last character.
struct Expansion {
    enum class Kind { variable, parameter, substitution, text, unknown } kind;
    std::size_t end;
    // variable: its name; parameter: the text inside "${…}"; substitution: its body; text: the decoded
    // "$'…'".
    std::string text;
};

// The expansion starting at `at` ("$" or a back quote); none when it is left open.
std::optional<Expansion> expansionAt(std::string_view text, std::size_t at, bool inDoubleQuotes) {
    using Kind = Expansion::Kind;
    if (text[at] == '`') {
        std::string body;
        for (std::size_t end = at + 1; end < text.size(); ++end) {
            if (text[end] == '`')
                return Expansion{Kind::substitution, end, body};
            if (text[end] == '\\' && end + 1 < text.size() &&
                std::string_view("$`\\").find(text[end + 1]) != std::string_view::npos)
                ++end;
            body += text[end];
        }
        return std::nullopt;
    }
    const char next = text[at + 1];
    if (next == '(' || next == '[' || next == '{') {
        const auto close = groupClose(text, at + 1, next, next == '(' ? ')' : next == '[' ? ']' : '}');
        if (!close)
            return std::nullopt;
        std::string inner(text.substr(at + 2, *close - at - 2));
        if (next != '{')
            return Expansion{Kind::substitution, *close, std::move(inner)};
        const bool plainName = !inner.empty() && startsVariableName(inner.front()) &&
                               std::ranges::all_of(inner, continuesVariableName);
        return Expansion{plainName ? Kind::variable : Kind::parameter, *close, std::move(inner)};
    }
    if (next == '\'' && !inDoubleQuotes) {
        auto quoted = ansiQuoted(text, at);
        if (!quoted)
            return std::nullopt;
        if (!quoted->text)
            return Expansion{Kind::unknown, quoted->close, {}};
        return Expansion{Kind::text, quoted->close, *quoted->text};
    }
    if (startsVariableName(next)) {
        std::size_t end = at + 1;
        while (end + 1 < text.size() && continuesVariableName(text[end + 1]))
            ++end;
        return Expansion{Kind::variable, end, std::string(text.substr(at + 1, end - at))};
    }
    // A parameter of the shell's own ("$?", "$1", "$@"), or "$\"" whose string is read after it.
    return Expansion{Kind::unknown, next == '"' || next == '\'' ? at : at + 1, {}};
}

// The name a "${…}" reads: after a leading "#" or "!", up to its first other character.
std::string parameterName(std::string_view inner) {
    if (!inner.empty() && (inner.front() == '#' || inner.front() == '!'))
        inner.remove_prefix(1);
    std::size_t end = 0;
    while (end < inner.size() && continuesVariableName(inner[end]))
        ++end;
    return std::string(inner.substr(0, end));
}

std::optional<std::vector<SimpleCommand>> scanLine(std::string_view text, bool code,
                                                   const ExpansionReading* reading) {
    std::vector<SimpleCommand> commands(1);
    ShellWord word;
    bool inWord = false;
    // The word holds a variable set in a way not followed, beside other text.
    bool holdsUnresolved = false;
    char quote = 0;
    auto endWord = [&] {
        const bool unreadable = holdsUnresolved && word.size() > 1;
        if (inWord)
            commands.back().push_back(std::move(word));
        word.clear();
        inWord = false;
        holdsUnresolved = false;
        return !unreadable;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word.push_back({c, true});
        } else if (c == '`' || (c == '$' && startsExpansion(text, at, code))) {
            if (!reading)
                return std::nullopt;
            auto expansion = expansionAt(text, at, quote == '"');
            if (!expansion)
                return std::nullopt;
            inWord = true;
            at = expansion->end;
            switch (expansion->kind) {
            case Expansion::Kind::variable:
                if (auto value = reading->values.find(expansion->text); value != reading->values.end()) {
                    for (ShellChar part : value->second) {
                        part.quoted = part.quoted || quote == '"';
                        word.push_back(part);
                    }
                    continue;
                }
                holdsUnresolved = holdsUnresolved || reading->unresolved.contains(expansion->text);
                word.push_back(unknownChar);
                continue;
            case Expansion::Kind::parameter:
                holdsUnresolved = holdsUnresolved ||
                                  reading->unresolved.contains(parameterName(expansion->text)) ||
                                  reading->values.contains(parameterName(expansion->text));
                reading->substitutions.push_back(expansion->text);
                word.push_back(unknownChar);
                continue;
            case Expansion::Kind::substitution:
                reading->substitutions.push_back(expansion->text);
                word.push_back(unknownChar);
                continue;
            case Expansion::Kind::text:
                for (char decoded : expansion->text)
                    word.push_back({decoded, true});
                continue;
            case Expansion::Kind::unknown:
                word.push_back(unknownChar);
                continue;
            }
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
            if (!endWord())
                return std::nullopt;
            if (endsCommand(c) && !commands.back().empty())
                commands.emplace_back();
        } else {
            word.push_back({c, false});
            inWord = true;
        }
    }
    if (!endWord())
        return std::nullopt;
    return commands;
}

// How many times each name stands in the texts other than where a "$" reads it: where the line may set
// it.
std::map<std::string, int> nameMentions(std::string_view text) {
    std::map<std::string, int> mentions;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!startsVariableName(text[at]) || (at > 0 && continuesVariableName(text[at - 1])))
            continue;
        std::size_t end = at;
        while (end < text.size() && continuesVariableName(text[end]))
            ++end;
        const bool read =
            (at > 0 && text[at - 1] == '$') || (at > 1 && text[at - 1] == '{' && text[at - 2] == '$');
        if (!read)
            ++mentions[std::string(text.substr(at, end - at))];
        at = end;
    }
    return mentions;
}

// The values a line gives its variables by plain assignments ("f=x", also after export, local…) and as a
// loop's variable, and how many places set each.
struct LineSettings {
    std::map<std::string, std::vector<ShellWord>> values;
    std::map<std::string, int> setters;
};

// The name a word assigns ("name=value"), and its value.
std::optional<std::pair<std::string, ShellWord>> assignedValue(const ShellWord& word) {
    std::size_t end = 0;
    while (end < word.size() && !word[end].quoted && !word[end].unknown && continuesVariableName(word[end].c))
        ++end;
    if (end == 0 || end >= word.size() || word[end].quoted || word[end].c != '=' ||
        !startsVariableName(word.front().c))
        return std::nullopt;
    return std::pair{literalOf(ShellWord(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(end))),
                     ShellWord(word.begin() + static_cast<std::ptrdiff_t>(end) + 1, word.end())};
}

// Builtins whose operands may be assignments.
constexpr std::array<std::string_view, 5> declarers{"export", "local", "declare", "typeset", "readonly"};

LineSettings settingsOf(const std::vector<SimpleCommand>& commands, const std::filesystem::path& userHome) {
    LineSettings settings;
    for (const SimpleCommand& command : commands) {
        if (command.size() >= 2 && literalOf(command[0]) == "for") {
            const std::string name = literalOf(command[1]);
            ++settings.setters[name];
            const bool listed = command.size() >= 3 && literalOf(command[2]) == "in";
            for (std::size_t at = 3; listed && at < command.size(); ++at)
                settings.values[name].push_back(
                    withTildeExpanded(command[at], "/", userHome).value_or(ShellWord{unknownChar}));
            continue;
        }
        std::size_t at = 0;
        if (!command.empty() && std::ranges::find(declarers, literalOf(command[0])) != declarers.end()) {
            at = 1;
            while (at < command.size() && literalOf(command[at]).starts_with('-'))
                ++at;
        }
        for (; at < command.size(); ++at) {
            auto assignment = assignedValue(command[at]);
            if (!assignment)
                break;
            // The shell expands a "~" that starts an assignment's value when it assigns it.
            auto value = withTildeExpanded(assignment->second, "/", userHome);
            ++settings.setters[assignment->first];
            settings.values[assignment->first].push_back(value.value_or(ShellWord{unknownChar}));
        }
    }
    return settings;
}

// The most values a variable may take before it counts as unknown.
constexpr std::size_t maximumValues = 16;

// The one word standing for every value: the value, or a brace group of them; none when a value could
// break the group.
std::optional<ShellWord> valueWord(const std::vector<ShellWord>& values) {
    if (values.size() == 1)
        return values.front();
    if (values.empty() || values.size() > maximumValues)
        return std::nullopt;
    ShellWord group{{'{', false}};
    for (const ShellWord& value : values) {
        if (hasUnquoted(value, "{},"))
            return std::nullopt;
        if (group.size() > 1)
            group.push_back({',', false});
        group.insert(group.end(), value.begin(), value.end());
    }
    group.push_back({'}', false});
    return group;
}

// The XDG base folders' variables, which the shell's environment may set.
constexpr std::array<const char*, 5> baseFolderVariables{"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                         "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

// Passes over a line that pass a variable's value on to those set from it.
constexpr int maximumSettingPasses = 4;

} // namespace

std::optional<std::vector<SimpleCommand>> shellCommands(std::string_view text, bool code) {
    return scanLine(text, code, nullptr);
}

std::optional<ShellLine> readShellLine(std::string_view text, bool code, const fs::path& userHome,
                                       std::string_view enclosing) {
    const std::map<std::string, int> mentions = nameMentions(enclosing.empty() ? text : enclosing);
    auto mentioned = [&](const std::string& name) {
        auto found = mentions.find(name);
        return found == mentions.end() ? 0 : found->second;
    };
    KnownValues environment;
    if (!mentioned("HOME"))
        environment["HOME"] = quotedWord(userHome.string());
    for (const char* name : baseFolderVariables) {
        if (!mentioned(name))
            environment[name] = quotedWord(environmentValue(name).value_or(""));
    }
    KnownValues values = environment;
    std::set<std::string> unresolved;
    for (const auto& [name, count] : mentions)
        unresolved.insert(name);
    for (const auto& [name, value] : environment)
        unresolved.erase(name);
    ShellLine line;
    for (int pass = 0; pass < maximumSettingPasses; ++pass) {
        line.substitutions.clear();
        const std::set<std::string> none;
        const ExpansionReading reading{values, none, line.substitutions};
        auto commands = scanLine(text, code, &reading);
        if (!commands)
            return std::nullopt;
        KnownValues next = environment;
        const LineSettings settings = settingsOf(*commands, userHome);
        for (const auto& [name, count] : settings.setters) {
            if (environment.contains(name) || count != mentioned(name))
                continue;
            auto found = settings.values.find(name);
            if (auto word = found == settings.values.end() ? std::nullopt : valueWord(found->second))
                next[name] = *word;
        }
        if (next == values)
            break;
        values = std::move(next);
    }
    for (const auto& [name, value] : values)
        unresolved.erase(name);
    line.substitutions.clear();
    const ExpansionReading reading{values, unresolved, line.substitutions};
    auto commands = scanLine(text, code, &reading);
    if (!commands)
        return std::nullopt;
    line.commands = std::move(*commands);
    return line;
}

bool ShellLine::known() const {
    return substitutions.empty() && std::ranges::none_of(commands, [](const SimpleCommand& command) {
               return std::ranges::any_of(command, hasUnknown);
           });
}

bool hasUnknown(const ShellWord& word) {
    return std::ranges::any_of(word, &ShellChar::unknown);
}

ShellWord knownPrefix(const ShellWord& word) {
    return ShellWord(word.begin(), std::ranges::find_if(word, &ShellChar::unknown));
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

namespace {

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

} // namespace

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

std::string patternOf(const ShellWord& word) {
    std::string pattern;
    for (const ShellChar& part : word) {
        if (part.quoted && std::string_view("*?[]\\").find(part.c) != std::string_view::npos)
            pattern += '\\';
        pattern += part.c;
    }
    return pattern;
}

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

std::string programName(const ShellWord& word) {
    return fs::path(literalOf(word)).filename().string();
}

bool mayBeCode(const ShellWord& word) {
    return std::ranges::any_of(word, [](const ShellChar& part) {
        return part.quoted && std::string_view(" \t\n;|&()<>`$").find(part.c) != std::string_view::npos;
    });
}

} // namespace kestrune
