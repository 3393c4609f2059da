/*
 * Reads shell start-up files as text, running nothing, and lists the files, programs and places
 * they may run from. readStartupFiles hands the files to one StartupScanner: readCommands cuts
 * text into words and commands, expand fills in variables and reads substitutions, and judge turns
 * each finished command into a variable, a sourced file, a program or an unread place. Code found
 * inside code goes back through scanText one level deeper. The scanner's variables and lists last
 * from file to file, so the order of reading decides what a later "$NAME" expands to.
 */
#include "Tools/Permissions/StartupSources.hpp"

#include "Support/Files.hpp"
#include "Support/OneOf.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <utility>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// The start-up files of the shells a user logs in with, beneath the home (or $ZDOTDIR for zsh's).
constexpr std::array<std::string_view, 11> homeStartupFiles{
    ".profile", ".bash_profile", ".bash_login", ".bashrc",   ".bash_aliases", ".kshrc",
    ".mkshrc",  ".shrc",         ".zshenv",     ".zprofile", ".zshrc",
};
constexpr std::array<std::string_view, 4> zshStartupFiles{".zshenv", ".zprofile", ".zshrc", ".zlogin"};

// Words before a command's own that leave it the command it is.
constexpr std::array<std::string_view, 15> leadingWords{"if",    "then",    "else",    "elif", "do",
                                                        "while", "until",   "!",       "{",    "}",
                                                        "time",  "command", "builtin", "exec", "nohup"};
// Unlike the leading words these are not skipped: judge tries each word after them as an
// assignment, so an option such as "-x" sets nothing.
constexpr std::array<std::string_view, 5> declarations{"export", "declare", "typeset", "local", "readonly"};

// Code inside code read at most; deeper, nothing more is taken from it.
constexpr int maximumDepth = 8;
// Names kept of one run of reading, so that no text makes the lists grow without end.
constexpr std::size_t maximumNames = 256;
// Sourcing followed this many files deep, this many files in all, each read this far.
constexpr int maximumSourcingDepth = 4;
// Each distinct path taken from the queue counts, whether or not there is a file at it.
constexpr std::size_t maximumFiles = 64;
constexpr std::size_t maximumFileBytes = 256 * 1024;

// Plain ASCII ranges, so neither the locale nor a byte above 127 changes the answer.
bool isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// The length of a variable name at the start of `text`; 0 when none.
std::size_t nameLength(std::string_view text) {
    if (text.empty() || !isNameStart(text.front()))
        return 0;
    std::size_t length = 1;
    while (length < text.size() && isNameChar(text[length]))
        ++length;
    return length;
}

// The index of the ")" that closes a "(" just before `at`, skipping quotes and nested parentheses; the
// end of the text when none does.
std::size_t closingParenthesis(std::string_view text, std::size_t at) {
    // Starts at one for the parenthesis already passed: for "a(b)c)" from 0, the count goes 2, 1,
    // 0 and the result is 5.
    int open = 1;
    char quote = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quote) {
            // A backslash escapes only within double quotes; within single quotes it is an
            // ordinary character, and the next single quote closes.
            if (c == '\\' && quote == '"')
                ++at;
            else if (c == quote)
                quote = 0;
        } else if (c == '\\') {
            ++at;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++open;
        } else if (c == ')' && --open == 0) {
            return at;
        }
    }
    // Not `at`, which an escape at the very end can carry past the size.
    return text.size();
}

// The assignment a word makes ("NAME=value"), if it is one.
std::optional<std::pair<std::string, std::string>> assignmentOf(const std::string& text) {
    const std::size_t length = nameLength(text);
    // "A=" passes, with an empty value; "A" alone and "A+=x" do not.
    if (length == 0 || length >= text.size() || text[length] != '=')
        return std::nullopt;
    return std::pair{text.substr(0, length), text.substr(length + 1)};
}

std::string readStart(const fs::path& file) {
    std::error_code error;
    // A missing file or a folder reads as empty text, and a named pipe is never opened, which
    // could block.
    if (!fs::is_regular_file(file, error))
        return {};
    std::ifstream stream(file, std::ios::binary);
    std::string text(maximumFileBytes, '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read early, so the count read, not the stream's
    // state, gives the length.
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(stream.gcount(), 0)));
    return text;
}

