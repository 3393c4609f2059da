/*
 * Turns a tool call's name and JSON arguments into a CallReading: the command and whether its
 * words can be read, whether it only reads, the folder a read-only tool looks in, and the private
 * host a web fetch names. readCall fills it in, leaving fields that don't apply at their defaults.
 * A command counts as only reading when withoutHarmlessRedirections can blank its redirections and
 * each simple command left starts with a listed program. Separately, dependencyRoot finds the
 * package or tool-chain folder that a folder belongs to. Doubtful input gives none or false, so a
 * caller can't mistake it for a reading.
 */
#include "Tools/Permissions/CallReading.hpp"

#include "Tools/JSONArgs.hpp"
#include "Tools/Permissions/ShellWords.hpp"
#include "Tools/Shell/ShellCommandTools.hpp"
#include "Tools/Web/WebFetchTool.hpp"
#include "Tools/WorkspacePaths.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Programs that read or print and write no file, whatever their options.
constexpr std::array<std::string_view, 18> readingPrograms{
    "ls",  "cat", "head", "tail", "wc", "grep",  "egrep", "fgrep",    "echo",
    "pwd", "cut", "tr",   "du",   "df", "which", "stat",  "basename", "dirname",
};

// Files whose folder is a package's own.
constexpr std::array<std::string_view, 12> packageManifests{
    "package.json",  "pyproject.toml", "setup.py",     "setup.cfg", "Cargo.toml", "go.mod",
    "composer.json", "pom.xml",        "build.gradle", "Gemfile",   "mix.exs",    "pyvenv.cfg",
};

// Folders of the home that hold every program's files: never one package's root.
constexpr std::array<std::string_view, 8> sharedHomeFolders{
    ".config", ".local", ".local/share", ".local/state", ".local/lib", ".cache", ".var", "snap",
};

// Entries of the home where a version manager or tool-chain keeps the languages and libraries it
// installed, and nothing of the user's own.
constexpr std::array<std::string_view, 14> toolChainHomes{
    ".pyenv", ".nvm",  ".rbenv", ".rustup", ".sdkman", ".volta", ".fnm",
    ".bun",   ".deno", ".goenv", ".nodenv", ".plenv",  ".jenv",  ".asdf",
};

