// The permission gate's reading of a command line before it runs (readShellLine): whatever the bytes, it
// answers without failing; a line with nothing to expand reads as the strict reading does; every
// substitution it hands back is shorter than its line, so judging them line by line ends; and a line it
// calls known holds no unknown part.
//
// Input: a byte choosing code or a command line, then the text.

#include "FuzzInput.hpp"
#include "Tools/Permissions/ShellWords.hpp"

#include <algorithm>
#include <string>

using namespace kestrune;

namespace {

const std::filesystem::path home = "/nonexistent-fuzz-home";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 512)
        return 0;
    const bool code = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto line = readShellLine(text, code, home);
    if (text.find_first_of("$`") == std::string::npos) {
        const auto strict = shellCommands(text, code);
        FUZZ_CHECK(line.has_value() == strict.has_value());
        if (line && strict)
            FUZZ_CHECK(line->commands == *strict);
    }
    if (!line)
        return 0;
    for (const std::string& substitution : line->substitutions)
        FUZZ_CHECK(substitution.size() < text.size());
    if (line->known()) {
        for (const SimpleCommand& command : line->commands)
            FUZZ_CHECK(std::ranges::none_of(command, hasUnknown));
    }
    return 0;
}
