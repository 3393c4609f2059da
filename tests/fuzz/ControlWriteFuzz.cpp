// The permission gate's test of whether a shell command may write what this program obeys or what runs at
// the next login. Whatever the bytes, it answers without failing, and a command that first writes such a
// file by a quoted spelling is never cleared by what follows it.
//
// Input: the command text.

#include "FuzzInput.hpp"
#include "Tools/Permissions/AgentControlWrites.hpp"

#include <string>

using namespace kestrune;

namespace {

// Folders that do not exist, so no input makes the test walk the real file system.
const std::filesystem::path home = "/nonexistent-fuzz-home";
const ZoriPaths paths(home / ".zori", home / ".local/share/Kestrune");
const ToolDefinition terminal{"run_terminal_command", "", {}, ToolKind::execute, false};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 512)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    callMayWriteAgentControl(terminal, text, "{}", home / "work", paths, home);
    for (const char* writer :
         {"tee ~/.zo''ri/config.toml; ", "cp x ~/.config/au''tostart/\n", "cd; cat >>.ba''shrc|"})
        FUZZ_CHECK(callMayWriteAgentControl(terminal, writer + text, "{}", home / "work", paths, home));
    return 0;
}
