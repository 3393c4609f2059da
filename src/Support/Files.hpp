#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

namespace fs = std::filesystem;

// Writes through a temporary file in the same folder, then renames it over `path`, so readers
// see the old or the new content, never a mix. With `mode`, the temporary file is created with
// those permissions before any byte is written (for secrets: 0600); without it, a file that is
// replaced keeps its permissions (a secrets file rewritten later stays private) and a new one
// gets 0644. Creates missing parent folders. Throws std::system_error.
void writeFileAtomically(const fs::path& path, std::string_view bytes,
                         std::optional<fs::perms> mode = std::nullopt);

// The same, with the temporary file in `temporaryFolder` (an existing folder on the same file system)
// instead of beside `path`: for writers that keep their temporaries in one folder of their own, so a
// sweep after a crash need not visit every folder they write to.
void writeFileAtomically(const fs::path& path, std::string_view bytes, const fs::path& temporaryFolder);

// Whether a file name is one writeFileAtomically gives its temporary files (".<name>.tmp-" and six
// letters or digits), so that those a crash left behind can be told from everything else.
bool isAtomicWriteTemporaryName(std::string_view name);

// The whole file, or nullopt when it does not exist. Other failures throw std::system_error.
std::optional<std::string> readFileIfExists(const fs::path& path);

// Appends `line` and a line feed, creating the file when missing (and its folders, unless
// `createFolders` is false: appending into a folder that was removed then fails). When the file's last
// line was left unfinished (a crash mid-write), a line feed goes first so the new line stays readable
// on its own. A write that fails part way (a full disk) is cut back off, leaving the file as it was.
// Throws std::system_error.
void appendLine(const fs::path& path, std::string_view line, bool createFolders = true);

// Whether `folder` is no longer there as a folder (moved or deleted). One this process may not look
// into is there: it is only shut to us.
bool folderIsGone(const fs::path& folder);

// An environment variable's value when it is set and not empty.
std::optional<std::string> environmentValue(const char* name);

// Expands a leading "~" to the user's home folder.
fs::path expandTilde(std::string_view path);
fs::path userHomeDirectory();

// "." and ".." removed, a leading "~" expanded, doubled and trailing separators dropped.
std::string standardizedPath(std::string_view path);

} // namespace kestrune
