#include "Tools/Permissions/ShellWords.hpp"

#include "Tools/WorkspacePaths.hpp"

#include <algorithm>
#include <cctype>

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
