#pragma once

#include "Model/Records/ToolDefinition.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// One tool call as the permission gate reads it, once, before any rule judges it.
struct CallReading {
    // A shell tool's command, as given.
    std::optional<std::string> command;
    // Whether the whole command can be read before it runs (ShellLine::known after the expansions a
    // reader can know: $HOME, the XDG folders, the line's own plain variables). One that cannot uses a
    // command's output or a variable only the running shell knows.
    bool commandKnown = true;
    // Whether the command only reads: every program on the line one that reads or prints and writes
    // nothing, output sent only on through pipes, to another descriptor or to /dev/null.
    bool onlyReads = false;
    // The host on a private network a fetch reaches.
    std::optional<std::string> privateHost;
    // For a file tool's read, the folder it reads in: the file's own folder, or the folder listed or
    // searched.
    std::optional<std::filesystem::path> folderRead;
};

// Reads `argumentsJSON` of a call of `tool`, relative paths taken from `folder`.
CallReading readCall(const ToolDefinition& tool, std::string_view argumentsJSON,
                     const std::filesystem::path& folder, const std::filesystem::path& userHome);

// The command with the redirections that write nothing taken out ("2>&1", ">&-", ">/dev/null"); none
// when it has any other (a file written, a here-document, a process substitution).
std::optional<std::string> withoutHarmlessRedirections(std::string_view command);

// The folder a read of library code in `folder` (absolute, normal) belongs to, as a whole: the nearest
// folder at or above it, below the home or the root, that holds a package's manifest (package.json,
// pyproject.toml, setup.py, Cargo.toml, go.mod, a *.gemspec…) or a virtual environment's pyvenv.cfg; else,
// beneath the home entry of a version manager or tool-chain (~/.pyenv, ~/.nvm), that entry. Never the
// home or the shared folders of every program's files (~/.config, ~/.local, ~/.cache…). None when no
// such folder is found.
std::optional<std::filesystem::path> dependencyRoot(const std::filesystem::path& folder,
                                                    const std::filesystem::path& userHome);

} // namespace kestrune
