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

// Where this user's secrets are kept: the agent home's credential files, the well-known credential stores
// of the user's home (keys, tokens, keyrings, browser profiles) and every process's environment and
// memory. The one list of them; a read of any of them is asked about every time, whatever was granted.
// Names are compared without regard to ASCII case, since a folder may be case-insensitive.
class CredentialPaths {
  public:
    // Both folders as given and with their links followed, since a store is reached by either.
    CredentialPaths(const std::filesystem::path& userHome, const std::filesystem::path& agentHome);

    // Whether reading the absolute `path` could read a secret, judged on every spelling met on the way to
    // what it names: the path as written (".." taken by the text), and at each symbolic link the path
    // before and after it is followed, ".." taken as the kernel takes it. `readerFolder` is the working
    // folder of the process that will read (its /proc/self/cwd); none means this process.
    bool reaches(const std::filesystem::path& path, ReadExtent extent,
                 const std::optional<std::filesystem::path>& readerFolder = std::nullopt) const;

    // Whether some path an absolute shell glob pattern (`*`, `?`, `[…]`; a backslash takes the next
    // character literally) can match is one reaches() is true for: judged on the pattern itself, part by
    // part against the list (a `*` matching a leading dot too), and on each of its matches on disk now.
    // A "**" part could span any depth: true.
    bool patternReaches(std::string_view pattern, ReadExtent extent,
                        const std::optional<std::filesystem::path>& readerFolder = std::nullopt) const;

  private:
    bool spellingReaches(const std::filesystem::path& spelling, ReadExtent extent) const;

    // Each store as its path's parts after the root; "*" stands for any one part.
    std::vector<std::vector<std::string>> stores_;
};

} // namespace kestrune
