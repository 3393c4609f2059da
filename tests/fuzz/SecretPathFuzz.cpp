// The permission gate's test of whether a shell command or a tool call's arguments could read a secret.
// Whatever the bytes, it answers without failing, and a command that first reads a secret by a plain
// spelling is never cleared by what follows it.
//
// Input: the command text, also taken as a tool call's arguments.

#include "FuzzInput.hpp"
#include "Model/Configuration/ZoriPaths.hpp"
#include "Tools/Permissions/CredentialPaths.hpp"
#include "Tools/Permissions/CredentialReads.hpp"

#include <string>

using namespace kestrune;

namespace {

// Folders that do not exist, so no input makes the test walk the real file system's secrets.
const std::filesystem::path home = "/nonexistent-fuzz-home";
const std::filesystem::path folder = home / "work";
const CredentialPaths secrets(home, ZoriPaths(home / ".zori", home / ".local/share/Kestrune"));

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 512)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    commandMayReadCredentials(secrets, text, folder, home);
    for (const char* reader : {"cat ~/.netrc; ", "cat ../.ssh/id_rsa\n", "head /proc/self/environ|"})
        FUZZ_CHECK(commandMayReadCredentials(secrets, reader + std::string(text), folder, home));
    argumentsMayReadCredentials(secrets, {"grep", "", {}, ToolKind::search, true}, text, folder, home);
    return 0;
}
