#include "Tools/Permissions/WrittenPlace.hpp"

#include "Support/LinkPath.hpp"
#include "Tools/WorkspacePaths.hpp"

#include <optional>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// `path` from within `folder`, when it lies there.
std::optional<fs::path> within(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    return relative;
}

// A folder as given and with its links followed.
struct Folder {
    fs::path given;
    fs::path followed;

    explicit Folder(const fs::path& folder)
        : given(folder.lexically_normal()), followed(pathWithLinksFollowed(folder).value_or(given)) {}
};

} // namespace

std::string writtenPlaceNote(std::string_view namedPath, const fs::path& judgedFile,
                             const fs::path& workspace, const fs::path& userHome) {
    const Folder work(workspace);
    const Folder home(userHome);
    // Where the path leads when nothing but the workspace's or the home's own links is followed.
    fs::path expected = resolvePath(namedPath, workspace, userHome).lexically_normal();
    for (const Folder* folder : {&work, &home}) {
        if (auto relative = within(expected, folder->given)) {
            expected = (folder->followed / *relative).lexically_normal();
            break;
        }
    }
    const fs::path file = judgedFile.lexically_normal();
    if (file == expected)
        return {};
    std::string shown;
    if (auto relative = within(file, work.followed))
        return std::string(namedPath) + " \u2192 " + relative->string();
    if (auto relative = within(file, home.followed))
        shown = "~/" + relative->string();
    else if (auto given = within(file, home.given))
        shown = "~/" + given->string();
    else
        shown = file.string();
    return std::string(namedPath) + " \u2192 " + shown + " (outside the workspace)";
}

} // namespace kestrune
