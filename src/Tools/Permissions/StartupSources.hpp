#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// What a shell start-up file runs from elsewhere, as its text says: each file it `source`s or `.`s, and
// each program whose output it runs or takes (`eval "$(prog …)"`, any `$(…)` or back quote) or that it
// starts by a path. Read without running anything: quotes and escapes removed, "~" and the variables
// the text itself set (and those it was given) expanded; a word holding anything else (another
// variable, a command's output, a parameter) names nothing that can be told, and is left out. Code in
// an `eval` is read as well when its words can be told. Bytes of any kind are read without failing.
class StartupScanner {
  public:
    StartupScanner(std::filesystem::path userHome, std::map<std::string, std::string> variables);

    // Reads one file's text; what it names and the variables it sets add to what was read before.
    void scan(std::string_view text);

    // As the words say: "~" expanded, but relative paths and bare program names left as written.
    const std::vector<std::string>& sourced() const { return sourced_; }
    // What a command that cannot be read before it runs may run from: a `source`, `.` or `eval` of a word
    // that cannot be told (a loop's "$f", a variable, a command's output), or code given to
    // PROMPT_COMMAND, names the places its own words and the lists of the `for` loops read so far name:
    // a folder, a file, or a pattern ("/h/shell.d/*.sh") where its folder is the home or above it.
    const std::vector<std::string>& unread() const { return unread_; }
    const std::vector<std::string>& programs() const { return programs_; }
    const std::map<std::string, std::string>& variables() const { return variables_; }

  private:
    struct Word {
        std::string text;
        // False when the word holds what cannot be told without running the shell.
        bool known = true;
        // Whether anything was written for it, so that "" is a word too.
        bool started = false;
    };
    using Command = std::vector<Word>;

    void scanText(std::string_view text, bool substituted, int depth);
    // Reads the commands of `text` one by one, handing each to `judged` as soon as it ends.
    void readCommands(std::string_view text, int depth, const std::function<void(Command)>& judged);
    // Reads an expansion starting at text[at] ("$…" or a back quote) into `word`; returns the index
    // after it.
    std::size_t expand(std::string_view text, std::size_t at, Word& word, int depth);
    void judge(Command command, bool substituted, int depth);
    void note(std::vector<std::string>& list, std::string text);
    // Notes the places `words` name in `unread_`, with those of the loops read so far.
    void noteUnread(const std::vector<Word>& words);

    std::filesystem::path userHome_;
    std::map<std::string, std::string> variables_;
    std::vector<std::string> sourced_;
    std::vector<std::string> programs_;
    std::vector<std::string> unread_;
    // The absolute words of the `for` loops' lists read so far.
    std::vector<std::string> loopWords_;
};

// Whether `folder` is the home or a folder above it: one that holds everything, never a place of its own.
bool isHomeOrAbove(const std::filesystem::path& folder, const std::filesystem::path& userHome);

// What the user's shell start-up files were read to say: see startupSourcedPaths.
struct StartupReading {
    std::vector<std::filesystem::path> sourced;
    // Places the start-up files may run from that cannot be read (StartupScanner::unread), absolute,
    // a pattern's parts from its first wildcard on as written.
    std::vector<std::string> unread;
    // The absolute folders of the PATH the start-up files and this process's environment give.
    std::vector<std::filesystem::path> searchPath;
    // The variables as the start-up files leave them.
    std::map<std::string, std::string> variables;
};

StartupReading readStartupFiles(const std::filesystem::path& userHome);

// The files and programs the user's own shell start-up files (~/.bashrc, ~/.profile, ~/.zshrc and their
// kin, under $ZDOTDIR too) and what they source in turn run at the next login or shell, absolute and
// normal, read with StartupScanner: a few levels of sourcing deep, a bounded number of files, each read
// up to a bounded size. A program named without a path stands for that name in every folder of the
// search path beneath the home (where one may yet be put) and wherever else it is now.
std::vector<std::filesystem::path> startupSourcedPaths(const std::filesystem::path& userHome);

} // namespace kestrune
