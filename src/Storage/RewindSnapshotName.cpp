#include "Storage/RewindSnapshotName.hpp"

#include "Support/CryptoLibrary.hpp"
#include "Support/Files.hpp"
#include "Support/Text.hpp"
#include "Support/UrlEncoding.hpp"

#include <array>
#include <charconv>
#include <climits>

namespace kestrune {

namespace {

// Longest snapshot name that still leaves room for the marker suffix within one file-name component.
constexpr std::size_t maximumNameBytes = NAME_MAX - rewindMissingSuffix.size();
// Readable head kept in front of the hash of a long name.
constexpr std::size_t hashedNameHeadBytes = 160;

} // namespace

std::string rewindRelativePath(std::string_view path, std::string_view workingFolder) {
    std::string file = standardizedPath(path);
    std::string folder = standardizedPath(workingFolder);
    if (file == folder)
        return ".";
    std::string prefix = folder + "/";
    if (file.starts_with(prefix))
        return file.substr(prefix.size());
    return file;
}

std::string rewindSnapshotName(std::string_view relativePath) {
    std::string name = replacingAll(percentEncode(relativePath, "!$&'()*+,=:@/"), "/", "%2F");
    // "." (a file that is the working folder's own path) would name the folder holding the snapshots.
    if (name == "." || name == "..")
        return replacingAll(name, ".", "%2E");
    // "a.missing" would be the marker of "a": its dot is written as an escape instead.
    if (name.ends_with(rewindMissingSuffix))
        name.replace(name.size() - rewindMissingSuffix.size(), 1, "%2E");
    if (name.size() <= maximumNameBytes)
        return name;
    // The encoding always escapes "#", so no path's own name can equal a hashed one.
    return name.substr(0, hashedNameHeadBytes) + "#" + sha256Hex(relativePath);
}

std::optional<std::int64_t> rewindPromptIndex(std::string_view name) {
    std::string_view digits = name;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    constexpr auto largest = static_cast<std::uint64_t>(INT64_MAX);
    if (magnitude > largest + (negative ? 1 : 0))
        return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

} // namespace kestrune
