#include "Tools/Files/SearchReplaceTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Files.hpp"
#include "Tools/Files/FileToolsTestSupport.hpp"
#include "Tools/Permissions/GrantCoverage.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>
#include <thread>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// A workspace with a file, a folder of files and a link the user approved; `outside` stands for the
// user's home, with files of the same names that no edit may reach.
struct SwapWorld {
    SwapWorld() {
        for (const char* name : {"notes.txt", "sub/notes.txt", "real/target.txt"}) {
            writeFileAtomically(workspace / name, "x");
            writeFileAtomically(outside / name, "outside x");
            outsideFiles[outside / name] = identity(outside / name);
        }
        fs::create_symlink("real/target.txt", workspace / "link.txt");
    }

    static std::string edit(const std::string& file, const std::string& newText = "y") {
        return Json{{"file_path", file}, {"old_string", "x"}, {"new_string", newText}}.dump();
    }

    static ino_t identity(const fs::path& file) {
        struct stat info {};
        return ::lstat(file.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    // Every file outside as it was made: the same file (a write replaces it), the same text.
    bool outsideUntouched() const {
        for (const auto& [file, inode] : outsideFiles)
            if (identity(file) != inode || readFileIfExists(file) != "outside x")
                return false;
        return true;
    }

    std::map<fs::path, ino_t> outsideFiles;
    testkit::TempDir dir;
    fs::path workspace = dir / "work";
    fs::path outside = dir / "home";
    ZoriPaths paths{dir / "zori", dir / "support"};
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<EventBus> bus = std::make_shared<EventBus>(main);
    SearchReplaceTool tool{testkit::fileToolServices(outside), paths,
                           std::make_shared<RewindSnapshotStore>(systemClock(), paths), bus};
};

TEST(JudgedWrites, AFileOrFolderSwappedAfterTheEditWasJudgedIsNeverWrittenThrough) {
    struct Case {
        const char* swap;
        std::string file;
        std::function<void(SwapWorld&)> change;
        // The result's text after the named path; a refusal when it starts with "Cannot".
        std::function<std::string(const SwapWorld&)> result;
        std::string changedFile;
    };
    auto refusal = [](std::string named, std::function<std::string(const SwapWorld&)> why) {
        return [=](const SwapWorld& world) {
            return "Cannot edit " + (world.workspace / named).string() +
                   ": it changed after the edit was allowed (" + why(world) + "); nothing was written";
        };
    };
    const Case cases[] = {
        {"the file for a link out", "notes.txt",
         [](SwapWorld& w) {
             fs::remove(w.workspace / "notes.txt");
             fs::create_symlink(w.outside / "notes.txt", w.workspace / "notes.txt");
         },
         refusal("notes.txt",
                 [](const SwapWorld& w) { return (w.workspace / "notes.txt").string() + " is now a link"; }),
         ""},
        {"a folder on the way for a link out", "sub/notes.txt",
         [](SwapWorld& w) {
             fs::rename(w.workspace / "sub", w.workspace / "sub-judged");
             fs::create_symlink(w.outside / "sub", w.workspace / "sub");
         },
         refusal("sub/notes.txt",
                 [](const SwapWorld& w) {
                     return "the folder " + (w.workspace / "sub").string() + " is now a link";
                 }),
         ""},
        {"the workspace for a link out", "notes.txt",
         [](SwapWorld& w) {
             fs::rename(w.workspace, w.dir / "work-judged");
             fs::create_symlink(w.outside, w.workspace);
         },
         refusal("notes.txt",
                 [](const SwapWorld& w) { return "the folder " + w.workspace.string() + " is now a link"; }),
         ""},
        {"a folder on the way moved out of the workspace", "sub/notes.txt",
         [](SwapWorld& w) { fs::rename(w.workspace / "sub", w.dir / "moved"); },
         refusal("sub/notes.txt",
                 [](const SwapWorld& w) {
                     return "the folder " + (w.workspace / "sub").string() + " is no longer where it was";
                 }),
         ""},
        // What is no link is written as ever: an editor's save in between, and the target of the link the
        // user approved even when that link is pointed elsewhere meanwhile.
        {"the file for another file", "notes.txt",
         [](SwapWorld& w) { writeFileAtomically(w.workspace / "notes.txt", "x again"); },
         [](const SwapWorld& w) {
             return "Updated " + (w.workspace / "notes.txt").string() + " (1 replacement)";
         },
         "notes.txt"},
        {"the approved link pointed out", "link.txt",
         [](SwapWorld& w) {
             fs::remove(w.workspace / "link.txt");
             fs::create_symlink(w.outside / "real/target.txt", w.workspace / "link.txt");
         },
         [](const SwapWorld& w) {
             return "Updated " + (w.workspace / "link.txt").string() + " (1 replacement)";
         },
         "real/target.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swap);
        SwapWorld world;
        ToolContext context = testkit::toolContext(world.workspace);
        const std::string arguments = SwapWorld::edit(c.file);
        context.judgedPlace = world.tool.judgeWritePlace(arguments, context);
        c.change(world);
        const ToolResult result = world.tool.run(arguments, context, {});
        EXPECT_EQ(result.output, c.result(world));
        EXPECT_EQ(result.isError, c.changedFile.empty());
        EXPECT_TRUE(world.outsideUntouched());
        if (!c.changedFile.empty()) {
            EXPECT_NE(readFileIfExists(world.workspace / c.changedFile).value_or(""), "x");
        }
    }
}

// Another process swaps the file for a link out and back as fast as it can while edits run as the engine
// runs them under a grant: the place is judged, the grant's reach decides on it (a call it does not reach
// would be asked about, and is refused here), and the tool writes.
TEST(JudgedWrites, UnderAGrantASwappingLinkNeverLeadsAnEditOutside) {
    SwapWorld world;
    const GrantScope grant{"session-1", world.workspace};
    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    // Each exchange turns the workspace's file into the link and back in one step; a write that replaced
    // the link by a file (it lands in the workspace) gets a new link.
    const fs::path notes = world.workspace / "notes.txt";
    const fs::path link = world.workspace / ".link";
    std::jthread swapper([&] {
        while (!done) {
            if (!fs::is_symlink(link) && !fs::is_symlink(notes)) {
                fs::remove(link);
                fs::create_symlink(world.outside / "notes.txt", link);
            }
            if (::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, notes.c_str(), RENAME_EXCHANGE) != 0)
                throw std::system_error(errno, std::generic_category(), "exchange");
            ++swaps;
        }
    });
    // Stops the swapping before the thread is joined, whatever ends the test.
    const std::shared_ptr<void> stopSwapping(nullptr, [&](void*) { done = true; });
    // The same text again: every edit that reads the file writes it.
    const std::string arguments = SwapWorld::edit("notes.txt", "x");
    int edits = 0;
    int asked = 0;
    int written = 0;
    int changed = 0;
    while (edits < 1000 || swaps < 60) {
        ++edits;
        ToolContext context = testkit::toolContext(world.workspace);
        context.judgedPlace = world.tool.judgeWritePlace(arguments, context);
        if (!context.judgedPlace || !grantCoversCall(world.tool.definition(), arguments, grant, world.paths,
                                                     world.outside, context.judgedPlace->file())) {
            ++asked;
            continue;
        }
        const ToolResult result = world.tool.run(arguments, context, {});
        if (!result.isError)
            ++written;
        else if (result.output.find("it changed after the edit was allowed") != std::string::npos)
            ++changed;
        else
            ADD_FAILURE() << result.output;
    }
    done = true;
    swapper.join();
    EXPECT_TRUE(world.outsideUntouched())
        << written << " of " << edits << " edits written, " << changed << " refused as changed, " << asked
        << " asked about, " << swaps << " swaps";
}

} // namespace
} // namespace kestrune
