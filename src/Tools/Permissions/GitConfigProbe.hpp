#pragma once

#include <filesystem>
#include <string_view>

namespace kestrune {

// Whether the git repository that `folder` lies in (if any) configures a program that command-line
// settings cannot switch off for git status, diff and log: a clean, smudge or process filter (run for
// files whose attributes name it), a lazy fetch from a promisor remote (a partial clone), or an include
// (which can bring either from a file outside the repository). Only the repository's own settings
// count; the user's global and system files are theirs. Asks git itself, so the files are read as git
// reads them; when git cannot answer, the answer is yes.
bool repositoryConfigStartsPrograms(const std::filesystem::path& folder);

// The same judgement over `git config --list --show-scope --name-only --null` output.
bool configListingStartsPrograms(std::string_view listing);

} // namespace kestrune
