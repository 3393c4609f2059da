#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// A command line's words as the shell will read them, for the gate's judgements of what a command may
// reach.

// A character of a shell word after quote removal, and whether quoting made it literal. An `unknown`
// one stands for text only known when the command runs (a command's output, a variable of the user's
// own environment); its `c` is a NUL, which no path holds.
struct ShellChar {
    char c;
    bool quoted;
    bool unknown = false;

    bool operator==(const ShellChar&) const = default;
};
using ShellWord = std::vector<ShellChar>;
using SimpleCommand = std::vector<ShellWord>;

// The simple commands of a line, as words (redirections' targets among them); none when anything
// outside single quotes expands ("$", back quote), since its text can then be anything. A glob group
// inside a word or in an operand's place ("~/.ss(h)", zsh's "(#i)", bash's "@(…)") and zsh's "^", "#"
// and "~" within a word match like "*", which matches at least what they do; a group holding anything
// else can spell anything. `code`: the text is code a program was given, where a "$" and a digit is
// left as written (a shell's positional parameter comes from the words that follow, judged themselves;
// elsewhere it is a field or a group).
std::optional<std::vector<SimpleCommand>> shellCommands(std::string_view text, bool code);

// A command line as far as it can be read before it runs (readShellLine).
struct ShellLine {
    // The simple commands as shellCommands gives them, but with each expansion whose text is only known
    // when the line runs standing as one unknown character in its word.
    std::vector<SimpleCommand> commands;
    // The text of each command substitution ("$(…)", back quotes, arithmetic), a line of its own.
    std::vector<std::string> substitutions;

    // Whether nothing in it waits for the line to run.
    bool known() const;
};

// The line read as shellCommands reads it, with the expansions a reader can know put in: $HOME and
// ${HOME} as `userHome`, the XDG base folders' variables as this process's environment (which the
// shell's is) sets them, empty when unset, each unless the line itself names that variable otherwise;
// a variable the line sets only by plain assignments ("f=~/.ne") or as a loop's variable ("for f in
// a b"), as each value it may take (several as a brace group); "$'…'" decoded. Any other expansion is
// unknown. None when the line cannot be read even so: a substitution left open, a glob group
// shellCommands cannot read, or a variable the line sets some other way (read, let…) used inside a word
// with other text, where it could finish any name. `enclosing`, when given, is the whole command the
// line is part of (code given to a program in it, a substitution's body): a variable it names outside
// a "$" may be set there.
std::optional<ShellLine> readShellLine(std::string_view text, bool code,
                                       const std::filesystem::path& userHome,
                                       std::string_view enclosing = {});

bool hasUnknown(const ShellWord& word);
// The characters of `word` before its first unknown one.
ShellWord knownPrefix(const ShellWord& word);

// Every character of `text`, quoted.
ShellWord quotedWord(std::string_view text);
std::string literalOf(const ShellWord& word);
bool hasUnquoted(const ShellWord& word, std::string_view characters);

// The words a shell's brace expansion makes of `word`; none when they could be anything: a sequence
// ("{a..z}") or too many words.
std::optional<std::vector<ShellWord>> braceExpansions(const ShellWord& word);

// The glob pattern of a word: quoted glob characters and backslashes escaped.
std::string patternOf(const ShellWord& word);

// What the shell passes for `word` in `folder`, with a leading unquoted "~" expanded; none when that
// names one of the shell's own folders ("~-", "~N", a named directory).
std::optional<ShellWord> withTildeExpanded(const ShellWord& word, const std::filesystem::path& folder,
                                           const std::filesystem::path& userHome);

// The parts of a word the shell or its program may take as a path: the whole word, what follows each
// unquoted "=" or ":" (assignments, "--file=x", path lists), and in an option what follows it from its
// first "/", "~" or ".".
std::vector<ShellWord> pathCandidates(const ShellWord& word);

// Whether a word may be code some program runs (sh -c, python -c, watch, ssh, a find -exec sh…): quoting
// kept a blank or something a shell reads as syntax in it.
bool mayBeCode(const ShellWord& word);

// The last part of the word taken as a path: the program's name.
std::string programName(const ShellWord& word);

} // namespace kestrune
