#pragma once

#include "Tools/Permissions/PathReadRule.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// Whether the absolute, normal `path` lies where only shared software is kept, which anyone may download
// and no user's settings or secrets live in: the system's programs, libraries and documentation (/usr,
// /bin, /sbin, /lib*, /opt), the empty and random devices, and the language tool-chains' package caches
// and installed dependencies: a node_modules folder or a Python's site-packages wherever they are, and the
// home's package caches (isHomePackageCache). A short list, erring toward asking: the home's own files,
// other users' homes, /etc, /var, /run, /tmp, /proc, /srv and /mnt are not on it.
bool holdsOnlySharedSoftware(const std::filesystem::path& path, const std::filesystem::path& userHome);

// Whether `relative`, parts beneath the home, lies in a tool-chain's package cache or its installed
// packages (~/.cargo/registry, ~/.rustup/toolchains, ~/go/pkg/mod, ~/.m2/repository, ~/.nvm/versions,
// ~/.pyenv/versions, ~/.cache/pip…), which hold only what anyone may download.
bool isHomePackageCache(const std::vector<std::string>& relative);

// A read outside the workspace and the folders the user allowed, unless what it reads holds only shared
// software (holdsOnlySharedSoftware). A search of a folder that holds the workspace reads beyond it too.
class OutsideReads : public PathReadRule {
  public:
    // Each folder as given and with its links followed.
    OutsideReads(const std::filesystem::path& userHome, const std::optional<std::filesystem::path>& workspace,
                 const std::vector<std::filesystem::path>& allowedFolders);

    // Whether an "always allow this folder" answer may name `folder` (absolute, normal): any folder but
    // the root, the home and the folders above it.
    bool mayBeAllowed(const std::filesystem::path& folder) const;

    bool countsPrintedWords() const override { return false; }

  protected:
    bool spellingReaches(const std::filesystem::path& spelling, ReadExtent extent) const override;
    // Judged on a path the pattern may match, each wildcard part standing for a name of no known place.
    bool patternPartsReach(const std::vector<std::string>& parts, ReadExtent extent) const override;

  private:
    using Parts = std::vector<std::string>;
    std::filesystem::path userHome_;
    std::vector<Parts> homes_;
    std::vector<Parts> coveringFolders_;
};

} // namespace kestrune
