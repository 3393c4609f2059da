#pragma once

#include <string_view>

namespace kestrune {

// Whether a shell command may run without asking: one of a few read-only commands (ls, pwd, echo, cat,
// head, tail, wc, which, git status/diff/log, rg, find) with nothing that could make the shell run,
// write or redirect anything else: no line break, "$(", back quote, "(", ">", "<", "&", ";", "|" or
// "sudo" anywhere, and none of the options that make find, git or rg write files or run programs (for
// those three, no word the shell would expand either, since it could spell such an option).
// A plain scanner over the text (no regular expressions), safe on any input.
bool isSafeReadOnlyCommand(std::string_view command);

} // namespace kestrune
