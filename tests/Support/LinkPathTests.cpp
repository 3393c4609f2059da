/*
 * Builds a small tree of real symbolic links in a temporary folder and checks, path by path, where
 * pathWithLinksFollowed ends up.
 */
#include "Support/LinkPath.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

TEST(LinkPath, FollowsEveryLinkOnTheWayAsTheKernelWould) {
    testkit::TempDir dir;
    // The temporary folder may itself lie behind a link; without canonical the expected paths
    // would then differ from the resolved ones.
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "work/src");
    fs::create_directories(root / "elsewhere/deep");
    fs::create_symlink(root / "elsewhere", root / "work/out");
    // A relative target counts from the folder holding the link: from work/src,
    // ../../elsewhere/deep is elsewhere/deep under the root.
    fs::create_symlink("../../elsewhere/deep", root / "work/src/up");
    fs::create_symlink("../elsewhere/made.txt", root / "work/dangling");
    fs::create_symlink("out/deep", root / "work/chained");
    // These two links point at each other, so following them never arrives and the answer is
    // empty.
    fs::create_symlink("a", root / "work/b");
    fs::create_symlink("b", root / "work/a");
    struct Case {
        fs::path path;
        std::optional<fs::path> reached;
    };
    const Case cases[] = {
        {root / "work/src/x.c", root / "work/src/x.c"},
        {root / "work/new/deeper/x", root / "work/new/deeper/x"},
        {root / "work/./src/../x", root / "work/x"},
        {root / "work/out/x", root / "elsewhere/x"},
        {root / "work/out/../x", root / "x"}, // ".." after a link leaves the link's target
        {root / "work/src/up/x", root / "elsewhere/deep/x"},
        {root / "work/dangling", root / "elsewhere/made.txt"},
        {root / "work/chained/x", root / "elsewhere/deep/x"},
        {root / "work/a", std::nullopt},
        {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathWithLinksFollowed(c.path), c.reached) << c.path;
}

} // namespace
} // namespace kestrune
