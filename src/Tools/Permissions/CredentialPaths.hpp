#pragma once

#include "Model/Configuration/ZoriPaths.hpp"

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
// of the user's home (keys, tokens, keyrings, browser profiles, shell histories) and every process's
// environment and memory; everything this program keeps of sessions (every session's folder, the logs,
// the cards' whole texts and the whole application-support folder: the scrollback cache, its journals,
// the trash), since a secret one session was allowed to read once stays there; and outside the
// workspace, files shaped like secrets wherever they are (isSecretShaped), and every tree of the user's
// home, which may hold such files anywhere. A read of any of them is asked about every time, whatever
// was granted. Names are compared without regard to ASCII case, since a folder may be case-insensitive.
class CredentialPaths {
  public:
    // Each folder as given and with its links followed, since a store is reached by either. Without a
    // workspace every path counts as outside it. `records` names the agent home and the
    // application-support folder. The working files in the folder of the reading session `sessionId`
    // (its plan.md, attachments, images and videos, named exactly), and the demo workspace, are no records.
    CredentialPaths(const std::filesystem::path& userHome, const ZoriPaths& records,
                    const std::optional<std::filesystem::path>& workspace = std::nullopt,
                    std::string_view sessionId = {});

    // Whether reading the absolute `path` could read a secret, judged on every spelling met on the way to
    // what it names: the path as written (".." taken by the text), and at each symbolic link the path
    // before and after it is followed, ".." taken as the kernel takes it. `readerFolder` is the working
    // folder of the process that will read (its /proc/self/cwd); none means a reader not known. A path
    // through the reader's own process folder (/proc/self, /proc/thread-self, their tasks, /dev/fd) is
    // judged as that reader sees it: its folder and root when known, else, and for its open files, true;
    // so is a path through a process or task that does not exist yet, as the reader's own may be.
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
    // The program's records of sessions, in the same form, and the reader's own files among them.
    std::vector<std::vector<std::string>> records_;
    std::vector<std::vector<std::string>> ownFiles_;
    // The user's home and the workspace, each as given and with its links followed.
    std::vector<std::vector<std::string>> homes_;
    std::vector<std::vector<std::string>> workspaces_;
    bool workspaceKnown_ = false;
};

// Whether a file or folder's name looks like a secret's: a shell or program history, an environment
// file (".env", ".env.*", "*.env", ".envrc"), a private key ("id_*" but public ones, "*.pem", "*.key",
// "*.p12"…), a password database, or a name made of words for credentials, tokens, secrets, passwords,
// keys, keyrings or wallets. Compared without regard to ASCII case.
bool isSecretShaped(std::string_view name);

} // namespace kestrune
