#pragma once

#include "Tools/Files/GrepQuery.hpp"
#include "Tools/ToolResult.hpp"

#include <stop_token>

namespace kestrune {

// grep without ripgrep: every regular file below the search path, hidden ones included, in name order;
// links are not followed and files holding a NUL byte are skipped as binary. Lines are numbered the way
// read_file numbers them (CR LF ends one line) and invalid UTF-8 is replaced, not skipped. Stops after
// maxResults lines in all. Unreadable files and folders are reported like ripgrep's errors. Throws
// RegexError for a pattern that does not compile.
ToolResult scanWithoutRipgrep(const GrepQuery& query, std::stop_token stop);

} // namespace kestrune
