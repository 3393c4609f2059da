#include "Storage/StagedCopy.hpp"

#include "Support/Uuid.hpp"

namespace kestrune {

namespace fs = std::filesystem;

void copyIntoPlace(const fs::path& source, const fs::path& target, fs::copy_options options) {
    fs::path staging = target.parent_path() / (".kestrune-copy-" + makeLowercaseUuid());
    try {
        fs::copy(source, staging, options | fs::copy_options::recursive);
        // A rename replaces a file in one step, but puts neither a folder over a file nor the reverse.
        if (fs::is_directory(fs::symlink_status(target)) || fs::is_directory(fs::symlink_status(staging)))
            fs::remove_all(target);
        fs::rename(staging, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
}

} // namespace kestrune
