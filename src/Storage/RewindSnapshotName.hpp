#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A snapshotted file's path relative to the working folder (both standardised first): the part after
// "<cwd>/", "." for the folder itself, or the standardised absolute path for a file outside it.
std::string rewindRelativePath(std::string_view path, std::string_view workingFolder);

// The one-component file name under which a file is snapshotted: the relative path percent-encoded
// with the URL path character set, then "/" written as "%2F" (a/b%c.txt -> a%2Fb%25c.txt). A name
// that, with the ".missing" marker suffix, would pass the file-name limit is cut and completed with
// "#" and a SHA-256 of the relative path, so deep paths can be snapshotted and found again. No two
// paths share a name, and no name is another's marker: a final ".missing" is written "%2Emissing".
std::string rewindSnapshotName(std::string_view relativePath);

// The prompt a folder under `rewind/` is named after: its name read as a decimal integer, an optional
// sign in front; none for any other name.
std::optional<std::int64_t> rewindPromptIndex(std::string_view name);

// Suffix of the marker recording that a file did not exist before the prompt wrote it.
inline constexpr std::string_view rewindMissingSuffix = ".missing";

} // namespace kestrune
