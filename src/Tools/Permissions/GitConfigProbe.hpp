#pragma once

#include <filesystem>

namespace kestrune {

// Whether git status, diff or log run in `folder`, as hardenedReadOnlyCommand gives them, could start a
// program that its command-line settings cannot switch off, judged by asking git what it reads:
// - the repository's own configuration (includes followed): a filter, a lazy fetch from a promisor
//   remote, an include or an attributes file of its choosing (configListingPrograms);
// - a filter program from the user's or the system's configuration that the repository's attributes may
//   select: the user set it up for the paths they choose, not for those a repository chooses;
// - every repository reached through gitlinks, at any depth, whose own drivers a child git would run.
// Bounded: past a time budget or a count of nested repositories or attribute files, and whenever git
// cannot answer, the answer is yes. Outside any repository only the user's settings apply: no.
bool repositoryConfigStartsPrograms(const std::filesystem::path& folder);

} // namespace kestrune
