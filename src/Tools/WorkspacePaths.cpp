/*
 * Turns a tool's path text into a path by string work alone; only "~name" asks the system, for
 * that user's home. The tilde is expanded first, then relative text is joined to the workspace
 * folder, and last an absolute result loses its empty and "." components. The NUL check stands
 * apart: resolving a path does not run it.
 */
#include "Tools/WorkspacePaths.hpp"

#include "Model/Records/ToolError.hpp"

#include <pwd.h>

#include <string>
#include <vector>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// The entry's strings live in `buffer`, so the home is copied into the returned string before the
// buffer goes. A failed lookup or unknown user gives an empty string, on which the caller leaves
// the text unexpanded.
std::string homeOfUser(const std::string& name) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return found->pw_dir;
}

// "~", "~/x", "~name/x"; other text unchanged.
std::string expandedTilde(std::string_view path, const fs::path& userHome) {
    if (path.empty() || path.front() != '~')
        return std::string(path);
    std::size_t slash = path.find('/');
    // In "~name/x" the slash is at 5, so 4 characters from index 1 give "name" and the rest is
    // "/x". In "~/x" the count is 0, and the empty user selects `userHome`.
    std::string_view user = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
    std::string rest = slash == std::string_view::npos ? "" : std::string(path.substr(slash));
    std::string home = user.empty() ? userHome.string() : homeOfUser(std::string(user));
    if (home.empty())
        return std::string(path);
    // The rest brings its own slash, so a home of "/home/u/" is cut to "/home/u". A home of "/" is
    // kept.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + rest;
}

// "." and empty components name nothing of their own (unlike "..", which a link can move), so they go:
// "/ws/./src//a" is "/ws/src/a".
std::string withoutDotComponents(std::string_view absolute) {
    std::string result;
    std::size_t start = 0;
    // `start` may equal the size, after a trailing slash: that pass sees an empty part, skips it
    // and ends the loop.
    while (start <= absolute.size()) {
        std::size_t end = absolute.find('/', start);
        if (end == std::string_view::npos)
            end = absolute.size();
        const std::string_view part = absolute.substr(start, end - start);
        if (!part.empty() && part != ".") {
            result += '/';
            result += part;
        }
        start = end + 1;
    }
    return result.empty() ? std::string("/") : result;
}

} // namespace

fs::path resolvePath(std::string_view path, const fs::path& cwd, const fs::path& userHome) {
    std::string expanded = expandedTilde(path, userHome);
    // "~name/x" for an unknown user still starts with "~" here, so it becomes an entry below the
    // workspace folder.
    std::string text = !expanded.empty() && expanded.front() == '/' ? expanded
                       : expanded.empty()                           ? cwd.string()
                                                                    : (cwd / expanded).string();
    if (!text.empty() && text.front() == '/')
        return withoutDotComponents(text);
    // Reached only when the workspace folder itself is not absolute; dots stay and just the
    // trailing slashes go.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

void requireNoNul(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        throw ToolError::invalidArguments(
            "the path holds a NUL character (\\u0000), which no file name can hold");
}

} // namespace kestrune
