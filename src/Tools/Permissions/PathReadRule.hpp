#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// How much of the file system a read of one path takes in.
enum class ReadExtent {
    // The path itself (a file's bytes, a folder's entries).
    path,
    // The path and everything beneath it, as a recursive search reads it.
    tree,
};

// A rule on which reads are asked about, judged on every spelling of a path and on every match of a
// glob pattern, so that a link or a wildcard never leads past it. A rule says only which spelled
// paths, and which patterns taken part by part, it holds.
class PathReadRule {
  public:
    virtual ~PathReadRule() = default;

    // Whether reading the absolute `path` falls under the rule, judged on every spelling met on the way
    // to what it names: the path as written (".." taken by the text), and at each symbolic link the path
    // before and after it is followed, ".." taken as the kernel takes it. `readerFolder` is the working
    // folder of the process that will read (its /proc/self/cwd); none means a reader not known. A path
    // through the reader's own process folder (/proc/self, /proc/thread-self, their tasks, /dev/fd) is
    // judged as that reader sees it: its folder and root when known, else, and for its open files, true;
    // so is a path through a process or task that does not exist yet, as the reader's own may be.
    bool reaches(const std::filesystem::path& path, ReadExtent extent,
                 const std::optional<std::filesystem::path>& readerFolder = std::nullopt) const;

    // Whether some path an absolute shell glob pattern (`*`, `?`, `[…]`; a backslash takes the next
    // character literally) can match is one reaches() is true for: judged on the pattern itself
    // (patternPartsReach) and on each of its matches on disk now. A "**" part could span any depth: true.
    bool patternReaches(std::string_view pattern, ReadExtent extent,
                        const std::optional<std::filesystem::path>& readerFolder = std::nullopt) const;

    // Whether a word given to a program that only prints its words (echo, printf) counts as a read of
    // the path it spells. A rule on secrets counts it, erring toward asking; a rule on places does not,
    // since its question would say the call reads there: only a glob's matches, listed by the shell, do.
    virtual bool countsPrintedWords() const { return true; }

  protected:
    // Whether reading this one spelling (absolute, normal) falls under the rule.
    virtual bool spellingReaches(const std::filesystem::path& spelling, ReadExtent extent) const = 0;
    // Whether a path the pattern's parts (after the root, "." and ".." taken as the text reads them) may
    // match falls under the rule, judged on the pattern alone: what does not exist yet counts too.
    virtual bool patternPartsReach(const std::vector<std::string>& parts, ReadExtent extent) const = 0;
};

// The parts of a path after its root.
std::vector<std::string> pathParts(const std::filesystem::path& path);

// Whether a part of a glob pattern holds a wildcard that is not escaped.
bool hasWildcard(std::string_view part);

// Whether two names are the same without regard to ASCII case, as a folder may be case-insensitive.
bool sameName(std::string_view a, std::string_view b);

// Whether the parts `path` are those of `folder` or lie beneath it, compared by sameName.
bool partsLieWithin(const std::vector<std::string>& path, const std::vector<std::string>& folder);

// Adds both spellings of a folder's parts: as given (made normal) and with its links followed.
void addSpellings(std::vector<std::vector<std::string>>& folders, const std::filesystem::path& folder);
// The spellings of the workspace (when there is one) and of each folder the user allowed: the
// folders a read rule takes as the user's to read.
std::vector<std::vector<std::string>>
coveringSpellings(const std::optional<std::filesystem::path>& workspace,
                  const std::vector<std::filesystem::path>& allowedFolders);

} // namespace kestrune