// Arguments that fail to parse give none, the exception stopping here, so callers need no handling
// of their own.
std::optional<std::string> stringArgument(std::string_view argumentsJSON, const char* key) {
    try {
        return JSONArgs::string(JSONArgs::parseObject(argumentsJSON), key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The first key present wins, in the order target_file, target_directory, path. A file stands for
// its folder: a target_file resolving to /w/src/a.cpp gives /w/src.
std::optional<fs::path> folderReadBy(std::string_view argumentsJSON, const fs::path& folder,
                                     const fs::path& userHome) {
    if (auto file = stringArgument(argumentsJSON, "target_file"))
        return resolvePath(*file, folder, userHome).lexically_normal().parent_path();
    for (const char* key : {"target_directory", "path"}) {
        if (auto named = stringArgument(argumentsJSON, key))
            return resolvePath(*named, folder, userHome).lexically_normal();
    }
    return std::nullopt;
}

bool holdsManifest(const fs::path& folder) {
    std::error_code error;
    for (std::string_view name : packageManifests) {
        if (fs::is_regular_file(folder / name, error))
            return true;
    }
    // A gemspec is named after its gem, so it takes a listing rather than a lookup. A folder that
    // can't be opened sets the error and ends the loop, which reads as no manifest.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().extension() == ".gemspec")
            return true;
    }
    return false;
}

// Matches whole relative paths, so ~/.local/share is shared but ~/.local/share/app is not. The
// home itself (".") counts as shared, as does a path with no relative form.
bool isSharedHomeFolder(const fs::path& folder, const fs::path& userHome) {
    const fs::path relative = folder.lexically_relative(userHome);
    return relative.empty() || relative == "." ||
           std::ranges::find(sharedHomeFolders, relative.string()) != sharedHomeFolders.end();
}

bool commandOnlyReads(std::string_view command, const fs::path& userHome) {
    auto plain = withoutHarmlessRedirections(command);
    auto line = plain ? readShellLine(*plain, false, userHome) : std::nullopt;
    if (!line || !line->known())
        return false;
    return std::ranges::all_of(line->commands, [](const SimpleCommand& simple) {
        // A simple command without words passes. Only the first word is judged, so the "2" left
        // over from "ls 2>/dev/null" does no harm.
        return simple.empty() ||
               std::ranges::find(readingPrograms, literalOf(simple.front())) != readingPrograms.end();
    });
}

// The index past a "/dev/null" target starting at `at` (blanks first), or none.
std::optional<std::size_t> pastNullDevice(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    constexpr std::string_view nullDevice = "/dev/null";
    if (text.substr(at, nullDevice.size()) != nullDevice)
        return std::nullopt;
    at += nullDevice.size();
    // The name must end here, or "/dev/nullx", an ordinary file, would pass as the null device.
    if (at < text.size() && std::string_view(" \t\n;|&)").find(text[at]) == std::string_view::npos)
        return std::nullopt;
    return at;
}

} // namespace

// Copies the command with redirections to /dev/null or to a descriptor replaced by blanks. Any
// other output redirection gives none, as do "<<", "<>", "<(" and "<&"; a plain "<" stays, since
// it only reads.
std::optional<std::string> withoutHarmlessRedirections(std::string_view command) {
    std::string plain;
    char quote = 0;
    for (std::size_t at = 0; at < command.size(); ++at) {
        const char c = command[at];
        if (quote != 0) {
            plain += c;
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && at + 1 < command.size())
                plain += command[++at];
            continue;
        }
        if (c == '\\' && at + 1 < command.size()) {
            plain += command.substr(at, 2);
            ++at;
        } else if (c == '\'' || c == '"') {
            quote = c;
            plain += c;
        } else if (c == '&' && at + 1 < command.size() && command[at + 1] == '>') {
            // Only the "&" of "&>" goes here; the next turn of the loop meets the ">" and judges
            // its target.
            plain += ' ';
        } else if (c == '>') {
            std::size_t next = at + 1;
            if (next < command.size() && command[next] == '>')
                ++next;
            if (next < command.size() && command[next] == '&') {
                std::size_t end = next + 1;
                while (end < command.size() && std::isdigit(static_cast<unsigned char>(command[end])))
                    ++end;
                // ">&-" closes a descriptor and writes nothing. With neither digits nor "-", what
                // follows ">&" may be a file name, so the command is refused.
                if (end == next + 1 && end < command.size() && command[end] == '-')
                    ++end;
                if (end == next + 1)
                    return std::nullopt;
                // One short of the end, because the loop's own increment steps past it.
                at = end - 1;
            } else if (auto past = pastNullDevice(command, next)) {
                at = *past - 1;
            } else {
                return std::nullopt;
            }
            // The blank keeps the words on either side from joining.
            plain += ' ';
        } else if (c == '<' && at + 1 < command.size() &&
                   std::string_view("<>(&").find(command[at + 1]) != std::string_view::npos) {
            return std::nullopt;
        } else {
            plain += c;
        }
    }
    return plain;
}

// The nearest manifest going up decides, and the walk stops before the home or at the file
// system's root. Without one, a folder under a tool-chain's entry gives that entry:
// ~/.pyenv/versions/x gives ~/.pyenv.
std::optional<fs::path> dependencyRoot(const fs::path& folder, const fs::path& userHome) {
    const fs::path home = userHome.lexically_normal();
    for (fs::path at = folder.lexically_normal(); at.has_relative_path() && at != home;
         at = at.parent_path()) {
        // A manifest lying in a shared folder such as ~/.config ends the search with none, or one
        // stray package.json would make every program's files there a single package.
        if (holdsManifest(at))
            return isSharedHomeFolder(at, home) ? std::nullopt : std::optional(at);
    }
    const fs::path relative = folder.lexically_normal().lexically_relative(home);
    // ".." means outside the home and "." the home itself; neither has a top entry to look up.
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".")
        return std::nullopt;
    const fs::path top = home / *relative.begin();
    if (std::ranges::find(toolChainHomes, top.filename().string()) == toolChainHomes.end())
        return std::nullopt;
    return top;
}

CallReading readCall(const ToolDefinition& tool, std::string_view argumentsJSON, const fs::path& folder,
                     const fs::path& userHome) {
    CallReading reading;
    if (runsShellCommand(tool.name)) {
        reading.command = stringArgument(argumentsJSON, "command");
        if (reading.command) {
            auto line = readShellLine(*reading.command, false, userHome);
            // Judged on the command as written, while onlyReads is judged on the copy with its
            // redirections blanked.
            reading.commandKnown = line && line->known();
            reading.onlyReads = commandOnlyReads(*reading.command, userHome);
        }
    } else if (tool.isReadOnly) {
        reading.folderRead = folderReadBy(argumentsJSON, folder, userHome);
    }
    // Goes by the tool's kind, apart from the branches above, so a fetch tool that is also
    // read-only gets both fields.
    if (tool.kind == ToolKind::webFetch)
        reading.privateHost = WebFetchTool::privateNetworkHost(std::string(argumentsJSON));
    return reading;
}

} // namespace kestrune
