/*
 * Gives attachments a place on disk and a name in the prompt. Writing goes in a fixed order: make
 * the folder, claim a free name with an empty file, then put the bytes there atomically. Naming a
 * path for the prompt compares text only and never looks at the disk.
 */
#include "AttachmentFiles.hpp"

#include "Support/Files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <system_error>

namespace kestrune {

namespace {

std::string numbered(std::string_view name, int number) {
    if (number == 1) {
        return std::string(name);
    }
    // "clipboard.png" becomes "clipboard-2.png"; a name without an extension (or a dot file) gets
    // the number at its end.
    std::size_t dot = name.rfind('.');
    // Only the last dot counts, so "a.tar.gz" with number 2 becomes "a.tar-2.gz".
    if (dot == std::string_view::npos || dot == 0) {
        dot = name.size();
    }
    return std::string(name.substr(0, dot)) + "-" + std::to_string(number) + std::string(name.substr(dot));
}

// Creates the file empty, failing when it exists, so two writers never take one name.
bool reserve(const std::filesystem::path& path) {
    // O_EXCL makes the check and the creation one step. On failure errno still holds the reason
    // from open, which writeNewAttachment reads to tell a taken name from other failures.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    return true;
}

std::string trimSlashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    return std::string(text);
}

} // namespace

std::filesystem::path attachmentsDirectory(const ZoriPaths& paths, std::string_view cwd,
                                           std::string_view sessionId) {
    return paths.sessionDirectory(cwd, sessionId) / "attachments";
}

std::optional<std::filesystem::path> writeNewAttachment(const std::filesystem::path& folder,
                                                        std::string_view name, std::string_view bytes,
                                                        Date now) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::nullopt;
    }
    const auto seconds = static_cast<long long>(std::floor(secondsSinceEpoch(now)));
    const std::string base = std::to_string(seconds) + "-" + std::string(name);
    // Only a taken name moves on to the next number, up to "-9999"; another failure to reserve
    // would repeat for each number, so it gives up at once.
    for (int number = 1; number < 10000; ++number) {
        std::filesystem::path path = folder / numbered(base, number);
        if (!reserve(path)) {
            if (errno == EEXIST) {
                continue;
            }
            return std::nullopt;
        }
        try {
            writeFileAtomically(path, bytes);
            return path;
        } catch (const std::system_error&) {
            // Takes the reserved empty file away again, so a failed write leaves no empty
            // attachment. Passing the error code keeps a failed removal from throwing.
            std::filesystem::remove(path, error);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string attachmentPathReference(std::string_view path,
                                    const std::optional<std::string>& workspaceFolder) {
    if (!workspaceFolder || workspaceFolder->empty()) {
        return std::string(path);
    }
    std::string_view folder = *workspaceFolder;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    std::string_view trimmedPath = path;
    while (trimmedPath.size() > 1 && trimmedPath.back() == '/') {
        trimmedPath.remove_suffix(1);
    }
    if (trimmedPath == folder) {
        return ".";
    }
    // The equal case has returned above, so a path with this prefix is longer than the folder and
    // the index is in range. After "/" the next character already starts a name, so no slash is
    // expected there.
    const bool underRoot = folder == "/";
    if (!trimmedPath.starts_with(folder) || (!underRoot && trimmedPath[folder.size()] != '/')) {
        return std::string(path);
    }
    std::string rest = trimSlashes(trimmedPath.substr(folder.size()));
    return rest.empty() ? std::string(".") : rest;
}

} // namespace kestrune
