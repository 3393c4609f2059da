#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune {

// Whether a shell command may run without asking: one of a few read-only commands (ls, pwd, echo, cat,
// head, tail, wc, which, git status/diff/log, rg, find) with nothing that could make the shell run,
// write or redirect anything else: no line break, "$(", back quote, "(", ">", "<", "&", ";", "|" or
// "sudo" anywhere; no `$` outside single quotes (parameter, arithmetic and `$'…'` expansions can spell
// and run anything); no `~[` (a named-directory function); and none of the options that make find, git
// or rg write files or run programs (for those three, no glob or brace the shell would expand either,
// since it could spell such an option). A plain scanner over the text (no regular expressions), safe on
// any input. Only the text is judged: see isSafeReadOnlyCommandIn for git.
bool isSafeReadOnlyCommand(std::string_view command);

// isSafeReadOnlyCommand, and for git also no configuration reachable from `folder` that could make the
// command start a program once it runs as hardenedReadOnlyCommand gives it (repositoryConfigStartsPrograms).
bool isSafeReadOnlyCommandIn(std::string_view command, const std::filesystem::path& folder);

// The command line a command that passes isSafeReadOnlyCommand runs as: git with command-line settings
// that beat the repository's and reach the git processes it starts (no fsmonitor, hooks, signature
// check, pager, lazy fetch or transport; submodule diffs short), for diff and log also --no-ext-diff and
// --no-textconv, and submodules compared by commit only, never entered (a child git in a submodule would
// run that repository's own drivers); every other command, and a command that does not pass, trimmed and
// otherwise unchanged. git options that enter submodules make a command fail isSafeReadOnlyCommand.
std::string hardenedReadOnlyCommand(std::string_view command);

} // namespace kestrune
