#include "Support/LinkPath.hpp"

#include <deque>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// The most links followed before the path counts as a loop (the kernel's own limit).
constexpr int maximumLinks = 40;

// The parts of `path` after its root, in order, without empty ones.
void prependParts(std::deque<fs::path>& parts, const fs::path& path) {
    std::deque<fs::path> named;
    for (const fs::path& part : path.relative_path())
        if (!part.empty())
            named.push_back(part);
    parts.insert(parts.begin(), named.begin(), named.end());
}

} // namespace

std::optional<fs::path> pathWithLinksFollowed(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        return std::nullopt;
    fs::path reached = absolute.root_path();
    std::deque<fs::path> parts;
    prependParts(parts, absolute);
    int links = 0;
    while (!parts.empty()) {
        fs::path part = std::move(parts.front());
        parts.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            reached = reached.parent_path();
            continue;
        }
        fs::path next = reached / part;
        if (!fs::is_symlink(fs::symlink_status(next, error))) {
            reached = std::move(next);
            continue;
        }
        fs::path target = fs::read_symlink(next, error);
        if (error || ++links > maximumLinks)
            return std::nullopt;
        if (target.is_absolute())
            reached = target.root_path();
        prependParts(parts, target);
    }
    return reached;
}

} // namespace kestrune