fs::path fromHome(const fs::path& userHome, const std::string& text) {
    const fs::path path(text);
    return (path.is_absolute() ? path : userHome / path).lexically_normal();
}

bool liesBeneath(const fs::path& path, const fs::path& folder) {
    // Compares the path's parts only, without following links; `folder` itself gives "." and so
    // counts as beneath.
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

bool isHomeOrAbove(const fs::path& folder, const fs::path& userHome) {
    // The way from `folder` to the home: for home "/home/u", "/home" gives "u" and the home itself
    // ".", both true, while "/home/u/x" gives ".." and is false.
    const fs::path relative = userHome.lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

StartupScanner::StartupScanner(fs::path userHome, std::map<std::string, std::string> variables)
    : userHome_(std::move(userHome)), variables_(std::move(variables)) {
    // Set last, so it wins over a HOME among the given variables. "~" goes by userHome_ instead,
    // which stays put when the text sets HOME anew.
    variables_["HOME"] = userHome_.string();
}

void StartupScanner::scan(std::string_view text) {
    scanText(text, false, 0);
}

void StartupScanner::note(std::vector<std::string>& list, std::string text) {
    // The limit is shared by the three lists; once it is reached, new names are dropped. New
    // entries go at the end, which readStartupFiles relies on to tell what one file added.
    if (!text.empty() && sourced_.size() + programs_.size() + unread_.size() < maximumNames &&
        std::ranges::find(list, text) == list.end())
        list.push_back(std::move(text));
}

namespace {

// Where an unread command may run from, for a word naming `text`: the folder a pattern lies in (the
// pattern itself when that is the home or above it), a folder, or a file. None for a relative word.
std::optional<std::string> unreadPlace(const std::string& text, const fs::path& userHome) {
    if (!text.starts_with('/'))
        return std::nullopt;
    const auto homeOrAbove = [&](const fs::path& folder) { return isHomeOrAbove(folder, userHome); };
    const std::size_t wild = text.find_first_of("*?[");
    if (wild == std::string::npos) {
        const fs::path named = fs::path(text).lexically_normal();
        if (homeOrAbove(named))
            return std::nullopt;
        return named.string();
    }
    const std::size_t slash = text.rfind('/', wild);
    const fs::path folder = fs::path(slash == 0 ? "/" : text.substr(0, slash)).lexically_normal();
    return homeOrAbove(folder) ? text : folder.string();
}

} // namespace

void StartupScanner::noteUnread(const std::vector<Word>& words) {
    std::vector<std::string> named = loopWords_;
    for (const Word& word : words)
        if (word.known)
            named.push_back(word.text);
    for (const std::string& text : named)
        if (auto place = unreadPlace(text, userHome_))
            note(unread_, std::move(*place));
}

void StartupScanner::scanText(std::string_view text, bool substituted, int depth) {
    if (depth > maximumDepth)
        return;
    readCommands(text, depth, [&](Command command) { judge(std::move(command), substituted, depth); });
}

std::size_t StartupScanner::expand(std::string_view text, std::size_t at, Word& word, int depth) {
    word.started = true;
    if (text[at] == '`') {
        std::string inner;
        std::size_t end = at + 1;
        // Dropping the backslashes turns an escaped inner back quote into a plain one, which the
        // next level reads as a substitution of its own.
        for (; end < text.size() && text[end] != '`'; ++end) {
            if (text[end] == '\\' && end + 1 < text.size())
                ++end;
            inner += text[end];
        }
        word.known = false;
        scanText(inner, true, depth + 1);
        return std::min(end + 1, text.size());
    }
    // text[at] is "$".
    const bool known = word.known;
    const std::string_view rest = text.substr(at + 1);
    // Unknown until a recorded variable supplies the text, and then only back to what it was, so
    // that an unknown part earlier in the word is not forgotten.
    word.known = false;
    // "$'…'", whose backslashes escape its quote too; "$"…"" is read as the quotes that follow.
    if (rest.starts_with('\'')) {
        // The text is passed over, not decoded, so the word stays unknown. A final backslash can
        // step past the end, hence the clamp on return.
        std::size_t end = at + 2;
        while (end < text.size() && text[end] != '\'')
            end += text[end] == '\\' ? 2 : 1;
        return std::min(end + 1, text.size());
    }
    if (rest.starts_with('"'))
        return at + 1;
    // Arithmetic: what it substitutes inside runs too.
    if (rest.starts_with("((")) {
        // For "$((1+2))x" at 0, `inner` is 6, `close` is 7, the text read is "1+2" and the result
        // is 8. It is read as not substituted, since a bare word in arithmetic is no program's
        // name.
        const std::size_t inner = closingParenthesis(text, at + 3);
        const std::size_t close = closingParenthesis(text, std::min(inner + 1, text.size()));
        scanText(text.substr(at + 3, std::min(inner, text.size()) - (at + 3)), false, depth + 1);
        return std::min(close + 1, text.size());
    }
    if (rest.starts_with('(')) {
        const std::size_t close = closingParenthesis(text, at + 2);
        // Read as substituted, so that judge notes even a bare program name in it.
        scanText(text.substr(at + 2, close - (at + 2)), true, depth + 1);
        return std::min(close + 1, text.size());
    }
    if (rest.starts_with('{')) {
        const std::size_t close = rest.find('}');
        const std::string_view inside = rest.substr(1, close == std::string_view::npos ? 0 : close - 1);
        const std::size_t length = nameLength(inside);
        auto value = variables_.find(std::string(inside.substr(0, length)));
        // Only a plain "${NAME}" is filled in; with more inside, as in "${A:-x}", the word stays
        // unknown.
        if (length > 0 && length == inside.size() && value != variables_.end()) {
            word.text += value->second;
            word.known = known;
        }
        // `close` counts from the character after "$": for "${A}b" at 0 it is 2, and the result is
        // 4, the index of "b".
        return close == std::string_view::npos ? text.size() : at + 2 + close;
    }
    const std::size_t length = nameLength(rest);
    auto value = variables_.find(std::string(rest.substr(0, length)));
    if (length > 0 && value != variables_.end()) {
        word.text += value->second;
        word.known = known;
    }
    // Without a name, as in "$1", one character is passed over; a "$" that ends the text stands
    // alone.
    return at + 1 + std::max<std::size_t>(length, rest.empty() ? 0 : 1);
}

void StartupScanner::readCommands(std::string_view text, int depth,
                                  const std::function<void(Command)>& judged) {
    Command command;
    Word word;
    auto endWord = [&] {
        // Testing `started`, not the text, keeps an empty "" in its place among the arguments.
        if (word.started)
            command.push_back(std::move(word));
        word = Word{};
    };
    // Each command is judged before the next is read, so that what it sets is known to the next.
    auto endCommand = [&] {
        endWord();
        if (!command.empty())
            judged(std::exchange(command, {}));
    };
    // "~" expands at a word's start and after the "=" or ":" of an assignment.
    auto tildeExpands = [&](std::size_t at) {
        // So "A=~/b" and "PATH=/x:~/bin" expand, while "a:~/b" does not. At the end of the text a
        // blank stands in for the next character, so a final "~" expands too.
        if (word.started && !(word.known && (word.text.ends_with('=') || word.text.ends_with(':')) &&
                              assignmentOf(word.text + "x")))
            return false;
        const char next = at + 1 < text.size() ? text[at + 1] : ' ';
        return next == '/' || next == ' ' || next == '\t' || next == '\n' || next == ';' || next == ':' ||
               next == '"';
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // A redirection sign only ends the word, so its target becomes one more word of the same
        // command.
        if (c == ' ' || c == '\t' || c == '\r' || c == '<' || c == '>') {
            endWord();
            ++at;
        } else if (c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')') {
            // Pipelines, subshells and function bodies fall apart into plain commands here; the
            // empty ones that "&&" or "()" leave are dropped by endCommand.
            endCommand();
            ++at;
        } else if (c == '#' && !word.started) {
            // Stops at the newline, which must still end the command on the next round.
            while (at < text.size() && text[at] != '\n')
                ++at;
        } else if (c == '\\') {
            // A backslash before a newline joins the lines and adds nothing, nor does it start a
            // word.
            if (at + 1 < text.size() && text[at + 1] != '\n') {
                word.text += text[at + 1];
                word.started = true;
            }
            at += 2;
        } else if (c == '\'') {
            const std::size_t close = text.find('\'', at + 1);
            const std::size_t end = close == std::string_view::npos ? text.size() : close;
            word.text += text.substr(at + 1, end - at - 1);
            word.started = true;
            at = end + 1;
        } else if (c == '"') {
            word.started = true;
            ++at;
            while (at < text.size() && text[at] != '"') {
                // Only before these five characters does a backslash escape within double quotes;
                // elsewhere, as in "\d", it stays in the text.
                if (text[at] == '\\' && at + 1 < text.size() &&
                    std::string_view("\"\\$`\n").find(text[at + 1]) != std::string_view::npos) {
                    if (text[at + 1] != '\n')
                        word.text += text[at + 1];
                    at += 2;
                } else if (text[at] == '$' || text[at] == '`') {
                    // Returns past the whole expansion, so the quotes inside "$(cat "a")" do not
                    // end the outer string.
                    at = expand(text, at, word, depth);
                } else {
                    word.text += text[at++];
                }
            }
            ++at;
        } else if (c == '$' || c == '`') {
            at = expand(text, at, word, depth);
        } else if (c == '~' && tildeExpands(at)) {
            word.text += userHome_.string();
            word.started = true;
            ++at;
        } else if (c == '~' && !word.started) {
            // Another user's home, or a folder of the shell's own ("~+", "~-", "~2").
            word.known = false;
            word.started = true;
            ++at;
        } else {
            // Glob characters stay as written; unreadPlace looks for them later.
            word.text += c;
            word.started = true;
            ++at;
        }
    }
    endCommand();
}

// Leading words come off first, then assignments, and the word after them decides the rest.
// `substituted` says that the command's output is taken, which makes a bare program name count.
void StartupScanner::judge(Command command, bool substituted, int depth) {
    auto first = command.begin();
    while (first != command.end() && first->known && isOneOf(leadingWords, first->text))
        ++first;
    // Assignments before a command, or a declaration's, set what later words expand to.
    auto assign = [&](const Word& word) {
        auto assignment = word.known ? assignmentOf(word.text) : std::nullopt;
        if (!assignment) {
            const std::size_t length = nameLength(word.text);
            // The new value cannot be told, so the old one must go: after `A=/x; A=$(pwd)`, a
            // later "$A" would otherwise still read as "/x".
            if (length > 0 && length < word.text.size() && word.text[length] == '=')
                variables_.erase(word.text.substr(0, length));
            return length > 0 && length < word.text.size() && word.text[length] == '=';
        }
        variables_[assignment->first] = assignment->second;
        // Code run before every prompt.
        if (assignment->first == "PROMPT_COMMAND")
            scanText(assignment->second, substituted, depth + 1);
        return true;
    };
    while (first != command.end() && assign(*first))
        ++first;
    if (first == command.end() || !first->known)
        return;
    const std::string& name = first->text;
    const std::vector<Word> arguments(first + 1, command.end());
    if (name == "for") {
        auto list =
            std::ranges::find_if(arguments, [](const Word& word) { return word.known && word.text == "in"; });
        // Begins at "in" itself, which the test for "/" passes over. The loop's head ends before
        // "do", so its words are stored by the time the body is judged.
        for (; list != arguments.end(); ++list)
            if (list->known && list->text.starts_with('/') && loopWords_.size() < maximumNames)
                loopWords_.push_back(list->text);
    } else if (isOneOf(declarations, name)) {
        std::for_each(first + 1, command.end(), assign);
    } else if (name == "source" || name == ".") {
        // Only the first argument names the file; the others are parameters for it.
        if (!arguments.empty() && arguments.front().known)
            note(sourced_, arguments.front().text);
        else if (!arguments.empty())
            noteUnread(arguments);
    } else if (name == "eval") {
        // The words are joined with blanks and read again as code, as the shell does. In `eval
        // "$(prog init)"` the word is unknown, but expand has noted "prog" already, before the
        // eval is judged.
        std::string code;
        for (const Word& word : arguments) {
            if (!word.known) {
                noteUnread(arguments);
                return;
            }
            code += word.text + " ";
        }
        scanText(code, substituted, depth + 1);
    } else if (!name.starts_with('-') && (substituted || name.find('/') != std::string::npos)) {
        note(programs_, name);
    }
}

StartupReading readStartupFiles(const fs::path& userHome) {
    std::map<std::string, std::string> given;
    for (const char* name :
         {"PATH", "ZDOTDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        if (auto value = environmentValue(name))
            given[name] = *value;
    }
    StartupScanner scanner(userHome, given);
    std::deque<std::pair<fs::path, int>> queue;
    for (std::string_view file : homeStartupFiles)
        queue.emplace_back(userHome / file, 0);
    if (auto zdotdir = given.find("ZDOTDIR");
        zdotdir != given.end() && fs::path(zdotdir->second).is_absolute()) {
        for (std::string_view file : zshStartupFiles)
            queue.emplace_back(fs::path(zdotdir->second) / file, 0);
    }
    std::set<fs::path> read;
    std::vector<fs::path> found;
    while (!queue.empty() && read.size() < maximumFiles) {
        // A copy, since pop_front destroys the entry.
        const auto [file, depth] = queue.front();
        queue.pop_front();
        // Files that source each other are read once, so a cycle ends.
        if (!read.insert(file).second)
            continue;
        const std::size_t known = scanner.sourced().size();
        scanner.scan(readStart(file));
        for (std::size_t at = known; at < scanner.sourced().size(); ++at) {
            const fs::path sourced = fromHome(userHome, scanner.sourced()[at]);
            found.push_back(sourced);
            // The start-up files have depth 0, so files down to depth 4 are read; what those
            // source in turn is listed but not read.
            if (depth + 1 <= maximumSourcingDepth)
                queue.emplace_back(sourced, depth + 1);
        }
    }
    StartupReading reading;
    std::vector<std::string> searchPath;
    // The environment's own PATH counts as well, so there are folders to search even when a
    // start-up file sets PATH to something that cannot be told.
    for (const auto& variables : {scanner.variables(), given}) {
        if (auto path = variables.find("PATH"); path != variables.end()) {
            std::string_view rest = path->second;
            while (!rest.empty()) {
                // "/a::b:/c" gives "/a" and "/c"; the empty entry and the relative "b" are passed
                // over.
                const std::size_t colon = std::min(rest.find(':'), rest.size());
                if (colon > 0 && rest.front() == '/')
                    searchPath.emplace_back(rest.substr(0, colon));
                rest.remove_prefix(std::min(colon + 1, rest.size()));
            }
        }
    }
    for (const std::string& program : scanner.programs()) {
        if (program.find('/') != std::string::npos) {
            found.push_back(fromHome(userHome, program));
            continue;
        }
        for (const std::string& folder : searchPath) {
            const fs::path candidate = (fs::path(folder) / program).lexically_normal();
            std::error_code error;
            // Each folder is tried, without stopping at the first that holds the program. With the
            // error code, a folder that cannot be looked into counts as not holding it instead of
            // throwing.
            if (liesBeneath(candidate, userHome) || fs::exists(candidate, error))
                found.push_back(candidate);
        }
    }
    // Sourced files and programs share this list; sorting brings equal paths together, as unique
    // needs.
    std::ranges::sort(found);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    reading.sourced = std::move(found);
    reading.unread = scanner.unread();
    for (const std::string& folder : searchPath)
        reading.searchPath.push_back(fs::path(folder).lexically_normal());
    reading.variables = scanner.variables();
    return reading;
}

std::vector<fs::path> startupSourcedPaths(const fs::path& userHome) {
    // Nothing is kept between calls: each one reads the files again.
    return readStartupFiles(userHome).sourced;
}

} // namespace kestrune
