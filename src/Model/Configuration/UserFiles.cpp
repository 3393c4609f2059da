#include "Model/Configuration/UserFiles.hpp"
#include "Support/Files.hpp"
#include "Support/RegularFile.hpp"
#include "Support/Text.hpp"

namespace kestrune {

namespace {

// The file a link finally names; a dangling link names the file it would create.
fs::path linkTarget(const fs::path& path) {
    std::error_code error;
    if (!fs::is_symlink(path, error))
        return path;
    if (fs::path resolved = fs::canonical(path, error); !error)
        return resolved;
    fs::path target = fs::read_symlink(path, error);
    if (error)
        return path;
    return target.is_absolute() ? target : path.parent_path() / target;
}

} // namespace

void rewriteUserFile(const fs::path& path, std::string_view bytes) {
    fs::path target = linkTarget(path);
    std::error_code error;
    fs::file_status status = fs::status(target, error);
    std::optional<fs::perms> mode;
    if (!error && fs::is_regular_file(status))
        mode = status.permissions() & fs::perms::all;
    writeFileAtomically(target, bytes, mode);
}

std::optional<std::string> readUserTextFile(const fs::path& path) {
    try {
        // Refuses a pipe or device without opening it for good, even one swapped in after a check.
        return sanitizeUtf8(readRegularFile(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace kestrune
