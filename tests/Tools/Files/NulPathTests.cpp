#include "Model/Records/ToolError.hpp"
#include "Support/Defaults.hpp"
#include "Support/EventBus.hpp"
#include "Support/Files.hpp"
#include "Tools/Files/FileToolsTestSupport.hpp"
#include "Tools/Files/GrepTool.hpp"
#include "Tools/Files/ListDirTool.hpp"
#include "Tools/Files/ReadFileTool.hpp"
#include "Tools/Files/SearchReplaceTool.hpp"
#include "Tools/Media/ImageEditTool.hpp"
#include "Tools/ToolsTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// No file's name holds NUL, and the system reads a name only up to one: every file tool refuses such a
// path as an error of its arguments, wherever the NUL stands, rather than touch the file before it.
TEST(FileToolPaths, APathHoldingNulIsAnError) {
    testkit::TempDir dir;
    dir.write("notes.txt", "private");
    dir.write("src/a.c", "int main;\n");
    const ZoriPaths paths{dir / "zori", dir / "support"};
    auto main = std::make_shared<ManualExecutor>();
    auto bus = std::make_shared<EventBus>(main);
    auto rewind = std::make_shared<RewindSnapshotStore>(systemClock(), paths);
    const FileToolServices services = testkit::fileToolServices(dir.path());
    const ReadFileTool readFile(services);
    const ListDirTool listDir(services);
    const GrepTool grep(services, {}, GrepTool::defaultTimeout);
    const SearchReplaceTool edit(services, paths, rewind, bus);
    // With the on-device provider chosen an edit that got past its arguments answers without the network.
    auto providers = std::make_shared<InferenceProviderStore>(std::make_shared<MemoryDefaults>(), true);
    providers->save(InferenceProviderKind::appleIntelligence);
    const ImageEditTool imageEdit(
        MediaToolServices{nullptr, nullptr, [] { return std::string(); }, providers});
    const std::pair<const ToolExecutor*, std::string> tools[] = {{&readFile, "target_file"},
                                                                 {&listDir, "target_directory"},
                                                                 {&grep, "path"},
                                                                 {&edit, "file_path"},
                                                                 {&imageEdit, "image_path"}};
    for (const std::string& named :
         std::vector<std::string>{"notes.txt", "src", "src/a.c", (dir / "notes.txt").string()}) {
        for (std::size_t at = 0; at <= named.size(); at += 3) {
            std::string path = named;
            path.insert(at, std::string_view("\0.png", 5));
            for (const auto& [tool, key] : tools) {
                Json arguments{{key, path},
                               {"pattern", "main"},
                               {"old_string", ""},
                               {"new_string", "x"},
                               {"prompt", "bluer"}};
                try {
                    const ToolResult result =
                        tool->run(arguments.dump(), testkit::toolContext(dir.path()), {});
                    ADD_FAILURE() << key << " ran: " << result.output;
                } catch (const ToolError& error) {
                    EXPECT_EQ(error.kind(), ToolError::Kind::invalidArguments) << key;
                    EXPECT_NE(std::string(error.what()).find("NUL"), std::string::npos) << error.what();
                }
            }
        }
    }
    EXPECT_EQ(dir.read("notes.txt"), "private");
    EXPECT_EQ(dir.read("src/a.c"), "int main;\n");
}

} // namespace
} // namespace kestrune
