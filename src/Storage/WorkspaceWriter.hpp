#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/JudgedPlace.hpp"

#include <filesystem>
#include <string_view>

namespace kestrune {

// Writes files into folders that are not ours (the user's workspace) so that no file of ours is ever
// left there, not even by a crash. The content goes into an unnamed file (O_TMPFILE) that is linked in
// once whole. A named temporary is needed only to replace an existing file (a link cannot replace) or
// where the file system has no unnamed files; its path is recorded in a folder of our own before it
// is created, and `removeLeftovers` at the next start removes what a crash left. Readers see the old
// or the new content, never a mix. Every step goes through the folder a JudgedPlace holds, never through a
// link: when the file or a folder on the way has become a link, or the folder moved, since the place was
// judged, nothing is written and PlaceChangedError says which. Other failures throw
// std::filesystem::filesystem_error.
class WorkspaceWriter {
  public:
    explicit WorkspaceWriter(const ZoriPaths& paths);

    // A new file gets 0644, a replaced one keeps its permissions. Creates missing parent folders.
    void writeFile(const JudgedPlace& place, std::string_view bytes) const;
    // Puts a copy of the file `source` (its permissions too) at `target`, replacing a file or a
    // folder there.
    void copyFile(const std::filesystem::path& source, const JudgedPlace& target) const;

    // Removes every recorded temporary file and its record. Call at start, holding the application-
    // support folder's lock, before anything writes. Never throws.
    static void removeLeftovers(const ZoriPaths& paths);

  private:
    std::filesystem::path records_;
};

} // namespace kestrune
