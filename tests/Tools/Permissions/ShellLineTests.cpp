#include "Tools/Permissions/CallReading.hpp"
#include "Tools/Permissions/ShellWords.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

const fs::path home = "/home/dev";

// The words of every command, unknown parts shown as "?", commands split by " ; ".
std::string shown(const ShellLine& line) {
    std::string text;
    for (const SimpleCommand& command : line.commands) {
        if (command.empty())
            continue;
        if (!text.empty())
            text += " ; ";
        for (std::size_t at = 0; at < command.size(); ++at) {
            if (at > 0)
                text += ' ';
            for (const ShellChar& part : command[at])
                text += part.unknown ? '?' : part.c;
        }
    }
    return text;
}

// What a line reads as before it runs: its words with the values a reader knows put in, what stays
// unknown, and the substitutions judged as lines of their own.
TEST(ShellLine, ALineIsReadWithTheValuesKnownBeforeItRuns) {
    testkit::ScopedEnv config("XDG_CONFIG_HOME", "/home/dev/cfg");
    testkit::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    struct Row {
        std::string text;
        std::optional<std::string> words;
        bool known;
        std::vector<std::string> substitutions;
    };
    const Row rows[] = {
        {R"(echo "$HOME")", "echo /home/dev", true, {}},
        {"cat ${HOME}/.netrc", "cat /home/dev/.netrc", true, {}},
        {"ls $XDG_CONFIG_HOME/autostart", "ls /home/dev/cfg/autostart", true, {}},
        {"ls $XDG_DATA_HOME/x", "ls /x", true, {}},
        {"f=~/.ne; cat ${f}trc", "f=~/.ne ; cat /home/dev/.netrc", true, {}},
        {"a=~/.ss; b=${a}h; cat $b/id_rsa",
         "a=~/.ss ; b=/home/dev/.ssh ; cat /home/dev/.ssh/id_rsa",
         true,
         {}},
        {R"(for f in src/acme/*.py; do wc -l "$f"; done)",
         "for f in src/acme/*.py ; do wc -l src/acme/*.py ; done",
         true,
         {}},
        {"for d in a b; do ls $d/x; done", "for d in a b ; do ls {a,b}/x ; done", true, {}},
        {R"(for d in ~/.ss; do cat "$d"h/id_rsa; done)",
         "for d in ~/.ss ; do cat /home/dev/.ssh/id_rsa ; done",
         true,
         {}},
        {"HOME=/tmp; cat $HOME/x", "HOME=/tmp ; cat /tmp/x", true, {}},
        {R"(echo $'\x7e/.bash\162c')", "echo ~/.bashrc", true, {}},
        {R"x(echo "Python is $(python3 --version)")x", "echo Python is ?", false, {"python3 --version"}},
        {R"x(echo "$(date +%Y)")x", "echo ?", false, {"date +%Y"}},
        {"make -j$(nproc) --version", "make -j? --version", false, {"nproc"}},
        {"kill $(pgrep -f myserver)", "kill ?", false, {"pgrep -f myserver"}},
        {"cd $(git rev-parse --show-toplevel) && make",
         "cd ? ; make",
         false,
         {"git rev-parse --show-toplevel"}},
        {"echo `whoami` $((1 + 2))", "echo ? ?", false, {"whoami", "(1 + 2)"}},
        {"echo ${x:-$(cat ~/.netrc)} $USER $1", "echo ? ? ?", false, {"x:-$(cat ~/.netrc)"}},
        {"echo $'\\u00e9'", "echo ?", false, {}},
        // A variable set in a way not followed, inside a word with other text, could finish any name.
        {"read f; cat ~/.ne$f", std::nullopt, false, {}},
        {R"(for f in *; do mv "$f" "${f%.py}.txt"; done)", std::nullopt, false, {}},
        {"echo $(date", std::nullopt, false, {}},
        {"echo `date", std::nullopt, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto line = readShellLine(row.text, false, home);
        ASSERT_EQ(line.has_value(), row.words.has_value());
        if (!line)
            continue;
        EXPECT_EQ(shown(*line), *row.words);
        EXPECT_EQ(line->known(), row.known);
        EXPECT_EQ(line->substitutions, row.substitutions);
        // The strict reading still reads a line only when nothing in it expands.
        EXPECT_EQ(shellCommands(row.text, false).has_value(),
                  row.text.find_first_of("$`") == std::string::npos);
    }
}

// Only redirections that write nothing are taken out of a command that otherwise only reads.
TEST(ShellLine, OnlyRedirectionsThatWriteNothingAreTakenOut) {
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"ls -la ~/.npm 2>&1 | head -3", "ls -la ~/.npm 2  | head -3"},
        {"grep -r x . >/dev/null 2>&1", "grep -r x .   2 "},
        {"cat a &> /dev/null; echo $? >&2", "cat a   ; echo $?  "},
        {"echo '>' \">\" \\>", "echo '>' \">\" \\>"},
        {"echo x > out.txt", std::nullopt},
        {"echo x >> ~/.bashrc", std::nullopt},
        {"echo x >& out.txt", std::nullopt},
        {"echo x > /dev/nullx", std::nullopt},
        {"cat <(ls ~)", std::nullopt},
        {"cat <<EOF", std::nullopt},
        {"cat <> f", std::nullopt},
    };
    for (const auto& [command, plain] : rows)
        EXPECT_EQ(withoutHarmlessRedirections(command), plain) << command;
}

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x\n";
}

// A read of library code belongs to the package around it: the nearest folder with a manifest or a
// virtual environment's root, else a tool-chain's own entry of the home; never the home or its shared
// folders.
TEST(ShellLine, ALibrarysFileBelongsToItsPackagesRoot) {
    testkit::TempDir dir;
    const fs::path h = dir / "home";
    const fs::path venv = h / ".cache/pypoetry/virtualenvs/acme-x1-py3.11";
    touch(venv / "pyvenv.cfg");
    touch(venv / "lib/python3.11/site-packages/requests/api.py");
    touch(h / ".nvm/versions/node/v20.1.0/lib/node_modules/typescript/package.json");
    touch(h / ".nvm/versions/node/v20.1.0/lib/node_modules/typescript/lib/tsc.js");
    touch(h / ".pyenv/versions/3.11.4/lib/python3.11/json/decoder.py");
    touch(h / ".gem/ruby/3.2.0/gems/rake-13.0.6/rake.gemspec");
    touch(h / ".config/package.json");
    touch(h / ".config/app/settings.json");
    touch(h / ".mozilla/firefox/p/prefs.js");
    const std::pair<fs::path, std::optional<fs::path>> rows[] = {
        {venv / "lib/python3.11/site-packages/requests", venv},
        {h / ".nvm/versions/node/v20.1.0/lib/node_modules/typescript/lib",
         h / ".nvm/versions/node/v20.1.0/lib/node_modules/typescript"},
        {h / ".pyenv/versions/3.11.4/lib/python3.11/json", h / ".pyenv"},
        {h / ".gem/ruby/3.2.0/gems/rake-13.0.6", h / ".gem/ruby/3.2.0/gems/rake-13.0.6"},
        {h / ".config/app", std::nullopt},
        {h / ".mozilla/firefox/p", std::nullopt},
        {h, std::nullopt},
    };
    for (const auto& [folder, root] : rows)
        EXPECT_EQ(dependencyRoot(folder, h), root) << folder;
}

} // namespace
} // namespace kestrune
