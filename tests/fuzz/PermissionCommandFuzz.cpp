// The permission gate's test of a command line that may run without asking. Whatever the bytes, a
// command holding a line break, "$(", a back quote, a redirection or "&" (white space at its ends
// aside) is never taken as safe, and adding such a piece to a safe command makes it ask.
//
// Input: the command text.

#include "FuzzInput.hpp"
#include "Support/Text.hpp"
#include "Tools/Permissions/SafeCommand.hpp"

#include <string>

using namespace kestrune;

namespace {

constexpr std::string_view neverSafe[] = {"\n", "$(", "`", ">", "<", "&"};

bool holdsNeverSafePiece(std::string_view command) {
    for (std::string_view piece : neverSafe)
        if (command.find(piece) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view command(reinterpret_cast<const char*>(data), size);
    bool safe = isSafeReadOnlyCommand(command);
    if (holdsNeverSafePiece(trimmed(command)))
        FUZZ_CHECK(!safe);
    if (safe) {
        for (std::string_view piece : neverSafe)
            FUZZ_CHECK(!isSafeReadOnlyCommand(std::string(command) + std::string(piece) + "x"));
    }
    return 0;
}
