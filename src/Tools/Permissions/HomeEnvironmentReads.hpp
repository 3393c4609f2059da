#pragma once

#include "Tools/Permissions/PathReadRule.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// Where the user's own environment lives in the home, whatever its programs call their files: under
// every hidden entry of the home at any depth (so ~/snap/*/common/.mozilla too), and under ~/snap and
// ~/.var/app, where sandboxed applications keep their profiles. A read there is asked about unless it
// lies in the workspace or a folder the user allowed; a workspace or allowed folder that is the home or
// holds it never takes in the home's own hidden entries, ~/snap or ~/.var/app. The folders the XDG
// variables name count as such entries wherever they are. A few places that hold only packages the
// language tool-chains fetched (isHomePackageCache) are not asked about. A read of the
// whole tree of a folder of the home outside those takes in such places too.
class HomeEnvironmentReads : public PathReadRule {
  public:
    // Each folder as given and with its links followed.
    HomeEnvironmentReads(const std::filesystem::path& userHome,
                         const std::optional<std::filesystem::path>& workspace,
                         const std::vector<std::filesystem::path>& allowedFolders);

    // Whether an "always allow this folder" answer may name `folder` (absolute, normal): a folder
    // beneath the home, but not ~/snap, ~/.var or ~/.var/app, which hold every sandboxed application.
    bool mayBeAllowed(const std::filesystem::path& folder) const;

    bool countsPrintedWords() const override { return false; }

  protected:
    bool spellingReaches(const std::filesystem::path& spelling, ReadExtent extent) const override;
    // Judged on a path the pattern may match: each wildcard part standing for a hidden name when it may
    // begin with ".", and for "snap" when it matches that.
    bool patternPartsReach(const std::vector<std::string>& parts, ReadExtent extent) const override;

  private:
    using Parts = std::vector<std::string>;
    // Whether the path, `relative` parts beneath the home `home`, lies in the workspace or an allowed folder.
    bool covered(const Parts& path, const Parts& home, const Parts& relative) const;

    std::vector<Parts> homes_;
    // The folders XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and XDG_CACHE_HOME name, wherever they are.
    std::vector<Parts> xdgFolders_;
    std::vector<Parts> coveringFolders_;
};

} // namespace kestrune
