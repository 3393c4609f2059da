#pragma once

#include "Support/FileDescriptor.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune {

// What was judged about a write no longer holds: the file or a folder on the way has become a link, or
// the folder has moved away. The message says which, in words the model can act on.
struct PlaceChangedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where a write lands, fixed when the write is judged: the file's folder, opened then and held, and the
// file's name in it (with the folders still to be made between them). Links are followed only while
// judging, so a write through a link lands in the file the link led to then; afterwards nothing is
// followed again: every later step goes through the folder's descriptor without following a link, and
// refuses when the file or a folder on the way has become one or the folder is no longer where it was.
class JudgedPlace {
  public:
    enum class FinalLink { follow, keep };

    // The folder and the file as they are now. `keep` follows the links of the folders only: a write
    // replaces what stands at the name. Throws std::filesystem::filesystem_error when the links loop or a
    // folder on the way is something else; PlaceChangedError when a folder turns into a link meanwhile.
    explicit JudgedPlace(const std::filesystem::path& path, FinalLink finalLink = FinalLink::follow);

    struct Open {
        // The file's folder.
        FileDescriptor folder;
        // What stands at the name now (never a link), if anything.
        std::optional<struct stat> file;
    };
    enum class Folders { existing, make };
    // The folder again, checked to be the one judged and reached without a link, with the missing folders
    // made (`make`, never through a link) or opened. Throws PlaceChangedError when something changed
    // into a link or the folder moved, std::system_error (no such file) when a folder is missing.
    Open open(Folders folders) const;
    // What stands at the name now, a link included, in the folder reached as `open` reaches it; none when
    // nothing does or a folder on the way is missing. Throws as `open` does when something changed.
    std::optional<struct stat> standing() const;

    // The folder held, as it was judged: what a later step can check the same folder against.
    struct FolderIdentity {
        std::filesystem::path path;
        dev_t device = 0;
        ino_t inode = 0;
    };
    FolderIdentity heldFolder() const;
    // A place judged earlier, for `file` as judged then (its links already followed) and the folder it
    // held then: reached again without following any link. Throws PlaceChangedError when a folder on
    // the way is now a link or the folder at that path is no longer the one kept, or `file` does not lie
    // in it.
    static JudgedPlace again(const std::filesystem::path& file, const FolderIdentity& folder);

    // The path as it was given.
    const std::filesystem::path& named() const { return named_; }
    // The file judged: the path with its links followed.
    const std::filesystem::path& file() const { return file_; }
    const std::string& name() const { return name_; }

  private:
    JudgedPlace() = default;
    // The file's folder, reached as `open` says.
    FileDescriptor reachFolder(Folders folders) const;

    std::filesystem::path named_;
    std::filesystem::path file_;
    std::string name_;
    // The deepest folder of the file's folder path that existed when judged, held so its identity
    // cannot pass to another folder; the folders still missing below it.
    std::filesystem::path heldPath_;
    FileDescriptor held_;
    std::vector<std::string> missing_;
};

// The path that reaches `name` in the open folder `folder` (through /proc), for calls that take no folder
// descriptor; links in that folder are not followed any more than the call itself follows them.
std::filesystem::path pathInOpenFolder(int folder, const std::string& name);
// The path that reaches the open file `fd` itself (through /proc), whatever now stands at its name.
std::filesystem::path pathOfOpenFile(int fd);

} // namespace kestrune
